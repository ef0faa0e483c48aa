// What a drawing surface's recorded operations look like when replayed with QPainter: shapes
// and pens on whole pixels, arcs, text, the background and the device pixel ratio.
#include "score/SurfacePainter.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <numbers>
#include <optional>

#include "ScoreTestSupport.h"
#include "score/DrawingSurface.h"

namespace hamonera {
namespace {

using test::inkAt;
using test::inkBox;
using test::isClear;
using test::isDark;

constexpr double kPi = std::numbers::pi;

// Each call draws with a fresh SurfacePainter, so nothing a painter keeps can pass from one image
// to the next. Without a ratio, one unit of the surface is one pixel of the image, and the tests
// can probe at the coordinates they drew with.
QImage Painted(const DrawingSurface& s, qreal devicePixelRatio = 1.0) {
    SurfacePainter painter;
    return painter.toImage(s, devicePixelRatio);
}

// ---- Ellipses and fill ----

struct AspectCase {
    // Left empty, circle() gets no aspect at all, which must give the same result as 1.0. The
    // radii below are those expected for a circle of radius 40.
    std::optional<double> aspect;
    int radiusX, radiusY;
};

class CircleAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(CircleAspect, RadiiFollowTheAspectRuleOnScreen) {
    const AspectCase c = GetParam();
    DrawingSurface s(400, 200);
    s.drawWidth = 3;
    // The three empty arguments are the outline colour, the start angle and the end angle, so this
    // is a full ellipse in the surface's own colour.
    s.circle(200, 100, 40, std::nullopt, std::nullopt, std::nullopt, c.aspect);

