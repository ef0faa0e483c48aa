#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <cstdint>

#include "TextShaping.h"
#include "app/Fonts.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"
#include "window/ShapeRectangle.h"
#include "window/WindowLayout.h"

namespace hamonera {
namespace {

using test::GlyphsOf;
using test::Shaped;
using test::WindowRig;

// Every control as the window is designed: place and size in pixels, caption, face colour, font.
// Places, sizes, colours and point sizes come from the layout the window is built from; the
// captions and the installed fonts they resolve to are checked as written here.
struct Control {
    QString name;
    QRect geometry;  // width and height -1 for a label as wide as its text
    const char* text;
    QColor color;  // face of a button, text of a label; invalid when not checked
    const char* family;
    double points;
};

const QColor kButtonFace;  // the system's, not checked

QRect RectOf(layout::Rect r) {
    return {r.x, r.y, r.w, r.h};
}

QRect SizedToText(layout::Point p) {
    return {p.x, p.y, -1, -1};
}

QColor ColorOf(layout::Rgb c) {
    return {c.red, c.green, c.blue};
}

std::vector<Control> DesignedControls() {
    using namespace layout;
    const double caption = kCaptionFont.points;
    std::vector<Control> controls{
        {"playButton", RectOf(kPlayButton), "", kButtonFace, nullptr, 0},
        {"playCaption", SizedToText(kPlayCaptionPlace), "再生", QColor(Qt::black), "IPAPMincho",
         kPlayCaptionFont.points},
        {"rhythmCaption", RectOf(kRhythmCaption), "リズムの変化", QColor(), "IPAPGothic", caption},
        {"legend", RectOf(kLegend), "", QColor(), nullptr, 0},
        {"resetButton", RectOf(kResetButton), "初期画面", ColorOf(kResetColor), "IPAPGothic",
         caption},
        {"quitButton", RectOf(kQuitButton), "終了", ColorOf(kQuitColor), "IPAPGothic", caption},
        {"score", RectOf(kScore), "", QColor(), nullptr, 0},
        {"noteButtonFrame", RectOf(kNoteButtonFrame), "", QColor(), nullptr, 0},
        {"titleLabel0", SizedToText(kTitlePlaces[0]), "和音にふくまれる音を使って",
         ColorOf(kTitleColor), "IPAPGothic", kTitleFont.points},
        {"titleLabel1", SizedToText(kTitlePlaces[1]), "旋律をつくりましょう。",
         ColorOf(kTitleColor), "IPAPGothic", kTitleFont.points},
    };
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        controls.push_back({QStringLiteral("rhythmButton%1").arg(i), RectOf(RhythmButtonPlace(i)),
                            "リズム", ColorOf(kRhythmColor), "IPAPGothic", caption});
    }
    for (int k = 0; k < kNoteButtonCount; ++k) {
        controls.push_back({QStringLiteral("noteButton%1").arg(k), RectOf(NoteButtonPlace(k)), "",
                            kButtonFace, nullptr, 0});
    }
    return controls;
}

class MelodyWindowLayout : public testing::Test {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
};

TEST_F(MelodyWindowLayout, EveryControlStandsWhereDesignedWithItsTextColourAndFont) {
    WindowRig rig(1, false);
    const auto controls = DesignedControls();
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name.toStdString());
        auto* w = rig.window->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), c.geometry.topLeft());
        if (c.geometry.width() > 0) {
            EXPECT_EQ(w->size(), c.geometry.size());
        }
        if (auto* b = qobject_cast<GraphicalButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
            if (c.color.isValid()) {
                EXPECT_EQ(b->faceColor(), c.color);
            }
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), QString::fromUtf8(c.text));
            if (c.color.isValid()) {
                EXPECT_EQ(l->palette().color(QPalette::WindowText), c.color);
            }
        }
        if (c.family) {
            EXPECT_EQ(QFontInfo(w->font()).family(), QString::fromUtf8(c.family));
            EXPECT_DOUBLE_EQ(w->font().pointSizeF(), c.points);
            // The font shows every character of the text itself: none is left to another
            // font, or to a box.
            const QFontMetrics metrics(w->font());
            for (const char32_t ch : QString::fromUtf8(c.text).toUcs4()) {
                EXPECT_TRUE(metrics.inFontUcs4(ch)) << "U+" << std::hex << std::uint32_t(ch);
            }
            // Whether or not the font skips shaping, the text has the glyphs and the places
            // that shaping gives it.
            const QString text = QString::fromUtf8(c.text);
            EXPECT_EQ(GlyphsOf(text, w->font()), GlyphsOf(text, Shaped(w->font())));
        }
    }
}

