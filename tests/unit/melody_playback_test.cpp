#include <gtest/gtest.h>

#include <optional>

#include "model/MelodyModel.h"
#include "sound/MelodyPlayback.h"
#include "sound/MidiMessage.h"
#include "sound/NotePlayer.h"
#include "support/FakeClock.h"
#include "support/RecordingMidiOutput.h"
#include "support/ScriptedPump.h"

namespace hamonera {
namespace {

using test::FakeClock;
using test::Ms;
using test::ScriptedPump;

// A sounded note as the recording shows it: key and length, from note-on to its note-off.
struct Note {
    int key;
    std::int64_t ms;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{" << n.key << ", " << n.ms << "}";
}

struct Rig {
    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out{clock};
    NotePlayer notePlayer{out, clock, pump};
    MelodyModel model;
    Rig() {
        notePlayer.openOutput();
        model.fillTables();
        model.resetMelody();
    }
    // Notes in the order their note-ons were sent; only for runs without nesting.
    std::vector<Note> notes() const {
        std::vector<Note> result;
        std::int64_t onAt = 0;
        for (const auto& e : out.entries()) {
            if (e.kind != RecordingMidiOutput::Kind::Message)
                continue;
            const std::optional<midi::ChannelMessage> m = midi::Decode(e.message);
            if (m && midi::StartsNote(*m)) {
                onAt = e.timeNanoseconds;
            } else {
                // A note's end; a message that is neither start nor end shows as key -1.
                const int key = m && midi::EndsNote(*m) ? m->data1 : -1;
                result.push_back({key, (e.timeNanoseconds - onAt) / 1'000'000});
            }
        }
        return result;
    }
    std::int64_t ms() { return clock.nowNanoseconds() / 1'000'000; }
};

std::vector<Note> Repeat(int key, std::vector<std::int64_t> lengths) {
    std::vector<Note> notes;
    for (auto ms : lengths)
        notes.push_back({key, ms});
    return notes;
}

TEST(MelodyPlayback, InitialMelodyIsSixHalfNotesAndAWholeNoteOnG4) {
    Rig rig;
    const std::int64_t start = rig.ms();
    PlayMelody(rig.model, rig.notePlayer);
    EXPECT_EQ(rig.notes(), Repeat(67, {800, 800, 800, 800, 800, 800, 1600}));
    EXPECT_EQ(rig.ms() - start, 6400);
}

TEST(MelodyPlayback, EachRhythmSoundsItsLengthsAndFillsAHalfNote) {
    const std::vector<std::vector<std::int64_t>> lengths{
        {800}, {400, 400}, {200, 200, 200, 200}, {400, 200, 200}, {600, 200}};
    for (std::int16_t code = 0; code < 5; ++code) {
        Rig rig;
        rig.model.cellRhythm[3] = code;
        rig.model.chooseCandidate(13);  // cell 3 on A4
        PlayMelody(rig.model, rig.notePlayer);
        std::vector<Note> expected = Repeat(67, {800, 800, 800});
        for (Note n : Repeat(69, lengths[code]))
            expected.push_back(n);
        for (Note n : Repeat(67, {800, 800, 1600}))
            expected.push_back(n);
        EXPECT_EQ(rig.notes(), expected) << "code " << code;
        EXPECT_EQ(rig.ms() - 1000, 6400);
    }
}

TEST(MelodyPlayback, UnknownRhythmCodeIsSkippedWithoutTime) {
    for (std::int16_t code : {5, -1, 100}) {
        Rig rig;
        rig.model.cellRhythm[0] = code;
        PlayMelody(rig.model, rig.notePlayer);
        EXPECT_EQ(rig.notes(), Repeat(67, {800, 800, 800, 800, 800, 1600}));
        EXPECT_EQ(rig.ms() - 1000, 5600);
    }
}

TEST(MelodyPlayback, DegreeChangeDuringACellTakesEffectFromItsNextNote) {
    Rig rig;
    rig.model.cellRhythm[0] = FourEighths;
    rig.pump.afterMs(100, [&] { rig.model.chooseCandidate(3); });  // cell 0 to C4 in its first note
    PlayMelody(rig.model, rig.notePlayer);
    std::vector<Note> expected{{67, 200}, {60, 200}, {60, 200}, {60, 200}};
    for (Note n : Repeat(67, {800, 800, 800, 800, 800, 1600}))
        expected.push_back(n);
    EXPECT_EQ(rig.notes(), expected);
}

TEST(MelodyPlayback, RhythmChangeOfTheSoundingCellWaitsForTheNextPlayback) {
    Rig rig;
    rig.pump.afterMs(100, [&] {
        rig.model.cycleRhythm(0);  // the sounding cell: too late for this playback
        rig.model.cycleRhythm(4);  // a later cell: used when its turn comes
    });
    PlayMelody(rig.model, rig.notePlayer);
    EXPECT_EQ(rig.notes(), Repeat(67, {800, 800, 800, 800, 400, 400, 800, 1600}));
}

TEST(MelodyPlayback, ResetDuringACellGivesTheRestOfItTheInitialDegree) {
    Rig rig;
    rig.model.cellRhythm[1] = TwoQuarters;
    rig.model.chooseCandidate(4);                             // cell 1 on C5
    rig.model.chooseCandidate(8);                             // cell 2 on C5
    rig.pump.afterMs(900, [&] { rig.model.resetMelody(); });  // inside cell 1's first note
    PlayMelody(rig.model, rig.notePlayer);
    EXPECT_EQ(rig.notes(), (std::vector<Note>{{67, 800},
                                              {72, 400},
                                              {67, 400},
                                              {67, 800},
                                              {67, 800},
                                              {67, 800},
                                              {67, 800},
                                              {67, 1600}}));
}

TEST(MelodyPlayback, SecondPlaybackRunsWhollyInsideTheFirstNote) {
    Rig rig;
    rig.pump.afterMs(100, [&] { PlayMelody(rig.model, rig.notePlayer); });
    const std::int64_t start = rig.ms();
    PlayMelody(rig.model, rig.notePlayer);
    const auto messages = rig.out.messages();
    ASSERT_EQ(messages.size(), 28u);
    // The outer first note-on, then the whole inner melody, then the outer note-off.
    EXPECT_EQ(messages[0], 0x007F4390u);
    EXPECT_EQ(messages[1], 0x007F4390u);
    EXPECT_EQ(messages[14], 0x00004390u);  // the inner final note ends
    EXPECT_EQ(messages[15], 0x00004390u);  // then the outer first note
    EXPECT_EQ(messages[16], 0x007F4390u);
    // The outer first note ends as soon as the inner playback is over; the rest keeps its time.
    EXPECT_EQ(rig.ms() - start, 100 + 6400 + 5600);
    EXPECT_TRUE(rig.out.soundingKeys().empty());
}

// The output hears that a melody plays from before its first note-on until after its last
// note-off, once however the melodies nest; a preview is no melody.
TEST(MelodyPlayback, TheOutputHearsOfAMelodyFromBeforeItsFirstNoteToAfterItsLast) {
    using Change = RecordingMidiOutput::MelodyChange;
    const struct {
        const char* what;
        bool nested;
        bool preview;
    } cases[] = {{"one melody", false, false},
                 {"a melody played during the first note of another", true, false},
                 {"a preview alone", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        const std::size_t opened = rig.out.entries().size();
        if (c.nested) {
            rig.pump.afterMs(100, [&] { PlayMelody(rig.model, rig.notePlayer); });
        }
        if (c.preview) {
            PreviewNote(rig.model, rig.notePlayer);
            EXPECT_TRUE(rig.out.melodyChanges().empty());
            continue;
        }
        PlayMelody(rig.model, rig.notePlayer);
        EXPECT_EQ(
            rig.out.melodyChanges(),
            (std::vector<Change>{{rig.notePlayer.midiOutHandle, true, opened},
                                 {rig.notePlayer.midiOutHandle, false, rig.out.entries().size()}}));
    }
}

TEST(MelodyPlayback, PreviewSoundsTheCurrentCellFor100Ms) {
    Rig rig;
    rig.model.currentCell = 5;
    rig.model.chooseCandidate(20);
    PreviewNote(rig.model, rig.notePlayer);
    EXPECT_EQ(rig.notes(), (std::vector<Note>{{71, 100}}));
}

}  // namespace
}  // namespace hamonera
