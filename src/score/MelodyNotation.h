#pragma once

namespace hamonera {

class DrawingSurface;
struct MelodyModel;

// Clears the score and draws the whole melody: the final whole note, then each half-bar cell by
// its rhythm pattern. Leaves fillStyle Solid and drawWidth 3.
void DrawMelody(DrawingSurface& score, const MelodyModel& model);

}  // namespace hamonera
