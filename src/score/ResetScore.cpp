#include "score/ResetScore.h"

#include "model/MelodyModel.h"
#include "score/DrawingSurface.h"
#include "score/StaffFrame.h"

namespace hamonera {

void DrawResetScore(DrawingSurface& score) {
    score.clear();
    // Seven hollow heads on G4, the second line from the bottom, the last one the whole note.
    score.fillStyle = FillStyle::Transparent;
    for (int i = 0; i < kCellCount; ++i) {
        score.circle(CellX(i), 114, 8, std::nullopt, std::nullopt, std::nullopt, 0.8);
    }
    // The up stems of the six half notes, on the right of each head.
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        score.line(CellX(i) + 8, 114, 0, -56);
    }
    // Later heads are filled: with black from now on.
    score.fillStyle = FillStyle::Solid;
    score.fillColor = QColor(0, 0, 0);
}

}  // namespace hamonera