TEST_F(MelodyWindowLayout, WindowTitleSizeColourFocusAndIcon) {
    WindowRig rig(1, false);
    MelodyWindow& f = *rig.window;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("ハモネラ\u3000by n.Aosora"));
    EXPECT_EQ(f.geometry(), RectOf(layout::kWindow));
    EXPECT_EQ(f.palette().color(QPalette::Window), ColorOf(layout::kWindowColor));
    const auto sizes = f.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // Titles size themselves to their text and stay inside the window.
    for (const char* name : {"titleLabel0", "titleLabel1"}) {
        const auto* l = f.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_GT(l->width(), 300);
        EXPECT_LE(l->geometry().right(), layout::kWindow.w);
    }
    // Picture-only buttons have names a screen reader speaks.
    EXPECT_EQ(f.controls().playButton->accessibleName(), QStringLiteral("再生"));
    EXPECT_EQ(f.controls().noteButtons[9]->accessibleName(), QStringLiteral("ラ A4"));
    EXPECT_EQ(f.controls().noteButtons[0]->accessibleName(), QStringLiteral("ド C5"));

    f.show();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), f.controls().score);
    // Resizing moves and resizes nothing.
    const QRect before = f.controls().noteButtons[27]->geometry();
    f.resize(700, 400);
    QApplication::processEvents();
    EXPECT_EQ(f.controls().noteButtons[27]->geometry(), before);
}

TEST_F(MelodyWindowLayout, TabOrderFollowsTheDesign) {
    WindowRig rig(1, false);
    MelodyWindow& f = *rig.window;
    // Each column of note buttons is one stop, at its top button while none is chosen; the
    // chain itself holds all four in order, for the arrow keys and the mouse.
    std::vector<QWidget*> expected{f.controls().score, f.controls().resetButton,
                                   f.controls().playButton};
    for (int k = 0; k < kNoteButtonCount; k += kRowsPerCell) {
        expected.push_back(f.controls().noteButtons[k]);
        for (int row = 1; row < kRowsPerCell; ++row) {
            EXPECT_EQ(f.controls().noteButtons[k + row - 1]->nextInFocusChain(),
                      f.controls().noteButtons[k + row]);
        }
    }
    expected.push_back(f.controls().quitButton);
    expected.insert(expected.end(), f.controls().rhythmButtons.begin(),
                    f.controls().rhythmButtons.end());
    expected.push_back(f.controls().legend);
    // The next widget that can take the focus by the keyboard, after w.
    auto next = [](QWidget* w) {
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    for (std::size_t i = 1; i < expected.size(); ++i) {
        EXPECT_EQ(next(expected[i - 1]), expected[i]) << "after " << i - 1;
    }
}

TEST_F(MelodyWindowLayout, PicturesAreCentredAndCutAtTheSidesOfNarrowButtons) {
    WindowRig rig(1, false);
    MelodyWindow& f = *rig.window;
    f.show();
    QApplication::processEvents();
    // A 56 px button shows the middle of its 65 px picture; the 68 px buttons show it whole.
    for (int k : {1, 25}) {
        const QImage shot = f.controls().noteButtons[k]->grab().toImage();
        const QImage picture = f.controls().noteButtons[k]->picture();
        const int offset = (picture.width() - shot.width()) / 2;
        // Compare the centre row of the face with the picture, away from the bevel.
        int differing = 0;
        for (int x = 4; x < shot.width() - 4; ++x) {
            const int px = x + offset;
            if (px < 0 || px >= picture.width())
                continue;
            const QColor a = shot.pixelColor(x, 20), b = picture.pixelColor(px, 20);
            differing += std::abs(a.red() - b.red()) > 40 ? 1 : 0;
        }
        EXPECT_LE(differing, 2) << "button " << k;
    }
}

}  // namespace
}  // namespace hamonera
