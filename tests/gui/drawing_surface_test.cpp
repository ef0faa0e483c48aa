// What the drawing operations record: each operation with the drawing state it was made with,
// the current position after print, clearing, and the change notices. What the recorded
// operations look like when painted is in surface_painter_test.
#include "score/DrawingSurface.h"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>

#include "ScoreTestSupport.h"

namespace hamonera {
namespace {

constexpr double kPi = std::numbers::pi;

// The larger radius stays at 40 and the aspect shrinks the other one. An aspect of 0.8 gives a
// height of 40 * 0.8 = 32, while 2.0 keeps the height and gives a width of 40 / 2 = 20. Without an
// aspect the circle stays round, as with 1.0.
TEST(DrawingSurface, CircleRadiiFollowTheAspectRule) {
    struct Case {
        std::optional<double> aspect;
        double radiusX, radiusY;
    };
    for (const Case c :
         {Case{std::nullopt, 40, 40}, Case{0.8, 40, 32}, Case{2.0, 20, 40}, Case{1.0, 40, 40}}) {
        // A case without an aspect is traced as -1.
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect.value_or(-1));
        DrawingSurface s(400, 200);
        s.drawWidth = 3;
        s.circle(200, 100, 40, std::nullopt, std::nullopt, std::nullopt, c.aspect);
        const auto& op = std::get<DrawingSurface::CircleOp>(s.operations().at(0));
        EXPECT_DOUBLE_EQ(op.radiusX, c.radiusX);
        EXPECT_DOUBLE_EQ(op.radiusY, c.radiusY);
    }
}

TEST(DrawingSurface, FillsOnlyFullEllipsesDrawnSolid) {
    for (const test::FillCase& c : test::kFillCases) {
        SCOPED_TRACE(testing::Message()
                     << "solid " << (c.fillStyle == FillStyle::Solid) << " arc " << c.arc);
        DrawingSurface s(200, 200);
        test::drawFillCase(s, c);
        const auto& op = std::get<DrawingSurface::CircleOp>(s.operations().at(0));
        // The fill is optional in the recorded operation, and no value means that only the outline
        // is drawn.
        EXPECT_EQ(op.fill.has_value(), c.filled);
    }
}

TEST(DrawingSurface, OutlineInGivenColourElseForeColor) {
    DrawingSurface s(200, 100);
    s.foreColor = QColor(0, 0, 255);
    // No colour is passed, so the operation has to record the foreColor set just before.
    s.circle(50, 50, 30);
    EXPECT_EQ(std::get<DrawingSurface::CircleOp>(s.operations()[0]).color, QColor(0, 0, 255));
}

TEST(DrawingSurface, ArcKeepsItsAnglesAndIsNeverFilled) {
    // Angles are in radians. 282.6 / 180 is 1.57, about a quarter turn, and the second arc runs
    // from 3.14 to 4.71. The third ends at a smaller angle than it starts from, and the two must
    // not be swapped or normalised, hence the exact comparisons below.
    for (const auto& [start, end] :
         {std::pair{0.0, 282.6 / 180}, {565.2 / 180, 847.8 / 180}, {1.5 * kPi, 0.5 * kPi}}) {
        SCOPED_TRACE(testing::Message() << "arc " << start << " to " << end);
        DrawingSurface s(400, 200);
        s.drawWidth = 5;
        // The style asks for a fill, so only the presence of the angles can be what prevents it.
        s.fillStyle = FillStyle::Solid;
        s.circle(200, 100, 40, QColor(0, 0, 0), start, end, 2.0);
        const auto& op = std::get<DrawingSurface::CircleOp>(s.operations().at(0));
        EXPECT_EQ(op.start, start);
        EXPECT_EQ(op.end, end);
        EXPECT_FALSE(op.fill);
    }
}

TEST(DrawingSurface, LineRunsFromItsPointByItsOffsetAtTheDrawWidth) {
    for (int width : {1, 2, 3, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "drawWidth " << width);
        DrawingSurface s(200, 200);
        s.drawWidth = width;
        // The last two arguments are an offset, while the operation stores the end point: 20 + 100
        // = 120 across and 50 + 0 = 50 down.
        s.line(20, 50, 100, 0);
        const auto& op = std::get<DrawingSurface::LineOp>(s.operations().at(0));
        EXPECT_EQ(op.width, width);
        EXPECT_EQ(op.x2, 120);
        EXPECT_EQ(op.y2, 50);
    }
}

TEST(DrawingSurface, PrintRecordsAtTheCurrentPositionAndMovesToTheNextLine) {
    DrawingSurface s(300, 150);
    test::printHAt40x30(s);
    const auto& text = std::get<DrawingSurface::TextOp>(s.operations().at(0));
    EXPECT_EQ(text.x, 40);
    EXPECT_EQ(text.y, 30);
    EXPECT_EQ(text.text, QStringLiteral("H"));
    EXPECT_DOUBLE_EQ(text.font.pointSizeF(), 20);
    EXPECT_EQ(text.color, QColor(0, 0, 0));
    // Printing returns to the left edge, not to the 40 where the text began.
    EXPECT_EQ(s.currentX, 0);
    // One line of a 20 pt font: at least its 26.7 pixels, with a little leading at most.
    EXPECT_GE(s.currentY - 30, 20 * 96.0 / 72);
    // 20 pt at 96 pixels per inch is 26.7 pixels, and 1.6 times that is 42.7, so currentY must end
    // between about 56.7 and 72.7.
    EXPECT_LE(s.currentY - 30, 20 * 96.0 / 72 * 1.6);
}

TEST(DrawingSurface, ClearErasesTheDrawingButKeepsLineObjects) {
    DrawingSurface s(200, 100);
    LineObject& line = s.addLineObject(10, 80, 190, 80, 3, Qt::black);
    s.line(20, 20, 100, 0);
    s.circle(150, 40, 10);
    s.currentX = 12;
    s.currentY = 34;
    s.clear();

    EXPECT_TRUE(s.operations().empty());
    ASSERT_EQ(s.lineObjects().size(), 1u);
    // Compares addresses, not values: the very same object must survive, so a reference obtained
    // from addLineObject can still be used after clear().
    EXPECT_EQ(s.lineObjects()[0], &line);
    EXPECT_EQ(s.currentX, 0);
    EXPECT_EQ(s.currentY, 0);
}

TEST(DrawingSurface, EveryVisibleChangeIsAnnounced) {
    DrawingSurface s(200, 100);
    int notices = 0;
    // The callback is set before the line object is added, so that addition counts as the first
    // notice.
    s.setChangedCallback([&] { ++notices; });
    LineObject& line = s.addLineObject(0, 0, 10, 10, 1, Qt::black);
    s.circle(10, 10, 5);
    s.line(0, 0, 5, 5);
    s.print(QStringLiteral("x"));
    s.clear();
    // The line object outlived clear(), and its setters must still reach the surface's callback.
    // Each one is given a value that differs from the current one, so each is a real change.
    line.setX1(1);
    line.setY1(2);
    line.setX2(3);
    line.setY2(4);
    line.setBorderWidth(3);
    line.setColor(Qt::red);
    // One notice per call: the added line object, the circle, the line, the print and the clear
    // make five, and the six setters bring it to eleven. Print also moves the current position but
    // announces itself only once.
    EXPECT_EQ(notices, 11);
    EXPECT_EQ(line.x1(), 1);
    EXPECT_EQ(line.y1(), 2);
    EXPECT_EQ(line.x2(), 3);
    EXPECT_EQ(line.y2(), 4);
    EXPECT_EQ(line.borderWidth(), 3);
    EXPECT_EQ(line.color(), QColor(Qt::red));
}

}  // namespace
}  // namespace hamonera
