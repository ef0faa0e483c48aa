/*
 * Checks that Module1 turns semitones into MIDI messages, holds a note for its length while events
 * run, and ends sounding notes on close. Handlers scripted on the pump run inside Module1's waits,
 * on a fake clock that they can advance themselves. The recording output stamps its entries from
 * the same clock, so order and times are compared exactly. Rig opens the output on construction,
 * which takes entry 0, so the first note-on is entry 1.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/MelodyModel.h"
#include "sound/Module1.h"
#include "sound/RecordingMidiOutput.h"
#include "support/FakeClock.h"
#include "support/ScriptedPump.h"

namespace hamonera {
namespace {

using test::FakeClock;
using test::Ms;
using test::ScriptedPump;
using Kind = RecordingMidiOutput::Kind;

struct Rig {
    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out{clock};
    Module1 module1{out, clock, pump};
    Rig() { module1.OpenOutput(); }
};

TEST(Module1, MessagesCarryStatusKeyAndVelocityBytes) {
    struct Case {
        std::int16_t semitone;
        std::uint32_t on, off;
    };
    // Bytes run from the low end: status 0x90, key, velocity. Semitone 7 gives key 60 + 7 = 67
    // (0x43) at velocity 0x7F, and a note-off is the same note-on status with velocity 0.
    for (const Case c : {Case{0, 0x007F3C90, 0x00003C90}, Case{7, 0x007F4390, 0x00004390},
                         Case{12, 0x007F4890, 0x00004890}}) {
        EXPECT_EQ(Module1::NoteOnMessage(c.semitone), c.on);
        EXPECT_EQ(Module1::NoteOffMessage(c.semitone), c.off);
    }
}

TEST(Module1, PlayNoteSendsNoteOnWaitsThenNoteOffOnTheSameKey) {
    Rig rig;
    MelodyModel model;
    model.FillTables();
    model.ResetMelody();
    // The model changes during the note; the note-off still ends the key that was struck.
    rig.pump.afterMs(500, [&] { model.ChooseCandidate(0); });
    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.module1.PlayNote(model.degreeSemitone[model.cellDegree[0]], 1600);
    const auto& e = rig.out.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].message, 0x007F4390u);
    EXPECT_EQ(e[1].timeNanoseconds, start);
    EXPECT_EQ(e[2].message, 0x00004390u);
    EXPECT_EQ(e[2].timeNanoseconds - start, Ms(1600));
    EXPECT_EQ(e[1].handle, RecordingMidiOutput::kHandle);
}

TEST(Module1, WaitOfZeroOrLessReturnsWithoutRunningEvents) {
    for (std::int16_t ms : {0, -1, -32768}) {
        Rig rig;
        bool ran = false;
        rig.pump.at(0, [&] { ran = true; });
        rig.module1.PlayNote(12, ms);
        EXPECT_EQ(rig.pump.calls(), 0);
        EXPECT_FALSE(ran);
        EXPECT_EQ(rig.out.messages(), (std::vector<std::uint32_t>{0x007F4890, 0x00004890}));
    }
}

TEST(Module1, PositiveWaitRunsEventsAtLeastOnce) {
    Rig rig;
    bool ran = false;
    rig.pump.at(0, [&] { ran = true; });
    rig.module1.WaitMilliseconds(1);
    EXPECT_TRUE(ran);
    EXPECT_GE(rig.pump.calls(), 1);
}

TEST(Module1, HandlerThatOutlastsTheNoteEndsTheWaitAtTheNextCheck) {
    Rig rig;
    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.pump.afterMs(50, [&] { rig.clock.advanceMs(300); });  // a slow handler
    rig.module1.WaitMilliseconds(100);
    // The handler starts at 50 ms and moves the clock to 350, already past the 100 ms end, so no
    // further waiting is added.
    EXPECT_EQ(rig.clock.nowNanoseconds() - start, Ms(350));
}

TEST(Module1, ClickDuringANoteRunsNestedBeforeTheOuterNoteOff) {
    Rig rig;
    rig.pump.afterMs(200, [&] { rig.module1.PlayNote(9, 100); });
    rig.module1.PlayNote(7, 800);
    EXPECT_EQ(rig.out.messages(),
              (std::vector<std::uint32_t>{0x007F4390, 0x007F4590, 0x00004590, 0x00004390}));
    const auto& e = rig.out.entries();
    // The nested note runs from 200 to 300 ms within the outer note's 800 and does not lengthen
    // it.
    EXPECT_EQ(e.back().timeNanoseconds - e[1].timeNanoseconds, Ms(800));
}

TEST(Module1, NoteDeeperThanTheBoundIsStruckWithoutWaiting) {
    // Each note starts a millisecond into the one before, one level deeper every time, one
    // level past the bound.
    Rig rig;
    // The next level is scheduled before PlayNote because PlayNote returns only after its wait,
    // during which that handler must fire. At depth kMaxNestedNotes nothing more is scheduled,
    // which ends the recursion.
    std::function<void()> nest = [&] {
        const int depth = rig.module1.soundingNoteCount();
        if (depth < Module1::kMaxNestedNotes) {
            rig.pump.afterMs(1, nest);
        }
        rig.module1.PlayNote(static_cast<std::int16_t>(depth), 100);
    };
    nest();
    const auto& e = rig.out.entries();
    ASSERT_EQ(e.size(), 1u + 2u * (Module1::kMaxNestedNotes + 1));
    // The one past the bound: its note-off follows its note-on at once, and the note it came
    // during (the deepest that waits) still lasts its 100 ms.
    const std::size_t on = 1u + Module1::kMaxNestedNotes;
    // Entry 0 is the open and entries 1 to kMaxNestedNotes are the waiting notes' note-ons, so
    // this index is the first note-on past the bound.
    EXPECT_EQ(e[on].message, Module1::NoteOnMessage(Module1::kMaxNestedNotes));
    EXPECT_EQ(e[on + 1].message, Module1::NoteOffMessage(Module1::kMaxNestedNotes));
    EXPECT_EQ(e[on + 1].timeNanoseconds, e[on].timeNanoseconds);
    EXPECT_EQ(e[on + 2].message, Module1::NoteOffMessage(Module1::kMaxNestedNotes - 1));
    EXPECT_EQ(e[on + 2].timeNanoseconds - e[on - 1].timeNanoseconds, Ms(100));
    EXPECT_TRUE(rig.out.soundingKeys().empty());
    EXPECT_EQ(rig.module1.soundingNoteCount(), 0);
}

TEST(Module1, WaitIsUnaffectedByWhereTheClockStands) {
    // Readings far beyond any 32-bit millisecond counter: the wait still lasts its length.
    for (std::int64_t origin : {std::int64_t{0}, (std::int64_t{1} << 31) * 1'000'000 - Ms(50),
                                (std::int64_t{1} << 32) * 1'000'000 - Ms(50)}) {
        Rig rig;
        // Starting 50 ms short of 2^31 or 2^32 ms makes the 100 ms wait cross that boundary
        // halfway.
        rig.clock.set(origin);
        rig.module1.WaitMilliseconds(100);
        EXPECT_EQ(rig.clock.nowNanoseconds() - origin, Ms(100));
    }
}

TEST(Module1, CloseEndsSoundingNotesThenClosesOnce) {
    Rig rig;
    rig.pump.afterMs(100, [&] {
        rig.module1.PlayNote(0, 1000);  // quit arrives during this nested note
    });
    // Counted from the same start as the handler above, so it fires 50 ms into the nested note,
    // with both notes sounding. The exception then leaves through both PlayNote calls, which must
    // send no second note-off.
    rig.pump.afterMs(150, [&] {
        rig.module1.CloseOutput();
        throw std::runtime_error("ended");
    });
    EXPECT_THROW(rig.module1.PlayNote(7, 800), std::runtime_error);
    EXPECT_EQ(rig.out.messages(),
              (std::vector<std::uint32_t>{0x007F4390, 0x007F3C90, 0x00003C90, 0x00004390}));
    EXPECT_EQ(rig.out.closeCount(), 1);
    EXPECT_TRUE(rig.out.soundingKeys().empty());
}

TEST(Module1, NoDeviceLeavesTheHandleZeroAndStillCloses) {
    // Rig is not used here because it would open the output; the close is then the sole entry.
    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out{clock, 0};
    Module1 module1{out, clock, pump};
    EXPECT_EQ(module1.OutputDeviceCount(), 0);
    module1.CloseOutput();
    ASSERT_EQ(out.entries().size(), 1u);
    EXPECT_EQ(out.entries()[0].kind, Kind::Close);
    EXPECT_EQ(out.entries()[0].handle, 0u);
}

TEST(Module1, DeviceCountUsesItsLowSixteenBits) {
    FakeClock clock;
    ScriptedPump pump{clock};
    // The count is read as a signed 16-bit value: 0x10002 keeps 2, and 0xFFFF becomes -1.
    for (auto [devices, expected] : {std::pair{1, 1}, {0x10000, 0}, {0x10002, 2}, {0xFFFF, -1}}) {
        RecordingMidiOutput out{clock, devices};
        Module1 module1{out, clock, pump};
        EXPECT_EQ(module1.OutputDeviceCount(), expected) << devices;
    }
}

}  // namespace
}  // namespace hamonera
