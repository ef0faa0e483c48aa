/*
 * Checks the melody's state without any sound: a degree and a rhythm code for a cell, and the
 * tables that lead from a button to a degree and from a degree to semitones above key 60. Tests
 * that edit a melody start from Filled(), change cells with chooseCandidate or cycleRhythm, and
 * compare with a copy or with known codes, so a write to the wrong cell fails too. Buttons run
 * four to a cell, so button 21 is row 1 of cell 5.
 */
#include <gtest/gtest.h>

#include "model/MelodyModel.h"

namespace hamonera {
namespace {

MelodyModel Filled() {
    MelodyModel m;
    m.fillTables();
    m.resetMelody();
    return m;
}

TEST(MelodyModel, EverythingIsZeroBeforeStartup) {
    const MelodyModel m;
    for (auto v : m.cellDegree)
        EXPECT_EQ(v, 0);
    for (auto v : m.cellRhythm)
        EXPECT_EQ(v, 0);
    for (auto v : m.buttonDegree)
        EXPECT_EQ(v, 0);
    for (auto v : m.degreeSemitone)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(m.currentCell, 0);
}

TEST(MelodyModel, TablesHoldTheScaleAndEachCellsChordTones) {
    MelodyModel m;
    m.fillTables();
    const std::array<std::int16_t, 8> semitones{0, 2, 4, 5, 7, 9, 11, 12};
    EXPECT_EQ(m.degreeSemitone, semitones);
    // The degrees of each chord's tones between C4 and C5, highest first.
    using Chord = std::array<std::int16_t, 4>;
    const Chord C{7, 4, 2, 0}, F{7, 5, 3, 0}, G7{6, 4, 3, 1};
    const std::array<Chord, 7> chords{C, C, F, F, C, G7, C};
    for (int k = 0; k < kNoteButtonCount; ++k) {
        EXPECT_EQ(m.buttonDegree[k], chords[CellOfButton(k)][RowOfButton(k)]) << "button " << k;
    }
}

TEST(MelodyModel, ResetGivesTheInitialMelodyAndKeepsTables) {
    MelodyModel m = Filled();
    m.chooseCandidate(20);
    m.cycleRhythm(3);
    // Any value but zero will do: a reset that cleared it would fail the last check.
    m.currentCell = 5;
    const auto tables = std::pair(m.buttonDegree, m.degreeSemitone);
    m.resetMelody();
    for (auto v : m.cellDegree)
        EXPECT_EQ(v, 4);
    for (auto v : m.cellRhythm)
        EXPECT_EQ(v, HalfNote);
    EXPECT_EQ(std::pair(m.buttonDegree, m.degreeSemitone), tables);
    EXPECT_EQ(m.currentCell, 5);
}

TEST(MelodyModel, ChooseCandidateChangesOnlyItsCell) {
    struct Case {
        std::int16_t button, cell, degree, key;
    };
    // Button 20 is row 0 of cell 5, whose G7 gives degree 6, 11 semitones up: key 71.
    for (const Case c : {Case{20, 5, 6, 71}, Case{23, 5, 1, 62}, Case{27, 6, 0, 60},
                         Case{9, 2, 5, 69}, Case{0, 0, 7, 72}}) {
        MelodyModel m = Filled();
        // Moves cell 1 off the initial rhythm, so a choice that reset rhythms would show.
        m.cycleRhythm(1);
        MelodyModel expected = m;
        expected.cellDegree[c.cell] = c.degree;
        m.chooseCandidate(c.button);
        EXPECT_EQ(m.cellDegree, expected.cellDegree) << "button " << c.button;
        EXPECT_EQ(m.cellRhythm, expected.cellRhythm);
        EXPECT_EQ(60 + m.degreeSemitone[m.cellDegree[c.cell]], c.key);
    }
}

TEST(MelodyModel, BarTwoHoldsNoCandidateAfterReset) {
    const MelodyModel m = Filled();
    // Both cells take F, degrees 7, 5, 3 and 0, while a reset sets degree 4.
    for (int cell : {2, 3}) {
        for (int row = 0; row < kRowsPerCell; ++row) {
            EXPECT_NE(m.buttonDegree[cell * 4 + row], m.cellDegree[cell]);
        }
    }
}

TEST(MelodyModel, CycleRhythmStepsThroughTheFivePatternsAndWraps) {
    MelodyModel m = Filled();
    m.chooseCandidate(9);
    const auto degrees = m.cellDegree;
    // The cell starts at HalfNote, so the fifth step is the wrap.
    const std::int16_t expected[] = {TwoQuarters, FourEighths, QuarterTwoEighths,
                                     DottedQuarterEighth, HalfNote};
    for (std::int16_t code : expected) {
        m.cycleRhythm(2);
        EXPECT_EQ(m.cellRhythm[2], code);
        for (int c : {0, 1, 3, 4, 5})
            EXPECT_EQ(m.cellRhythm[c], HalfNote);
    }
    EXPECT_EQ(m.cellDegree, degrees);
}

}  // namespace
}  // namespace hamonera
