// The score and the legend on a screen of two device pixels per pixel, as the window paints
// them: every line, curve and glyph drawn at the device's resolution, not a copy of the drawing
// at one pixel per pixel blown up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdlib>

#include "app/Fonts.h"
#include "support/RatioTwo.h"
#include "support/WindowRig.h"
#include "window/PictureBox.h"

namespace hamonera {
namespace {

using test::WindowRig;

// The inside of a picture box (without its frame) as painted on the screen, in device pixels.
QImage OnScreen(PictureBox& box) {
    const QImage grabbed = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = grabbed.devicePixelRatio();
    const QRect inside = box.contentsRect();
    return grabbed.copy(QRect(inside.topLeft() * ratio, inside.size() * ratio));
}

// The inside of the same box painted at one device pixel per pixel.
QImage AtRatioOne(PictureBox& box) {
    QImage image(box.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    box.render(&image);
    return image.copy(box.contentsRect());
}

int Grey(QRgb c) {
    return qGray(c);
}

// How many device pixels differ by more than a quarter of black from the ratio-1 drawing
// doubled pixel for pixel, inside a rectangle given in pixels.
int DifferFromDoubled(const QImage& sharp, const QImage& single, const QRect& area) {
    const QImage doubled =
        single.scaled(single.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int differ = 0;
    for (int y = 2 * area.top(); y <= 2 * area.bottom() + 1; ++y) {
        for (int x = 2 * area.left(); x <= 2 * area.right() + 1; ++x) {
            if (std::abs(Grey(sharp.pixel(x, y)) - Grey(doubled.pixel(x, y))) > 64) {
                ++differ;
            }
        }
    }
    return differ;
}

class DevicePixels : public testing::Test {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
    void SetUp() override {
        rig_.window->onQuit = [] {};
        MelodyModel& model = rig_.window->model();
        for (int c = 0; c < kHalfBarCellCount; ++c) {
            model.cellRhythm[c] = static_cast<std::int16_t>(c % 5);
            model.cellDegree[c] = static_cast<std::int16_t>((3 * c) % kDegreeCount);
        }
        rig_.window->redrawScore();
        rig_.window->show();
        QApplication::processEvents();
    }
    WindowRig rig_;
};

TEST_F(DevicePixels, TheWindowIsAtTwoDevicePixelsPerPixel) {
    EXPECT_EQ(rig_.window->devicePixelRatio(), 2.0);
    const QImage score = OnScreen(*rig_.window->controls().score);
    const QImage single = AtRatioOne(*rig_.window->controls().score);
    EXPECT_EQ(score.size(), single.size() * 2);
}

TEST_F(DevicePixels, AStaffLineIsSharpAtDeviceRows) {
    PictureBox& box = *rig_.window->controls().score;
    const QImage sharp = OnScreen(box);
    const QImage single = AtRatioOne(box);
    // Along the staff, away from the notes and bar lines: each of the five lines, 3 pixels wide,
    // is three dark rows at ratio 1, and six dark device rows with clear rows just above and
    // below at ratio 2: no blur on either side.
    const auto onLine = [](int y) { return y >= 65 && y <= 131 && (y - 65) % 16 <= 2; };
    int columns = 0;
    for (int x = 130; x < 1290; x += 7) {
        bool onlyStaff = true;
        for (int y = 40; y < 160 && onlyStaff; ++y) {
            onlyStaff = onLine(y) ? Grey(single.pixel(x, y)) < 64 : Grey(single.pixel(x, y)) > 192;
        }
        if (!onlyStaff) {
            continue;
        }
        ++columns;
        for (int y = 66; y <= 130; y += 16) {
            SCOPED_TRACE(testing::Message() << "x " << x << " line at " << y);
            for (int row = 2 * (y - 1); row <= 2 * (y + 1) + 1; ++row) {
                EXPECT_LT(Grey(sharp.pixel(2 * x, row)), 64) << "row " << row;
            }
            EXPECT_GT(Grey(sharp.pixel(2 * x, 2 * (y - 1) - 1)), 192);
            EXPECT_GT(Grey(sharp.pixel(2 * x, 2 * (y + 1) + 2)), 192);
        }
    }
    EXPECT_GT(columns, 20);
}

// Where a drawing is only a doubled copy, every device pixel is its pixel's twin; drawn at the
// device's resolution, the edges of curves and glyphs fall between them.
struct Region {
    const char* what;
    bool legend;
    QRect area;  // in pixels of the box's inside
};

class SharpEdges : public DevicePixels, public testing::WithParamInterface<Region> {};

TEST_P(SharpEdges, AreDrawnAtDevicePixelsNotDoubled) {
    const Region& r = GetParam();
    PictureBox& box = r.legend ? *rig_.window->controls().legend : *rig_.window->controls().score;
    const QImage sharp = OnScreen(box);
    const QImage single = AtRatioOne(box);
    EXPECT_GT(DifferFromDoubled(sharp, single, r.area), 40);
}

INSTANTIATE_TEST_SUITE_P(Drawings, SharpEdges,
                         testing::Values(Region{"clef", false, {10, 30, 60, 130}},
                                         Region{"time_signature", false, {80, 60, 40, 75}},
                                         Region{"notes", false, {140, 20, 1140, 160}},
                                         Region{"legend", true, {0, 0, 333, 109}}),
                         [](const testing::TestParamInfo<Region>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
}  // namespace hamonera