    const QImage image = Painted(s);
    const int rx = c.radiusX;
    const int ry = c.radiusY;
    // On the outline at the four extreme points, clear just outside and just inside them.
    for (const auto& [x, y] :
         {std::pair{200 + rx, 100}, {200 - rx, 100}, {200, 100 - ry}, {200, 100 + ry}}) {
        EXPECT_TRUE(isDark(image, x, y)) << x << "," << y;
    }
    // The pen is 3 wide and reaches about 1.5 pixels to either side of the outline, so 4 pixels
    // away is past its edge but still close enough to catch a wrong radius.
    for (const auto& [x, y] : {std::pair{200 + rx + 4, 100},
                               {200 - rx - 4, 100},
                               {200, 100 - ry - 4},
                               {200, 100 + ry + 4},
                               {200 + rx - 4, 100},
                               {200, 100 - ry + 4}}) {
        EXPECT_TRUE(isClear(image, x, y)) << x << "," << y;
    }
}

// The longer radius stays at 40 and the aspect shortens the other one: 0.8 gives 40 * 0.8 = 32
// upward, 2.0 gives 40 / 2 = 20 across.
INSTANTIATE_TEST_SUITE_P(SurfacePainter, CircleAspect,
                         ::testing::Values(AspectCase{std::nullopt, 40, 40},
                                           AspectCase{0.8, 40, 32}, AspectCase{2.0, 20, 40},
                                           AspectCase{1.0, 40, 40}));

TEST(SurfacePainter, FillsOnlyFullEllipsesDrawnSolid) {
    for (const test::FillCase& c : test::kFillCases) {
        SCOPED_TRACE(testing::Message()
                     << "solid " << (c.fillStyle == FillStyle::Solid) << " arc " << c.arc);
        DrawingSurface s(200, 200);
        test::drawFillCase(s, c);
        const QImage image = Painted(s);
        const QColor centre = image.pixelColor(100, 100);
        // A second point, 20 pixels left of and 20 below the centre, must match the centre
        // exactly, so a fill that covers just the middle does not pass.
        const QColor inside = image.pixelColor(80, 120);
        EXPECT_EQ(centre, c.filled ? QColor(255, 0, 0) : QColor(Qt::white));
        EXPECT_EQ(inside, centre);
    }
}

TEST(SurfacePainter, OutlineInGivenColourElseForeColor) {
    DrawingSurface s(200, 100);
    s.foreColor = QColor(0, 0, 255);
    s.drawWidth = 3;
    s.circle(50, 50, 30);
    s.circle(150, 50, 30, QColor(0, 128, 0));
    const QImage image = Painted(s);
    // The rightmost point of each outline, 50 + 30 and 150 + 30, lies in the middle of a 3-pixel
    // pen, where the colour is not blended with the background.
    EXPECT_EQ(image.pixelColor(80, 50), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(180, 50), QColor(0, 128, 0));
}

// ---- Arcs ----

TEST(SurfacePainter, ArcRunsCounterClockwiseFromStartToEnd) {
    // Start and end are in radians, as circle() takes them, while the probe points are in degrees.
    struct Case {
        double start, end;
        // Points of the ellipse (rx 20, ry 40 around (200, 100)) by angle in degrees.
        std::vector<double> drawn, left;
    };
    // 282.6 / 180 is 1.57, just short of a quarter turn, and the second case runs from 3.14 to
    // 4.71. The probes therefore stop about 2 degrees inside those ends. In the third case the
    // start is greater than the end, so the arc has to pass through 0.
    const Case cases[] = {
        {0.0, 282.6 / 180, {2, 45, 88}, {135, 225, 315}},                // up and to the right
        {565.2 / 180, 847.8 / 180, {182, 225, 268}, {45, 135, 315}},     // down and to the left
        {1.5 * kPi, 0.5 * kPi, {280, 315, 0, 45, 80}, {135, 180, 225}},  // through 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "arc " << c.start << " to " << c.end);
        DrawingSurface s(400, 200);
        // The wide pen absorbs the rounding of the probe points to whole pixels.
        s.drawWidth = 5;
        s.fillStyle = FillStyle::Solid;
        s.circle(200, 100, 40, QColor(0, 0, 0), c.start, c.end, 2.0);

        const QImage image = Painted(s);
        // The angle is the ellipse's parameter, not the direction seen from the centre: 45 degrees
        // gives (200 + 14.1, 100 - 28.3), which rounds to (214, 72).
        auto at = [](double deg) {
            const double t = deg * kPi / 180;
            // Screen y grows downward, so counter-clockwise means y decreasing at first.
            return QPoint(static_cast<int>(std::lround(200 + 20 * std::cos(t))),
                          static_cast<int>(std::lround(100 - 40 * std::sin(t))));
        };
        for (double deg : c.drawn) {
            EXPECT_TRUE(isDark(image, at(deg).x(), at(deg).y())) << deg;
        }
        for (double deg : c.left) {
            EXPECT_TRUE(isClear(image, at(deg).x(), at(deg).y())) << deg;
        }
    }
}

TEST(SurfacePainter, FlagArcEndsOnTheEllipseAtItsStartAndEndAngles) {
    DrawingSurface s(400, 200);
    s.drawWidth = 5;
    s.circle(243, 97, 35, QColor(0, 0, 0), 0.0, 282.6 / 180, 2.0);
    const QImage image = Painted(s);
    // From the right point (260.5, 97) round to the top point (243, 62).
    const QRect box = inkBox(image, image.rect());
    // Radius 35 with aspect 2 is 17.5 across and 35 up. Each expected edge adds half the pen, 2.5,
    // and the half pixel from a coordinate to its pixel's centre, so the right edge is expected at
    // 263.5. QRect's right() and bottom() name the last pixel inside, hence the + 1.
    EXPECT_NEAR(box.right() + 1, 260.5 + 2.5 + 0.5, 1.0);
    EXPECT_NEAR(box.top(), 62 - 2.5 + 0.5, 1.0);
    EXPECT_NEAR(box.left(), 243 - 2.5 + 0.5, 1.0);
    EXPECT_NEAR(box.bottom() + 1, 97 + 2.5 + 0.5, 1.0);
}

// ---- Lines and pen widths ----

TEST(SurfacePainter, PenWidthsCoverWholePixels) {
    for (int width : {1, 2, 3, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "drawWidth " << width);
        DrawingSurface s(200, 200);
        s.drawWidth = width;
        s.foreColor = QColor(0, 0, 0);
        // line() takes a start point and an extent, whereas addLineObject() takes two end points.
        s.line(20, 50, 100, 0);  // across x 20..120 at y 50
        s.line(150, 20, 0, 100);
        LineObject& object = s.addLineObject(20, 160, 120, 160, width, Qt::black);

        const QImage image = Painted(s);
        // Counts the dark pixels on a 21-pixel cut across a stroke. The cut has to be longer than
        // the widest pen, 6, and must not meet another stroke, or the count would no longer be the
        // pen's width.
        auto darkRun = [&](auto probe) {
            int dark = 0;
            for (int i = -10; i <= 10; ++i) {
                const int ink = probe(i);
                // A half-covered edge pixel would show as grey, so this fails when a stroke does
                // not sit on pixel borders, even if the count is right.
                EXPECT_TRUE(ink > 250 || ink < 5) << "grey at offset " << i << ": " << ink;
                dark += ink > 128 ? 1 : 0;
            }
            return dark;
        };
        EXPECT_EQ(darkRun([&](int i) { return inkAt(image, 70, 50 + i); }), width);
        EXPECT_EQ(darkRun([&](int i) { return inkAt(image, 150 + i, 70); }), width);
        EXPECT_EQ(darkRun([&](int i) { return inkAt(image, 70, 160 + i); }), object.borderWidth());
    }
}

TEST(SurfacePainter, OddPensAreCentredOnTheirPixel) {
    DrawingSurface s(200, 100);
    s.drawWidth = 3;
    s.line(40, 66, 100, 0);
    s.addLineObject(40, 80, 140, 80, 3, Qt::black);
    const QImage image = Painted(s);
    // Width 3 at row 66 covers 65 to 67, and at row 80 it covers 79 to 81, for drawn lines and
    // line objects alike.
    for (int y : {65, 66, 67, 79, 80, 81}) {
        EXPECT_TRUE(isDark(image, 90, y)) << y;
    }
    for (int y : {64, 68, 78, 82}) {
        EXPECT_TRUE(isClear(image, 90, y)) << y;
    }
}

TEST(SurfacePainter, LineObjectCoversExactlyItsSpan) {
    DrawingSurface s(1325, 198);
    s.addLineObject(100, 66, 1300, 66, 3, Qt::black);
    s.addLineObject(400, 67, 400, 129, 3, Qt::black);
    const QImage image = Painted(s);
    // The span includes its start and excludes its end: 100 to 1300 covers columns 100 to 1299,
    // with no cap reaching beyond it.
    for (int x : {100, 101, 700, 1298, 1299}) {
        EXPECT_TRUE(isDark(image, x, 66)) << x;
    }
    EXPECT_TRUE(isClear(image, 99, 66));
    EXPECT_TRUE(isClear(image, 1300, 66));
    EXPECT_TRUE(isDark(image, 400, 67));
    EXPECT_TRUE(isDark(image, 400, 128));
    EXPECT_TRUE(isClear(image, 400, 129));
    EXPECT_TRUE(isDark(image, 400, 90));
}

TEST(SurfacePainter, DrawnLinesHaveRoundEnds) {
    DrawingSurface s(200, 100);
    s.drawWidth = 6;
    s.line(50, 50, 100, 0);
    const QImage image = Painted(s);
    // The pen reaches half its width beyond each end point, rounded off at the corners.
    EXPECT_TRUE(isDark(image, 48, 50));
    EXPECT_TRUE(isDark(image, 151, 50));
    EXPECT_TRUE(isClear(image, 46, 50));
    EXPECT_TRUE(isClear(image, 154, 50));
    // This pixel is the outer corner of the pen's end, which a square end would fill; a round one
    // leaves it less than half inked.
    EXPECT_LT(inkAt(image, 47, 47), 128);
}

// ---- Text ----

TEST(SurfacePainter, PrintedTextLiesBelowAndRightOfItsPositionAtItsSize) {
    DrawingSurface s(300, 150);
    test::printHAt40x30(s);
    // The letter lies below and right of the position; its cap height is about 0.7 of the
    // font's 26.7 pixels, at any pixel ratio.
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << dpr);
        const QImage image = Painted(s, dpr);
        const QRect box = inkBox(image, image.rect());
        ASSERT_FALSE(box.isEmpty());
        // The box is measured in device pixels, so it is divided by the ratio to compare it with
        // the print position in units.
        EXPECT_GE(box.left() / dpr, 40);
        EXPECT_GE(box.top() / dpr, 30);
        EXPECT_LE(box.left() / dpr, 46);
        // A 20-point font at 96 pixels per inch is 20 * 96 / 72 = 26.7 pixels high, and 0.72 of
        // that is 19.2. The tolerance of 3 leaves room for different fonts.
        EXPECT_NEAR(box.height() / dpr, 0.72 * 20 * 96 / 72, 3.0);
    }
}

