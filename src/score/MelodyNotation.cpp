#include "score/MelodyNotation.h"

#include "model/MelodyModel.h"
#include "score/DrawingSurface.h"
#include "score/NotationConstants.h"
#include "score/StaffFrame.h"

namespace hamonera {

namespace {

// Score geometry of one note, relative to its head centre (X, Y), besides NotationConstants.h.
constexpr double kLedgerHalf = 20;
constexpr double kBeamLength = 23;
constexpr double kFlagRadius = 35;
constexpr double kFlagAspect = 2;
constexpr int kBasePen = 3;
constexpr int kBeamPen = 6;
constexpr int kFlagPen = 5;
constexpr int kEighth = 25;  // the distance of two heads an eighth apart

const QColor kBlack(0, 0, 0);

// The glyphs of the notes of one cell, all at the cell's one degree.
class CellGlyphs {
public:
    CellGlyphs(DrawingSurface& score, int degree)
        : score_(score), degree_(degree), y_(DegreeY(degree)), stemsUp_(degree < 6) {}

    // A head in the current fill style, with its ledger line when it stands on C4.
    void head(double x) {
        score_.circle(x, y_, kHeadRadius, std::nullopt, std::nullopt, std::nullopt, kHeadAspect);
        if (degree_ == 0) {
            score_.line(x - kLedgerHalf, y_, 2 * kLedgerHalf, 0);
        }
    }

    // Up on the right edge of the head, or down on its left edge.
    void stem(double x) {
        if (stemsUp_) {
            score_.line(x + kHeadRadius, y_, 0, -kStemLength);
        } else {
            score_.line(x - kHeadRadius, y_, 0, kStemLength);
        }
    }

    // The beam of the pair of eighths with heads at x and x + 25, 2 units in from the stem ends.
    void beam(double x) {
        if (stemsUp_) {
            score_.line(x + 9, y_ - 54, kBeamLength, 0);
        } else {
            score_.line(x - 7, y_ + 54, kBeamLength, 0);
        }
    }

    // A quarter of an upright ellipse that leaves the free end of the stem of the head at x.
    void flag(double x) {
        if (stemsUp_) {
            score_.circle(x + 8, y_ - 17, kFlagRadius, kBlack, 0.0 / 180, kAngle90, kFlagAspect);
        } else {
            score_.circle(x - 8, y_ + 17, kFlagRadius, kBlack, kAngle180, kAngle270, kFlagAspect);
        }
    }

    void dot(double x) { score_.circle(x + 15, y_ + 2, 3); }

private:
    DrawingSurface& score_;
    int degree_;
    double y_;
    bool stemsUp_;
};

void drawCell(DrawingSurface& score, double x0, int degree, int code) {
    CellGlyphs g(score, degree);
    if (code == HalfNote) {
        score.fillStyle = FillStyle::Transparent;
        g.head(x0);
        g.stem(x0);
        score.fillStyle = FillStyle::Solid;
    } else if (code == TwoQuarters) {
        g.head(x0);
        g.head(x0 + 2 * kEighth);
        g.stem(x0);
        g.stem(x0 + 2 * kEighth);
    } else if (code == FourEighths) {
        for (int n = 0; n < 4; ++n) {
            g.head(x0 + n * kEighth);
        }
        for (int n = 0; n < 4; ++n) {
            g.stem(x0 + n * kEighth);
        }
        score.drawWidth = kBeamPen;
        g.beam(x0);
        g.beam(x0 + 2 * kEighth);
        score.drawWidth = kBasePen;
    } else if (code == QuarterTwoEighths) {
        g.head(x0);
        g.head(x0 + 2 * kEighth);
        g.head(x0 + 3 * kEighth);
        g.stem(x0);
        g.stem(x0 + 2 * kEighth);
        g.stem(x0 + 3 * kEighth);
        score.drawWidth = kBeamPen;
        g.beam(x0 + 2 * kEighth);
        score.drawWidth = kBasePen;
    } else if (code == DottedQuarterEighth) {
        g.head(x0);
        g.dot(x0);
        g.head(x0 + 3 * kEighth);
        g.stem(x0);
        g.stem(x0 + 3 * kEighth);
        score.drawWidth = kFlagPen;
        g.flag(x0 + 3 * kEighth);
        score.drawWidth = kBasePen;
    }
    // Any other code draws nothing.
}

}  // namespace

void DrawMelody(DrawingSurface& score, const MelodyModel& model) {
    score.clear();

    // The final whole note of cell 6: a hollow head with no stem.
    score.fillStyle = FillStyle::Transparent;
    const int finalDegree = model.cellDegree[6];
    CellGlyphs(score, finalDegree).head(CellX(6));
    score.fillStyle = FillStyle::Solid;

    for (int i = 0; i < kHalfBarCellCount; ++i) {
        drawCell(score, CellX(i), model.cellDegree[i], model.cellRhythm[i]);
    }
}

}  // namespace hamonera
