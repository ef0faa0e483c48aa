#include <gtest/gtest.h>

#include <functional>

#include "model/MelodyModel.h"
#include "sound/NotePlayer.h"
#include "support/FakeClock.h"
#include "support/RecordingMidiOutput.h"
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
    NotePlayer notePlayer{out, clock, pump};
    Rig() { notePlayer.openOutput(); }
};

TEST(NotePlayer, MessagesCarryStatusKeyAndVelocityBytes) {
    struct Case {
        std::int16_t semitone;
        std::uint32_t on, off;
    };
    for (const Case c : {Case{0, 0x007F3C90, 0x00003C90}, Case{7, 0x007F4390, 0x00004390},
                         Case{12, 0x007F4890, 0x00004890}}) {
        EXPECT_EQ(NotePlayer::NoteOnMessage(c.semitone), c.on);
        EXPECT_EQ(NotePlayer::NoteOffMessage(c.semitone), c.off);
    }
}

TEST(NotePlayer, PlayNoteSendsNoteOnWaitsThenNoteOffOnTheSameKey) {
    Rig rig;
    MelodyModel model;
    model.fillTables();
    model.resetMelody();
    // The model changes during the note; the note-off still ends the key that was struck.
    rig.pump.afterMs(500, [&] { model.chooseCandidate(0); });
    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.notePlayer.playNote(model.degreeSemitone[model.cellDegree[0]], 1600);
    const auto& e = rig.out.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].message, 0x007F4390u);
    EXPECT_EQ(e[1].timeNanoseconds, start);
    EXPECT_EQ(e[2].message, 0x00004390u);
    EXPECT_EQ(e[2].timeNanoseconds - start, Ms(1600));
    EXPECT_EQ(e[1].handle, kOpenHandle);
}

TEST(NotePlayer, WaitOfZeroOrLessReturnsWithoutRunningEvents) {
    for (std::int16_t ms : {0, -1, -32768}) {
        Rig rig;
        bool ran = false;
        rig.pump.at(0, [&] { ran = true; });
        rig.notePlayer.playNote(12, ms);
        EXPECT_EQ(rig.pump.calls(), 0);
        EXPECT_FALSE(ran);
        EXPECT_EQ(rig.out.messages(), (std::vector<std::uint32_t>{0x007F4890, 0x00004890}));
    }
}

TEST(NotePlayer, PositiveWaitRunsEventsAtLeastOnce) {
    Rig rig;
    bool ran = false;
    rig.pump.at(0, [&] { ran = true; });
    rig.notePlayer.waitMilliseconds(1);
    EXPECT_TRUE(ran);
    EXPECT_GE(rig.pump.calls(), 1);
}

TEST(NotePlayer, HandlerThatOutlastsTheNoteEndsTheWaitAtTheNextCheck) {
    Rig rig;
    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.pump.afterMs(50, [&] { rig.clock.advanceMs(300); });  // a slow handler
    rig.notePlayer.waitMilliseconds(100);
    EXPECT_EQ(rig.clock.nowNanoseconds() - start, Ms(350));
}

TEST(NotePlayer, ClickDuringANoteRunsNestedBeforeTheOuterNoteOff) {
    Rig rig;
    rig.pump.afterMs(200, [&] { rig.notePlayer.playNote(9, 100); });
    rig.notePlayer.playNote(7, 800);
    EXPECT_EQ(rig.out.messages(),
              (std::vector<std::uint32_t>{0x007F4390, 0x007F4590, 0x00004590, 0x00004390}));
    const auto& e = rig.out.entries();
    EXPECT_EQ(e.back().timeNanoseconds - e[1].timeNanoseconds, Ms(800));
}

