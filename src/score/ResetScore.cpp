#include "score/ResetScore.h"

#include "model/MelodyModel.h"
#include "score/DrawingSurface.h"
#include "score/StaffFrame.h"

namespace hamonera {

void DrawResetScore(DrawingSurface& score) {
    score.Cls();
    // Seven hollow heads on G4, the second line from the bottom, the last one the whole note.
    score.FillStyle = 1;
    for (int i = 0; i < kCellCount; ++i) {
        score.Circle(cellX(i), 114, 8, std::nullopt, std::nullopt, std::nullopt, 0.8);
    }
    // The up stems of the six half notes, on the right of each head.
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        score.Line(cellX(i) + 8, 114, 0, -56);
    }
    // Later heads are filled: with black from now on.
    score.FillStyle = 0;
    score.FillColor = QColor(0, 0, 0);
}

}  // namespace hamonera
