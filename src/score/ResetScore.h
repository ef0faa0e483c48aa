#pragma once

namespace hamonera {

class DrawingSurface;

// The score of the initial melody, drawn without reading a model: seven hollow heads on G4 and the
// six up stems of the half notes. Leaves fillStyle Solid and sets fillColor black.
void DrawResetScore(DrawingSurface& score);

}  // namespace hamonera