TEST(NotePlayer, NoteDeeperThanTheBoundIsStruckWithoutWaiting) {
    // Each note starts a millisecond into the one before, one level deeper every time, one
    // level past the bound.
    Rig rig;
    std::function<void()> nest = [&] {
        const int depth = rig.notePlayer.soundingNoteCount();
        if (depth < NotePlayer::kMaxNestedNotes) {
            rig.pump.afterMs(1, nest);
        }
        rig.notePlayer.playNote(static_cast<std::int16_t>(depth), 100);
    };
    nest();
    const auto& e = rig.out.entries();
    ASSERT_EQ(e.size(), 1u + 2u * (NotePlayer::kMaxNestedNotes + 1));
    // The one past the bound: its note-off follows its note-on at once, and the note it came
    // during (the deepest that waits) still lasts its 100 ms.
    const std::size_t on = 1u + NotePlayer::kMaxNestedNotes;
    EXPECT_EQ(e[on].message, NotePlayer::NoteOnMessage(NotePlayer::kMaxNestedNotes));
    EXPECT_EQ(e[on + 1].message, NotePlayer::NoteOffMessage(NotePlayer::kMaxNestedNotes));
    EXPECT_EQ(e[on + 1].timeNanoseconds, e[on].timeNanoseconds);
    EXPECT_EQ(e[on + 2].message, NotePlayer::NoteOffMessage(NotePlayer::kMaxNestedNotes - 1));
    EXPECT_EQ(e[on + 2].timeNanoseconds - e[on - 1].timeNanoseconds, Ms(100));
    EXPECT_TRUE(rig.out.soundingKeys().empty());
    EXPECT_EQ(rig.notePlayer.soundingNoteCount(), 0);
}

// Notes played one after another, as a melody is, with every wait waking up late (or a little
// early) by the same amount. Up to the catch-up bound each message keeps the moment it belongs at
// and says how late it is, and the run keeps its length; past it, each note starts when the
// thread woke up.
TEST(NotePlayer, NotesAfterALateWakeUpKeepTheirPlaces) {
    struct Case {
        std::int64_t wakeLateNs;
        bool keepsPlaces;
    };
    constexpr std::int16_t kLengths[] = {200, 400, 200, 800};
    // A negative lateness: the event loop woke a little before the wait's end.
    for (const Case c : {Case{0, true}, Case{Ms(3), true}, Case{Ms(15), true}, Case{Ms(25), false},
                         Case{-400'000, true}, Case{-999'999, true}}) {
        SCOPED_TRACE(c.wakeLateNs);
        Rig rig;
        rig.pump.wakeLateBy(c.wakeLateNs);
        const std::int64_t start = rig.clock.nowNanoseconds();
        for (const std::int16_t length : kLengths) {
            rig.notePlayer.playNote(7, length);
        }
        const auto& e = rig.out.entries();
        ASSERT_EQ(e.size(), 1u + 2u * std::size(kLengths));
        std::int64_t due = start;
        for (std::size_t i = 0; i < std::size(kLengths); ++i) {
            const auto& on = e[1 + 2 * i];
            const auto& off = e[2 + 2 * i];
            EXPECT_EQ(on.timeNanoseconds, due) << "note " << i;
            // Past the bound a note lasts its length and the lateness.
            const std::int64_t late = c.keepsPlaces ? c.wakeLateNs : 0;
            const std::int64_t longer = c.keepsPlaces ? 0 : c.wakeLateNs;
            EXPECT_EQ(off.timeNanoseconds - on.timeNanoseconds, Ms(kLengths[i]) + longer)
                << "note " << i;
            EXPECT_EQ(on.lateNanoseconds, i == 0 ? 0 : late) << "note " << i;
            EXPECT_EQ(off.lateNanoseconds, late) << "note " << i;
            due = off.timeNanoseconds;
        }
        EXPECT_EQ(rig.clock.nowNanoseconds() - start,
                  Ms(1600) + (c.keepsPlaces ? 1 : 4) * c.wakeLateNs);
    }
}

