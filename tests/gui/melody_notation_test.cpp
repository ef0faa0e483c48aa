/*
 * Draws melodies onto a score surface and compares what was recorded there, one short text per
 * drawing operation, with the exact list expected. A parameterised test gives one cell a pattern
 * and leaves the others empty, so its list holds just the closing note and that cell's glyphs.
 * Other tests vary the closing note and the surface's colours, and draw the same model twice. The
 * last one renders a whole melody to an image and probes single pixels, tying the coordinates to
 * what is seen on the staff.
 */
#include "score/MelodyNotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScoreTestSupport.h"
#include "model/MelodyModel.h"

namespace hamonera {
namespace {

using Ops = std::vector<std::string>;
using test::describeAll;

constexpr std::int16_t kNoPattern = 9;  // a code outside the five patterns: the cell stays empty

// A model whose cells draw nothing except the one under test and the final note on G4.
MelodyModel modelWithOneCell(int cell, int degree, int code) {
    MelodyModel m;
    m.fillTables();
    m.resetMelody();
    // The reset has to come first: it puts a rhythm in the cells and G4 in every degree, so a
    // later reset would undo these lines. Index 6 of cellDegree is the closing note, which has no
    // rhythm, so cell must be 0 to 5.
    m.cellRhythm.fill(kNoPattern);
    m.cellDegree[cell] = static_cast<std::int16_t>(degree);
    m.cellRhythm[cell] = static_cast<std::int16_t>(code);
    return m;
}

// Reads as an ellipse at x 1060, y 114, reaching 8 sideways and 6.4 up and down, drawn with a pen
// 3 wide; "filled" is missing because the head is hollow. A head's y is 146 - 8 * degree, so G4,
// degree 4, lies at 146 - 32 = 114, on the staff's fourth line from the top.
const std::string kFinalOnG = "O 1060 114 8 6.4 w3";

// One pattern in one cell. The name ends up in the test's own name, so it must be unique and hold
// letters and digits only, or GoogleTest rejects the suite.
struct CellCase {
    const char* name;
    int cell, degree, code;
    Ops expected;  // after the final note
};

class DrawMelodyCell : public ::testing::TestWithParam<CellCase> {};

// The closing note is drawn before the cells, so it heads the expected list. The order of the
// texts counts as much as their numbers.
TEST_P(DrawMelodyCell, DrawsThePatternsGlyphsInOrder) {
    const CellCase& c = GetParam();
    test::ScoreRig rig;
    DrawMelody(rig.score, modelWithOneCell(c.cell, c.degree, c.code));
    Ops expected{kFinalOnG};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(describeAll(rig.score), expected);
    // Beams are drawn 6 wide and the flag 5, and hollow heads take no fill, so these two lines
    // hold the drawing to leaving the pen at 3 and the style solid whatever came last.
    EXPECT_EQ(rig.score.drawWidth, 3);
    EXPECT_EQ(rig.score.fillStyle, FillStyle::Solid);
}

// A cell's first head is at 160 + 300 * (cell / 2) + 120 * (cell % 2): cell 3 gives 160 + 300 +
// 120 = 580. Quarters lie 50 apart, eighths 25. Up to degree 5 a stem rises 56 from the head's
// right side, x + 8; from degree 6 it falls 56 from x - 8. A beam runs 2 inside the stem ends. The
// flag is a quarter ellipse centred on the stem, 39 back from its end: for G4 the stem ends at 114
// - 56 = 58, so the centre is at 97.
INSTANTIATE_TEST_SUITE_P(
    MelodyNotation, DrawMelodyCell,
    ::testing::Values(
        CellCase{"HalfNoteOnG", 0, 4, HalfNote, {"O 160 114 8 6.4 w3", "L 168 114 168 58 w3"}},
        CellCase{"HalfNoteOnC4",
                 5,
                 0,
                 HalfNote,
                 {"O 880 146 8 6.4 w3", "L 860 146 900 146 w3", "L 888 146 888 90 w3"}},
        CellCase{"TwoQuartersOnG",
                 1,
                 4,
                 TwoQuarters,
                 {"O 280 114 8 6.4 w3 filled", "O 330 114 8 6.4 w3 filled", "L 288 114 288 58 w3",
                  "L 338 114 338 58 w3"}},
        CellCase{"TwoQuartersOnC5",
                 2,
                 7,
                 TwoQuarters,
                 {"O 460 90 8 6.4 w3 filled", "O 510 90 8 6.4 w3 filled", "L 452 90 452 146 w3",
                  "L 502 90 502 146 w3"}},
        // A4 is the highest degree with stems up: stem tops at 50, beams at 52.
        CellCase{"FourEighthsOnA",
                 0,
                 5,
                 FourEighths,
                 {"O 160 106 8 6.4 w3 filled", "O 185 106 8 6.4 w3 filled",
                  "O 210 106 8 6.4 w3 filled", "O 235 106 8 6.4 w3 filled", "L 168 106 168 50 w3",
                  "L 193 106 193 50 w3", "L 218 106 218 50 w3", "L 243 106 243 50 w3",
                  "L 169 52 192 52 w6", "L 219 52 242 52 w6"}},
        // B4 already has stems down: to 154, beams at 152.
        CellCase{"FourEighthsOnB",
                 0,
                 6,
                 FourEighths,
                 {"O 160 98 8 6.4 w3 filled", "O 185 98 8 6.4 w3 filled",
                  "O 210 98 8 6.4 w3 filled", "O 235 98 8 6.4 w3 filled", "L 152 98 152 154 w3",
                  "L 177 98 177 154 w3", "L 202 98 202 154 w3", "L 227 98 227 154 w3",
                  "L 153 152 176 152 w6", "L 203 152 226 152 w6"}},
        // Every head on C4 gets its ledger line at once; the four overlap into one.
        CellCase{"FourEighthsOnC4",
                 4,
                 0,
                 FourEighths,
                 {"O 760 146 8 6.4 w3 filled", "L 740 146 780 146 w3", "O 785 146 8 6.4 w3 filled",
                  "L 765 146 805 146 w3", "O 810 146 8 6.4 w3 filled", "L 790 146 830 146 w3",
                  "O 835 146 8 6.4 w3 filled", "L 815 146 855 146 w3", "L 768 146 768 90 w3",
                  "L 793 146 793 90 w3", "L 818 146 818 90 w3", "L 843 146 843 90 w3",
                  "L 769 92 792 92 w6", "L 819 92 842 92 w6"}},
        CellCase{"QuarterTwoEighthsOnC4",
                 1,
                 0,
                 QuarterTwoEighths,
                 {"O 280 146 8 6.4 w3 filled", "L 260 146 300 146 w3", "O 330 146 8 6.4 w3 filled",
                  "L 310 146 350 146 w3", "O 355 146 8 6.4 w3 filled", "L 335 146 375 146 w3",
                  "L 288 146 288 90 w3", "L 338 146 338 90 w3", "L 363 146 363 90 w3",
                  "L 339 92 362 92 w6"}},
        CellCase{"QuarterTwoEighthsOnC5",
                 3,
                 7,
                 QuarterTwoEighths,
                 {"O 580 90 8 6.4 w3 filled", "O 630 90 8 6.4 w3 filled",
                  "O 655 90 8 6.4 w3 filled", "L 572 90 572 146 w3", "L 622 90 622 146 w3",
                  "L 647 90 647 146 w3", "L 623 144 646 144 w6"}},
        CellCase{
            "DottedQuarterEighthOnG",
            0,
            4,
            DottedQuarterEighth,
            {"O 160 114 8 6.4 w3 filled", "O 175 116 3 3 w3 filled", "O 235 114 8 6.4 w3 filled",
             "L 168 114 168 58 w3", "L 243 114 243 58 w3", "A 243 97 17.5 35 w5 0 1.57"}},
        CellCase{"DottedQuarterEighthOnC5",
                 3,
                 7,
                 DottedQuarterEighth,
                 {"O 580 90 8 6.4 w3 filled", "O 595 92 3 3 w3 filled", "O 655 90 8 6.4 w3 filled",
                  "L 572 90 572 146 w3", "L 647 90 647 146 w3", "A 647 107 17.5 35 w5 3.14 4.71"}},
        CellCase{"UnknownCodeDrawsNothing", 0, 4, 5, {}},
        CellCase{"NegativeCodeDrawsNothing", 2, 0, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MelodyNotation, FinalNoteIsAHollowHeadWithoutStem) {
    struct Case {
        int degree;
        Ops expected;
    };
    // In a cell, degrees 0 and 4 would get a stem up and 6 and 7 a stem down, so both directions
    // are shown to be absent here. Degree 0 also needs its ledger line.
    const Case cases[] = {
        {4, {"O 1060 114 8 6.4 w3"}},
        {0, {"O 1060 146 8 6.4 w3", "L 1040 146 1080 146 w3"}},
        {6, {"O 1060 98 8 6.4 w3"}},
        {7, {"O 1060 90 8 6.4 w3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "degree " << c.degree);
        test::ScoreRig rig;
        MelodyModel m = modelWithOneCell(0, 4, kNoPattern);
        m.cellDegree[6] = static_cast<std::int16_t>(c.degree);
        DrawMelody(rig.score, m);
        EXPECT_EQ(describeAll(rig.score), c.expected);
    }
}

TEST(MelodyNotation, UsesTheSurfacesColoursAndOnlyTheFlagIsBlack) {
    test::ScoreRig rig;
    // The outline and fill colours differ from each other and from black, so a head drawn with the
    // wrong one of them shows up.
    rig.score.foreColor = QColor(0, 0, 200);
    rig.score.fillColor = QColor(200, 0, 0);
    rig.score.fillStyle =
        FillStyle::Transparent;  // the melody's solid heads do not depend on the style on entry
    // This pattern is the one that draws a flag, and it brings filled heads, a dot and stems along
    // with it.
    MelodyModel m = modelWithOneCell(0, 4, DottedQuarterEighth);
    DrawMelody(rig.score, m);

    EXPECT_EQ(rig.score.fillColor, QColor(200, 0, 0));
    EXPECT_EQ(rig.score.fillStyle, FillStyle::Solid);
    EXPECT_EQ(rig.score.drawWidth, 3);
    int arcs = 0;
    for (const auto& op : rig.score.operations()) {
        if (const auto* c = std::get_if<DrawingSurface::CircleOp>(&op)) {
            // A start angle marks an arc, here the flag; heads and the dot are whole ellipses
            // without one. The closing note's head is hollow, so a fill is compared only where
            // there is one.
            if (c->start) {
                ++arcs;
                EXPECT_EQ(c->color, QColor(0, 0, 0));
            } else {
                EXPECT_EQ(c->color, QColor(0, 0, 200));
                if (c->fill) {
                    EXPECT_EQ(*c->fill, QColor(200, 0, 0));
                }
            }
        } else if (const auto* l = std::get_if<DrawingSurface::LineOp>(&op)) {
            EXPECT_EQ(l->color, QColor(0, 0, 200));
        }
    }
    // Without this count the check for black would also pass if no flag were drawn at all.
    EXPECT_EQ(arcs, 1);
}

TEST(MelodyNotation, EachCallReplacesTheWholeDrawing) {
    test::ScoreRig rig;
    MelodyModel m;
    m.fillTables();
    m.resetMelody();
    m.cellRhythm = {FourEighths, DottedQuarterEighth, TwoQuarters, QuarterTwoEighths,
                    HalfNote,    FourEighths};
    DrawMelody(rig.score, m);
    const Ops first = describeAll(rig.score);
    // Drawing the same model again must give the same list; operations left from the first call
    // would make it longer.
    DrawMelody(rig.score, m);
    EXPECT_EQ(describeAll(rig.score), first);
    // The five staff lines and five bar lines are line objects, held apart from the drawn
    // operations, and so must outlast the clearing of the old notes.
    EXPECT_EQ(rig.score.lineObjects().size(), 10u);
}

// The whole score of a varied melody, as a picture: heads on their lines and spaces, stems,
// beams, the flag, the dot and the ledger lines where the notation puts them.
TEST(MelodyNotation, RendersAVariedMelodyOnTheStaff) {
    test::ScoreRig rig;
    MelodyModel m;
    m.fillTables();
    m.resetMelody();
    // Degrees 5 and 6 lie on either side of the change from stems up to stems down, 7 gives a flag
    // pointing down, and 0 brings ledger lines. The seventh value is the closing note.
    m.cellDegree = {0, 5, 6, 7, 0, 2, 0};
    m.cellRhythm = {FourEighths,         DottedQuarterEighth, QuarterTwoEighths,
                    DottedQuarterEighth, DottedQuarterEighth, TwoQuarters};
    DrawMelody(rig.score, m);
    const QImage image = rig.score.toImage();
    test::keepPicture(image, QStringLiteral("varied_melody.png"));
    test::keepPicture(rig.score.toImage(2), QStringLiteral("varied_melody@2x.png"));

    struct Probe {
        const char* what;
        int x, y;
        bool dark;
    };
    // The points follow from the glyphs' geometry. The A4 eighth in cell 1 has its head at x 355,
    // its stem at 363 and its flag's centre at y 89; at x 375, 12 to the right, the arc is 35 *
    // sqrt(1 - (12 / 17.5)^2), about 25, above the centre, hence y 64. Some points sit off centre
    // on purpose: the E4 head is probed at 126, as the staff line at 130 is dark anyway, and the
    // hollow note at 143, clear of the ledger line at 146.
    const Probe probes[] = {
        {"top staff line", 250, 66, true},
        {"thick closing bar line", 1300, 100, true},
        {"between staff lines", 300, 74, false},
        {"filled eighth head on C4", 160, 146, true},
        {"ledger line between C4 heads", 172, 146, true},
        {"ledger line ends 20 right of the last head", 259, 146, false},
        {"up stem of the first eighth", 168, 120, true},
        {"beam of the first pair", 180, 92, true},
        {"no beam between the pairs", 200, 92, false},
        {"dotted quarter on A4", 280, 106, true},
        {"its dot", 295, 108, true},
        {"up flag of the eighth on A4", 375, 64, true},
        {"down stem on B4", 452, 140, true},
        {"down beam on B4", 515, 152, true},
        {"down flag on C5 curls left", 635, 132, true},
        {"down flag leaves nothing right of the stem", 660, 120, false},
        {"hollow whole note's inside", 1060, 143, false},
        {"whole note's ledger line", 1044, 146, true},
        {"whole note has no stem", 1068, 120, false},
        {"filled quarter head on E4", 930, 126, true},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(p.dark ? test::isDark(image, p.x, p.y) : test::isClear(image, p.x, p.y), true)
            << p.what << " at " << p.x << "," << p.y << " ink " << test::inkAt(image, p.x, p.y);
    }
}

}  // namespace
}  // namespace hamonera