// ---- Clearing, background and pixel ratio ----

TEST(SurfacePainter, AfterClearOnlyTheLineObjectsAreDrawn) {
    DrawingSurface s(200, 100);
    s.drawWidth = 3;
    s.addLineObject(10, 80, 190, 80, 3, Qt::black);
    s.line(20, 20, 100, 0);
    s.circle(150, 40, 10);
    // Drops the recorded line and circle, while the line object, though added before them, stays.
    s.clear();
    const QImage image = Painted(s);
    EXPECT_TRUE(isClear(image, 60, 20));
    EXPECT_TRUE(isClear(image, 160, 40));
    EXPECT_TRUE(isDark(image, 100, 80));
}

TEST(SurfacePainter, PaintsBackColorThenPictureUnscaledAtTheCorner) {
    DrawingSurface s(100, 60);
    s.backColor = QColor(10, 200, 10);
    s.picture = QImage(40, 20, QImage::Format_RGB32);
    s.picture.fill(QColor(200, 0, 0));
    for (qreal dpr : {1.0, 2.0}) {
        const QImage image = Painted(s, dpr);
        // Takes a point in units and reads the first device pixel of that unit.
        const auto px = [&](int x, int y) {
            return image.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
        };
        EXPECT_EQ(px(0, 0), QColor(200, 0, 0));
        EXPECT_EQ(px(39, 19), QColor(200, 0, 0));
        // The picture covers units 0 to 39 by 0 to 19, so this point and the next are the first
        // ones past its right and bottom edges. At ratio 2 it must cover 80 by 40 device pixels to
        // pass.
        EXPECT_EQ(px(40, 19), QColor(10, 200, 10));
        EXPECT_EQ(px(39, 20), QColor(10, 200, 10));
        EXPECT_EQ(px(99, 59), QColor(10, 200, 10));
    }
}

