/*
 * Walks a pattern's marks and calls the caller's glyphs in a fixed order, while it alone switches
 * the surface's fill style and pen between the passes. Positions and sizes stay with the
 * PatternGlyphs implementation.
 */
#include "score/PatternGlyphs.h"

#include <algorithm>
#include <span>

#include "model/RhythmPatterns.h"
#include "score/DrawingSurface.h"

namespace hamonera {

void DrawRhythmPattern(DrawingSurface& surface, const RhythmPattern& pattern, PatternGlyphs& glyphs,
                       const GlyphPens& pens) {
    // Limited to noteCount, since the unused entries of the array are not notes.
    const std::span<const NoteMark> marks(pattern.marks.data(), pattern.noteCount);

    if (pattern.hollowHeads) {
        surface.fillStyle = FillStyle::Transparent;
    }
    for (std::size_t n = 0; n < marks.size(); ++n) {
        glyphs.head(n);
        if (marks[n] == NoteMark::Dot) {
            glyphs.dot(n);
        }
    }
    for (std::size_t n = 0; n < marks.size(); ++n) {
        glyphs.stem(n);
    }
    if (pattern.hollowHeads) {
        surface.fillStyle = FillStyle::Solid;
    }

    // The pen changes only for a pattern that has the mark.
    auto drawMarks = [&](NoteMark mark, int pen, void (PatternGlyphs::*draw)(std::size_t)) {
        if (std::find(marks.begin(), marks.end(), mark) == marks.end()) {
            return;
        }
        surface.drawWidth = pen;
        for (std::size_t n = 0; n < marks.size(); ++n) {
            if (marks[n] == mark) {
                (glyphs.*draw)(n);
            }
        }
        surface.drawWidth = pens.base;
    };
    // For marks None, BeamToNext, None this draws one beam, from note 1 to note 2; the flag pass
    // then finds nothing and leaves the pen alone.
    drawMarks(NoteMark::BeamToNext, pens.beam, &PatternGlyphs::beam);
    drawMarks(NoteMark::Flag, pens.flag, &PatternGlyphs::flag);
}

}  // namespace hamonera