// With an output that holds messages sent ahead of their moment, a wait ends that much before
// its due end and what follows is sent then, early, for the moment it belongs at: a thread woken
// late by less than that still sends it before its moment, and up to the catch-up bound past it,
// it still keeps its place. The wait asks to wake a millisecond after the earliest end, as the
// event loop's whole-millisecond sleeps may come up to one early.
TEST(NotePlayer, WhatFollowsAWaitIsSentAheadToAnOutputThatHoldsIt) {
    constexpr std::int64_t kAhead = Ms(40);
    constexpr std::int16_t kLengths[] = {200, 400, 200, 800};
    struct Case {
        std::int64_t wakeLateNs;  // after the deadline the wait gave its pump
        bool keepsPlaces;
    };
    for (const Case c :
         {Case{0, true}, Case{Ms(30), true}, Case{Ms(55), true}, Case{Ms(65), false}}) {
        SCOPED_TRACE(c.wakeLateNs);
        Rig rig;
        rig.out.holdAhead(kAhead);
        rig.pump.wakeLateBy(c.wakeLateNs);
        const std::int64_t start = rig.clock.nowNanoseconds();
        for (const std::int16_t length : kLengths) {
            rig.notePlayer.playNote(7, length);
        }
        const auto& e = rig.out.entries();
        ASSERT_EQ(e.size(), 1u + 2u * std::size(kLengths));
        // Lateness against the wait's due end: woken at the deadline, 39 ms early.
        const std::int64_t late = c.wakeLateNs - kAhead + Ms(1);
        std::int64_t due = start;
        for (std::size_t i = 0; i < std::size(kLengths); ++i) {
            const auto& on = e[1 + 2 * i];
            const auto& off = e[2 + 2 * i];
            EXPECT_EQ(on.timeNanoseconds, due) << "note " << i;
            if (c.keepsPlaces) {
                EXPECT_EQ(off.timeNanoseconds - on.timeNanoseconds, Ms(kLengths[i]))
                    << "note " << i;
                EXPECT_EQ(off.lateNanoseconds, late) << "note " << i;
                EXPECT_EQ(on.lateNanoseconds, i == 0 ? 0 : late) << "note " << i;
            } else {
                // Past the bound, each note starts when the thread woke up.
                EXPECT_EQ(off.timeNanoseconds - on.timeNanoseconds, Ms(kLengths[i]) + late)
                    << "note " << i;
                EXPECT_EQ(off.lateNanoseconds, 0) << "note " << i;
            }
            due = off.timeNanoseconds;
        }
        if (c.keepsPlaces) {
            EXPECT_EQ(rig.clock.nowNanoseconds() - start, Ms(1600) + late);
        }
    }
}

