#pragma once

namespace hamonera {

class DrawingSurface;

// The five rhythm patterns as small notes, in the order a rhythm button steps through them,
// with arrows between them.
void DrawRhythmLegend(DrawingSurface& legend);

}  // namespace hamonera
