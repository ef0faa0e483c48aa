// The window on a desktop whose fonts are set to full hinting: its captions still lay out to
// the fonts' own metrics, as wide as on any other desktop, so they fit the places designed for
// them. Hinted glyph advances would be rounded to whole pixels, one by one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <cstdlib>

#include "app/Fonts.h"
#include "support/WindowRig.h"

namespace hamonera {
namespace {

using test::WindowRig;

// Set before the application starts, when fontconfig reads its configuration.
const bool kFullHinting = [] {
    setenv("FONTCONFIG_FILE", HAMONERA_SOURCE_DIR "/tests/gui/full-hinting.conf", 1);
    return true;
}();

// The text's width in the font at ten times its size, scaled back: the font's own proportions.
double ProportionalWidth(const QString& text, QFont font) {
    font.setPointSizeF(font.pointSizeF() * 10);
    return QFontMetricsF(font).horizontalAdvance(text) / 10;
}

TEST(FullHintingDesktop, CaptionsKeepTheFontsOwnWidths) {
    ASSERT_TRUE(kFullHinting);
    InstallFontSubstitutes();
    WindowRig rig(1, false);
    for (const char* name : {"titleLabel0", "titleLabel1", "playCaption", "rhythmCaption",
                             "resetButton", "quitButton", "rhythmButton0"}) {
        SCOPED_TRACE(name);
        const QWidget* w = rig.window->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr);
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            text = label->text();
        } else {
            text = qobject_cast<const QAbstractButton*>(w)->text();
        }
        ASSERT_FALSE(text.isEmpty());
        // Unhinted advances are kept to a 64th of a pixel each.
        EXPECT_NEAR(QFontMetricsF(w->font()).horizontalAdvance(text),
                    ProportionalWidth(text, w->font()), text.size() / 64.0);
    }
}

}  // namespace
}  // namespace hamonera
