#pragma once

// What a text lays out to in a font: for the checks that a font which skips OpenType shaping
// shows its texts as shaping would.

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <utility>
#include <vector>

namespace hamonera::test {

// Each glyph of the text's first line and where it stands.
inline std::vector<std::pair<quint32, double>> GlyphsOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<std::pair<quint32, double>> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i) {
            glyphs.emplace_back(run.glyphIndexes()[i], run.positions()[i].x());
        }
    }
    return glyphs;
}

// The same font with OpenType shaping, whatever it asks for.
inline QFont Shaped(QFont font) {
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
    return font;
}

}  // namespace hamonera::test