// A sender that loses the CPU for a while each time it hands a message over (waking the audio
// thread may give that thread its core): each note still lasts its length from the moment its
// note-on was handed over, the first note too, and the run keeps its length. Counted from when
// the send returned, the first note was longer by as much; and with the note-off sent ahead of
// its moment, a next note-on that came more than the follow-on bound after the wait's end, yet
// before that moment, started early, over the note before.
TEST(NotePlayer, ANoteLastsItsLengthFromItsNoteOnWhateverHandingItOverCost) {
    constexpr std::int16_t kLengths[] = {800, 800, 800};
    for (const std::int64_t sendCost : {std::int64_t{0}, std::int64_t{700'000}, Ms(3)}) {
        SCOPED_TRACE(sendCost);
        Rig rig;
        rig.out.holdAhead(Ms(40));
        rig.out.afterEachSend([&] { rig.clock.advance(sendCost); });
        const std::int64_t start = rig.clock.nowNanoseconds();
        for (const std::int16_t length : kLengths) {
            rig.notePlayer.playNote(7, length);
        }
        const auto& e = rig.out.entries();
        ASSERT_EQ(e.size(), 1u + 2u * std::size(kLengths));
        EXPECT_EQ(e[1].timeNanoseconds, start);
        for (std::size_t i = 0; i < std::size(kLengths); ++i) {
            const auto& on = e[1 + 2 * i];
            const auto& off = e[2 + 2 * i];
            EXPECT_EQ(off.timeNanoseconds - on.timeNanoseconds, Ms(kLengths[i])) << "note " << i;
        }
        EXPECT_EQ(e.back().timeNanoseconds - start, Ms(2400));
    }
}

// What does not follow a wait at once counts from now: a click's note during a late-waking wait,
// and a note started a little after the last one ended (the window ran events in between).
TEST(NotePlayer, NotesThatDoNotFollowAWaitStartAtTheirOwnMoment) {
    Rig rig;
    rig.pump.wakeLateBy(Ms(3));
    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.pump.afterMs(200, [&] { rig.notePlayer.playNote(9, 100); });
    rig.notePlayer.playNote(7, 800);
    const auto& e = rig.out.entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[2].message, NotePlayer::NoteOnMessage(9));
    EXPECT_EQ(e[2].timeNanoseconds - start, Ms(200));
    EXPECT_EQ(e[2].lateNanoseconds, 0);
    EXPECT_EQ(e[3].timeNanoseconds - start, Ms(300));  // its own note-off follows its wait
    EXPECT_EQ(e[4].timeNanoseconds - start, Ms(800));

    rig.clock.advanceMs(5);
    const std::int64_t later = rig.clock.nowNanoseconds();
    rig.notePlayer.playNote(7, 200);
    EXPECT_EQ(e[5].timeNanoseconds, later);
    EXPECT_EQ(e[5].lateNanoseconds, 0);
    EXPECT_EQ(e[6].timeNanoseconds - later, Ms(200));
}

TEST(NotePlayer, WaitIsUnaffectedByWhereTheClockStands) {
    // Readings far beyond any 32-bit millisecond counter: the wait still lasts its length.
    for (std::int64_t origin : {std::int64_t{0}, (std::int64_t{1} << 31) * 1'000'000 - Ms(50),
                                (std::int64_t{1} << 32) * 1'000'000 - Ms(50)}) {
        Rig rig;
        rig.clock.set(origin);
        rig.notePlayer.waitMilliseconds(100);
        EXPECT_EQ(rig.clock.nowNanoseconds() - origin, Ms(100));
    }
}

TEST(NotePlayer, CloseEndsSoundingNotesThenClosesOnce) {
    Rig rig;
    rig.pump.afterMs(100, [&] {
        rig.notePlayer.playNote(0, 1000);  // quit arrives during this nested note
    });
    rig.pump.afterMs(150, [&] {
        rig.notePlayer.closeOutput();
        throw std::runtime_error("ended");
    });
    EXPECT_THROW(rig.notePlayer.playNote(7, 800), std::runtime_error);
    EXPECT_EQ(rig.out.messages(),
              (std::vector<std::uint32_t>{0x007F4390, 0x007F3C90, 0x00003C90, 0x00004390}));
    EXPECT_EQ(rig.out.closeCount(), 1);
    EXPECT_TRUE(rig.out.soundingKeys().empty());
}

TEST(NotePlayer, NoDeviceLeavesTheHandleZeroAndStillCloses) {
    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out{clock, 0};
    NotePlayer notePlayer{out, clock, pump};
    EXPECT_EQ(notePlayer.outputDeviceCount(), 0);
    notePlayer.closeOutput();
    ASSERT_EQ(out.entries().size(), 1u);
    EXPECT_EQ(out.entries()[0].kind, Kind::Close);
    EXPECT_EQ(out.entries()[0].handle, 0u);
}

TEST(NotePlayer, DeviceCountUsesItsLowSixteenBits) {
    FakeClock clock;
    ScriptedPump pump{clock};
    for (auto [devices, expected] : {std::pair{1, 1}, {0x10000, 0}, {0x10002, 2}, {0xFFFF, -1}}) {
        RecordingMidiOutput out{clock, devices};
        NotePlayer notePlayer{out, clock, pump};
        EXPECT_EQ(notePlayer.outputDeviceCount(), expected) << devices;
    }
}

}  // namespace
}  // namespace hamonera
