#include "score/RhythmLegend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScoreTestSupport.h"
#include "TextShaping.h"

namespace hamonera {
namespace {

using test::describeAll;

// The legend box as the window makes it: the system's window colours, its row separator.
struct LegendRig {
    DrawingSurface legend{337, 113};
    LegendRig() {
        legend.foreColor = QColor(0, 0, 0);
        legend.backColor = QColor(255, 255, 255);
        legend.addLineObject(8, 56, 328, 56, 1, QColor(0, 0, 0));
    }
};

TEST(RhythmLegend, DrawsTheFivePatternsAndTheArrows) {
    LegendRig rig;
    DrawRhythmLegend(rig.legend);
    const std::vector<std::string> expected{
        // Half note, hollow.
        "O 70 40 6 4.8 w2", "L 76 40 76 10 w2",
        // Two quarters.
        "O 190 40 6 4.8 w2 filled", "O 240 40 6 4.8 w2 filled", "L 196 40 196 10 w2",
        "L 246 40 246 10 w2",
        // Four eighths in two beamed pairs.
        "O 20 100 6 4.8 w2 filled", "O 40 100 6 4.8 w2 filled", "O 70 100 6 4.8 w2 filled",
        "O 90 100 6 4.8 w2 filled", "L 26 100 26 70 w2", "L 46 100 46 70 w2", "L 76 100 76 70 w2",
        "L 96 100 96 70 w2", "L 26 70 45 70 w4", "L 76 70 95 70 w4",
        // A quarter and two beamed eighths.
        "O 140 100 6 4.8 w2 filled", "O 190 100 6 4.8 w2 filled", "O 210 100 6 4.8 w2 filled",
        "L 146 100 146 70 w2", "L 196 100 196 70 w2", "L 216 100 216 70 w2", "L 196 70 215 70 w4",
        // A dotted quarter and a flagged eighth.
        "O 260 100 6 4.8 w2 filled", "O 270 105 2 2 w2 filled", "O 310 100 6 4.8 w2 filled",
        "L 266 100 266 70 w2", "L 316 100 316 70 w2", "A 316 95 10 20 w4 0 1.57",
        // The arrows.
        "T 154 18 => 20", "T 274 18 => 20", "T 105 75 => 20", "T 225 75 => 20"};
    EXPECT_EQ(describeAll(rig.legend), expected);
    EXPECT_EQ(rig.legend.drawWidth, 2);
    EXPECT_EQ(rig.legend.fillStyle, FillStyle::Solid);
    EXPECT_EQ(rig.legend.fontSize, 20);
    EXPECT_EQ(rig.legend.lineObjects().size(), 1u);
}

TEST(RhythmLegend, DrawsInTheWindowTextColourExceptTheBlackFlag) {
    LegendRig rig;
    rig.legend.foreColor = QColor(20, 30, 40);
    DrawRhythmLegend(rig.legend);
    for (const auto& op : rig.legend.operations()) {
        if (const auto* c = std::get_if<DrawingSurface::CircleOp>(&op)) {
            EXPECT_EQ(c->color, c->start ? QColor(0, 0, 0) : QColor(20, 30, 40));
            if (c->fill) {
                EXPECT_EQ(*c->fill, QColor(0, 0, 0));  // the surface's own fill colour
            }
        } else if (const auto* l = std::get_if<DrawingSurface::LineOp>(&op)) {
            EXPECT_EQ(l->color, QColor(20, 30, 40));
        } else {
            EXPECT_EQ(std::get<DrawingSurface::TextOp>(op).color, QColor(20, 30, 40));
        }
    }
}

// The arrows' font skips OpenType shaping: each arrow has the glyphs and places that shaping
// gives it.
TEST(RhythmLegend, ArrowsLayOutAsShapedText) {
    LegendRig rig;
    DrawRhythmLegend(rig.legend);
    int arrows = 0;
    for (const auto& op : rig.legend.operations()) {
        if (const auto* t = std::get_if<DrawingSurface::TextOp>(&op)) {
            ++arrows;
            EXPECT_EQ(test::GlyphsOf(t->text, t->font),
                      test::GlyphsOf(t->text, test::Shaped(t->font)));
        }
    }
    EXPECT_EQ(arrows, 4);
}

// Each arrow stands clear of the notes that follow it on its row.
TEST(RhythmLegend, ArrowsEndBeforeTheNextPattern) {
    LegendRig rig;
    DrawRhythmLegend(rig.legend);
    const QImage image = rig.legend.toImage(2);
    test::keepPicture(image, QStringLiteral("legend@2x.png"));

    struct Arrow {
        int x, y;
        int nextHeadLeft;  // the left edge of the next pattern's first head
    };
    for (const Arrow a : {Arrow{154, 18, 184}, Arrow{105, 75, 134}, Arrow{225, 75, 254}}) {
        SCOPED_TRACE(testing::Message() << "arrow at " << a.x << "," << a.y);
        DrawingSurface alone(337, 113);
        alone.fontSize = 20;
        alone.currentX = a.x;
        alone.currentY = a.y;
        alone.print(QStringLiteral("=>"));
        const QImage text = alone.toImage();
        const QRect ink = test::inkBox(text, text.rect());
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), a.x);
        EXPECT_LT(ink.right(), a.nextHeadLeft - 1);
        EXPECT_GT(ink.width(), 15);  // a real "=>" at 20 points, not a dot
    }
}

}  // namespace
}  // namespace hamonera
