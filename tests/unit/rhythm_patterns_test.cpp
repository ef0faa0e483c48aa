/*
 * Holds the table of rhythm patterns to its lookups by code, to the marks the score draws from and
 * to the names of note lengths. Codes start at 0 and stay below kRhythmPatternCount, and the
 * lookups are also tried outside that range. The drawing test adds up each pattern's lengths to
 * check where its notes start, then judges every mark by its note's length and neighbours.
 */
#include "model/RhythmPatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hamonera {
namespace {

std::vector<std::int16_t> Durations(std::int16_t code) {
    const std::span<const std::int16_t> d = RhythmDurations(code);
    return {d.begin(), d.end()};
}

TEST(RhythmPatterns, EachCodeHasItsNoteLengthsAndNoOtherCodeHasAny) {
    // Indexed by code, so the rows stand in the order of the codes, and a new pattern needs its
    // row here before the loop reaches it.
    const std::vector<std::vector<std::int16_t>> expected{
        {800}, {400, 400}, {200, 200, 200, 200}, {400, 200, 200}, {600, 200}};
    for (std::int16_t code = 0; code < kRhythmPatternCount; ++code) {
        EXPECT_EQ(Durations(code), expected[code]) << "code " << code;
    }
    for (const std::int16_t code : {-1, 5, 9, 32767}) {
        EXPECT_EQ(RhythmPatternOf(code), nullptr) << "code " << code;
        EXPECT_TRUE(RhythmDurations(code).empty()) << "code " << code;
    }
}

// Each pattern fills a half note, and what the score draws agrees with the lengths: the only
// hollow heads are the half note's, a dot stands on the dotted quarter, and every eighth is
// either beamed with its neighbour on the same beat or, alone, has a flag.
TEST(RhythmPatterns, FillAHalfNoteAndAreDrawnAsTheirLengthsSay) {
    for (std::int16_t code = 0; code < kRhythmPatternCount; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        const RhythmPattern& p = *RhythmPatternOf(code);
        // ASSERT, since the loops below index the arrays up to noteCount.
        ASSERT_GE(p.noteCount, 1u);
        ASSERT_LE(p.noteCount, kMaxPatternNotes);
        int ms = 0;
        for (std::size_t n = 0; n < p.noteCount; ++n) {
            // ms is still the sum of the notes before n: for 400, 200, 200 it is 0, 400, 600, so
            // the notes start on eighths 0, 2 and 3.
            EXPECT_EQ(p.eighthOf(n) * kEighthMs, ms) << "note " << n;
            ms += p.durationsMs[n];
        }
        EXPECT_EQ(ms, 800);
        EXPECT_EQ(p.hollowHeads, p.durationsMs[0] == 800);

        for (std::size_t n = 0; n < p.noteCount; ++n) {
            SCOPED_TRACE(testing::Message() << "note " << n);
            const std::int16_t length = p.durationsMs[n];
            const NoteMark mark = p.marks[n];
            // Only the first note of a beamed pair carries the mark; the second is known by the
            // note before it.
            const bool beamedFromLast = n > 0 && p.marks[n - 1] == NoteMark::BeamToNext;
            EXPECT_EQ(mark == NoteMark::Dot, length == 600);
            if (mark == NoteMark::BeamToNext) {
                ASSERT_LT(n + 1, p.noteCount);
                EXPECT_EQ(length, kEighthMs);
                EXPECT_EQ(p.durationsMs[n + 1], kEighthMs);
                EXPECT_EQ(p.eighthOf(n) % 2, 0) << "a beamed pair starts on a beat";
            }
            if (length == kEighthMs) {
                // An eighth has a flag just when no beam touches it: in 600, 200 the last note
                // follows no BeamToNext and must be flagged.
                EXPECT_EQ(mark == NoteMark::Flag, !beamedFromLast && mark != NoteMark::BeamToNext);
            } else {
                EXPECT_NE(mark, NoteMark::Flag);
                EXPECT_NE(mark, NoteMark::BeamToNext);
            }
        }
        for (std::size_t n = p.noteCount; n < kMaxPatternNotes; ++n) {
            EXPECT_EQ(p.durationsMs[n], 0) << "unused note " << n;
            EXPECT_EQ(p.marks[n], NoteMark::None) << "unused note " << n;
        }
    }
}

TEST(RhythmPatterns, EveryNoteLengthHasItsName) {
    struct Case {
        std::int16_t ms;
        std::string words;
    };
    const Case cases[] = {{1600, "全音符"},  {800, "二分音符"}, {600, "付点四分音符"},
                          {400, "四分音符"}, {200, "八分音符"}, {100, ""},
                          {0, ""},           {-200, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(NoteValueWords(c.ms), c.words) << c.ms << " ms";
    }
    // Every length a pattern plays has a name.
    for (const RhythmPattern& p : kRhythmPatterns) {
        // durations() has to stop at noteCount, since the zeros in the unused slots have no name.
        for (const std::int16_t ms : p.durations()) {
            EXPECT_NE(std::string(NoteValueWords(ms)), "") << ms << " ms";
        }
    }
}

}  // namespace
}  // namespace hamonera
