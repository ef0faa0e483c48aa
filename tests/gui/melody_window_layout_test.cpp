#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>

#include "app/Fonts.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"
#include "window/ShapeRectangle.h"

namespace hamonera {
namespace {

using test::WindowRig;

// Every control as the window is designed: place and size in pixels, caption, face colour, font.
struct Control {
    const char* name;
    QRect geometry;
    const char* text;
    QColor color;  // face of a button, text of a label; invalid when not checked
    const char* family;
    double points;
};

const QColor kButtonFace;  // the system's, not checked

std::vector<Control> DesignedControls() {
    std::vector<Control> controls{
        {"playButton", {696, 56, 100, 80}, "", kButtonFace, nullptr, 0},
        {"playCaption", {808, 112, -1, -1}, "再生", QColor(Qt::black), "IPAPMincho", 20.25},
        {"rhythmCaption", {1088, 80, 161, 17}, "リズムの変化", QColor(), "IPAPGothic", 12},
        {"legend", {992, 104, 337, 113}, "", QColor(), nullptr, 0},
        {"resetButton", {1152, 16, 81, 41}, "初期画面", QColor(255, 255, 192), "IPAPGothic", 12},
        {"quitButton", {1256, 16, 81, 57}, "終了", QColor(255, 192, 255), "IPAPGothic", 12},
        {"score", {16, 232, 1325, 198}, "", QColor(), nullptr, 0},
        {"noteButtonFrame", {16, 456, 1321, 233}, "", QColor(), nullptr, 0},
        {"titleLabel0",
         {24, 16, -1, -1},
         "和音にふくまれる音を使って",
         QColor(0, 0, 255),
         "IPAPGothic",
         36},
        {"titleLabel1",
         {88, 72, -1, -1},
         "旋律をつくりましょう。",
         QColor(0, 0, 255),
         "IPAPGothic",
         36},
    };
    const int rhythmX[] = {152, 272, 456, 576, 752, 872};
    for (int i = 0; i < 6; ++i) {
        controls.push_back({nullptr,
                            {rhythmX[i], 192, 73, 25},
                            "リズム",
                            QColor(255, 224, 192),
                            "IPAPGothic",
                            12});
    }
    // Note buttons by cell: x, width and the four rows' y.
    struct Column {
        int x, w, y[4];
    };
    const Column columns[] = {{168, 56, {472, 536, 576, 616}}, {288, 56, {472, 536, 576, 616}},
                              {464, 56, {472, 512, 552, 616}}, {584, 56, {472, 512, 552, 616}},
                              {768, 56, {472, 536, 576, 616}}, {888, 56, {488, 536, 560, 600}},
                              {1064, 68, {472, 536, 576, 616}}};
    for (int k = 0; k < 28; ++k) {
        const Column& c = columns[k / 4];
        const int x = k == 21 ? 944 : c.x;
        controls.push_back({nullptr, {x, c.y[k % 4], c.w, 41}, "", kButtonFace, nullptr, 0});
    }
    return controls;
}

QString NameOf(const Control& c, int index) {
    if (c.name)
        return QString::fromUtf8(c.name);
    return index < 16 ? QStringLiteral("rhythmButton%1").arg(index - 10)
                      : QStringLiteral("noteButton%1").arg(index - 16);
}

class MelodyWindowLayout : public testing::Test {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
};

TEST_F(MelodyWindowLayout, EveryControlStandsWhereDesignedWithItsTextColourAndFont) {
    WindowRig rig(1, false);
    const auto controls = DesignedControls();
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        const Control& c = controls[i];
        const QString name = NameOf(c, i);
        SCOPED_TRACE(name.toStdString());
        auto* w = rig.window->findChild<QWidget*>(name);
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
        }
    }
}

TEST_F(MelodyWindowLayout, WindowTitleSizeColourFocusAndIcon) {
    WindowRig rig(1, false);
    MelodyWindow& f = *rig.window;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("ハモネラ\u3000by n.Aosora"));
    EXPECT_EQ(f.geometry(), QRect(8, 31, 1351, 694));
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(192, 255, 255));
    const auto sizes = f.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // Titles size themselves to their text and stay inside the window.
    for (const char* name : {"titleLabel0", "titleLabel1"}) {
        const auto* l = f.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_GT(l->width(), 300);
        EXPECT_LE(l->geometry().right(), 1351);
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
