#pragma once

#include <cstddef>

namespace hamonera {

class DrawingSurface;
struct RhythmPattern;

// The glyphs of the notes of one rhythm pattern, at the places and sizes of one drawing (the
// score or the legend); each takes the index of its note in the pattern.
class PatternGlyphs {
public:
    virtual ~PatternGlyphs() = default;
    virtual void head(std::size_t note) = 0;  // in the surface's current fill style
    virtual void dot(std::size_t note) = 0;
    virtual void stem(std::size_t note) = 0;
    virtual void beam(std::size_t note) = 0;  // from this note's stem to the next one's
    virtual void flag(std::size_t note) = 0;
};

// The pen widths of a drawing: the base pen, and the wider ones of the beams and the flags.
struct GlyphPens {
    int base;
    int beam;
    int flag;
};

// Draws the notes of a pattern in the one order both drawings use: the heads, each with its dot,
// open for a pattern with hollow heads; the stems; then the beams and the flags, each with its
// pen, after which the pen is the base pen again. Leaves fillStyle Solid after hollow heads.
void DrawRhythmPattern(DrawingSurface& surface, const RhythmPattern& pattern, PatternGlyphs& glyphs,
                       const GlyphPens& pens);

}  // namespace hamonera
