#include "score/MelodyNotation.h"

#include <cstddef>

#include "model/MelodyModel.h"
#include "model/RhythmPatterns.h"
#include "score/DrawingSurface.h"
#include "score/NotationConstants.h"
#include "score/PatternGlyphs.h"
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

// The notes of one pattern in a cell whose first head stands at x0, an eighth kEighth apart.
class CellNotes final : public PatternGlyphs {
public:
    CellNotes(CellGlyphs& glyphs, double x0, const RhythmPattern& pattern)
        : glyphs_(glyphs), x0_(x0), pattern_(pattern) {}

    void head(std::size_t note) override { glyphs_.head(x(note)); }
    void dot(std::size_t note) override { glyphs_.dot(x(note)); }
    void stem(std::size_t note) override { glyphs_.stem(x(note)); }
    void beam(std::size_t note) override { glyphs_.beam(x(note)); }
    void flag(std::size_t note) override { glyphs_.flag(x(note)); }

private:
    double x(std::size_t note) const { return x0_ + pattern_.eighthOf(note) * kEighth; }

    CellGlyphs& glyphs_;
    double x0_;
    const RhythmPattern& pattern_;
};

void drawCell(DrawingSurface& score, double x0, int degree, std::int16_t code) {
    const RhythmPattern* pattern = RhythmPatternOf(code);
    if (pattern == nullptr) {
        return;  // any other code draws nothing
    }
    CellGlyphs glyphs(score, degree);
    CellNotes notes(glyphs, x0, *pattern);
    DrawRhythmPattern(score, *pattern, notes, {kBasePen, kBeamPen, kFlagPen});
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