TEST(SurfacePainter, DoubleRatioImageIsSharpAndKeepsTheGeometry) {
    DrawingSurface s(200, 100);
    s.drawWidth = 3;
    s.line(30, 10, 0, 80);
    s.addLineObject(10, 50, 190, 50, 3, Qt::black);
    s.addLineObject(10, 70, 190, 70, 6, Qt::black);
    s.circle(120, 30, 10, std::nullopt, std::nullopt, std::nullopt, 0.8);

    const QImage image = Painted(s, 2.0);
    EXPECT_EQ(image.width(), 400);
    EXPECT_EQ(image.height(), 200);
    EXPECT_EQ(image.devicePixelRatio(), 2.0);

    // Each stroke fills whole device pixels: the units 29..31, 49..51 and 67..72, twice over.
    for (int d = 50; d <= 70; ++d) {
        // Width 3 at unit 30 covers units 29 to 31, so device columns 2 * 29 = 58 up to, but not
        // including, 2 * 32 = 64. Ink of exactly 0 or 255 allows no soft edge.
        const bool in = d >= 58 && d < 64;
        EXPECT_EQ(inkAt(image, d, 60), in ? 255 : 0) << "column " << d;
    }
    for (int d = 90; d <= 110; ++d) {
        const bool in = d >= 98 && d < 104;
        EXPECT_EQ(inkAt(image, 200, d), in ? 255 : 0) << "row " << d;
    }
    for (int d = 128; d <= 152; ++d) {
        // An even pen has no middle pixel: width 6 at 70 takes three rows above, row 70 itself and
        // two below, units 67 to 72.
        const bool in = d >= 134 && d < 146;
        EXPECT_EQ(inkAt(image, 200, d), in ? 255 : 0) << "row " << d;
    }
    // The ellipse keeps its unit geometry: 10 across, 8 up.
    EXPECT_TRUE(isDark(image, 2 * 130 + 1, 2 * 30 + 1));
    // 2 * u + 1 is the device pixel that starts at the centre of unit u. The top of the ellipse is
    // at 30 - 10 * 0.8 = 22.
    EXPECT_TRUE(isDark(image, 2 * 120 + 1, 2 * 22 + 1));
    EXPECT_TRUE(isClear(image, 2 * 120 + 1, 2 * 18 + 1));
    EXPECT_TRUE(isClear(image, 2 * 120 + 1, 2 * 30 + 1));
}

TEST(SurfacePainter, PaintUsesThePaintersTransform) {
    DrawingSurface s(100, 50);
    s.drawWidth = 3;
    s.line(10, 10, 0, 30);
    QImage image(300, 150, QImage::Format_ARGB32_Premultiplied);
    // Red differs from the surface's white background, so the corner check below can tell whether
    // the background was painted there.
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.scale(3, 3);
    SurfacePainter surfacePainter;
    surfacePainter.paint(painter, s);
    painter.end();
    // Scaled by 3, the line's units 9 to 11 become device columns 27 to 35; column 31 is inside
    // them and column 40, in unit 13, is outside.
    EXPECT_TRUE(isDark(image, 31, 60));
    EXPECT_TRUE(isClear(image, 40, 60));
    // The background covers the whole surface, scaled with it.
    EXPECT_EQ(image.pixelColor(299, 149), QColor(Qt::white));
}

}  // namespace
}  // namespace hamonera
