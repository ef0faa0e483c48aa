#include "score/ResetScore.h"

#include "model/MelodyModel.h"
#include "score/DrawingSurface.h"
#include "score/NotationConstants.h"
#include "score/StaffFrame.h"

namespace hamonera {

void DrawResetScore(DrawingSurface& score) {
    score.clear();
    // Seven hollow heads on G4, the second line from the bottom, the last one the whole note.
    score.fillStyle = FillStyle::Transparent;
    const double y = DegreeY(kResetDegree);
    for (int i = 0; i < kCellCount; ++i) {
        score.circle(CellX(i), y, kHeadRadius, std::nullopt, std::nullopt, std::nullopt,
                     kHeadAspect);
    }
    // The up stems of the six half notes, on the right of each head.
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        score.line(CellX(i) + kHeadRadius, y, 0, -kStemLength);
    }
    // Later heads are filled: with black from now on.
    score.fillStyle = FillStyle::Solid;
    score.fillColor = QColor(0, 0, 0);
}

}  // namespace hamonera
