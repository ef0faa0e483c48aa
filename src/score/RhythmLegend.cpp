#include "score/RhythmLegend.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

#include "model/RhythmPatterns.h"
#include "score/DrawingSurface.h"
#include "score/NotationConstants.h"
#include "score/PatternGlyphs.h"

namespace hamonera {

namespace {

// The legend's small notes: heads of radius 6 with stems 30 long on their right, and beams 19
// long, each pattern at its own place.
constexpr double kLegendHeadRadius = 6;
constexpr double kLegendStemLength = 30;
constexpr double kLegendBeamLength = 19;
// Beams and the flag are drawn with a pen of 4, everything else with a pen of 2.
constexpr GlyphPens kLegendPens{2, 4, 4};

// Where the legend draws a pattern: the y of its row and the x of each head.
struct PatternPlace {
    double y;
    std::array<double, kMaxPatternNotes> xs;
};

// By RhythmCode: the half note and the two quarters on the first row, the rest on the second.
constexpr std::array<PatternPlace, kRhythmPatternCount> kPlaces{{
    {40, {70}},
    {40, {190, 240}},
    {100, {20, 40, 70, 90}},
    {100, {140, 190, 210}},
    {100, {260, 310}},
}};

// The notes of one pattern at its place in the legend.
class LegendNotes final : public PatternGlyphs {
public:
    LegendNotes(DrawingSurface& legend, const PatternPlace& place)
        : legend_(legend), place_(place) {}

    void head(std::size_t note) override {
        legend_.circle(x(note), y(), kLegendHeadRadius, std::nullopt, std::nullopt, std::nullopt,
                       kHeadAspect);
    }
    void dot(std::size_t note) override { legend_.circle(x(note) + 10, y() + 5, 2); }
    void stem(std::size_t note) override { legend_.line(stemX(note), y(), 0, -kLegendStemLength); }
    void beam(std::size_t note) override {
        legend_.line(stemX(note), y() - kLegendStemLength, kLegendBeamLength, 0);
    }
    void flag(std::size_t note) override {
        legend_.circle(stemX(note), y() - 5, 20, QColor(0, 0, 0), 0.0, kAngle90, 2);
    }

private:
    double x(std::size_t note) const { return place_.xs[note]; }
    double y() const { return place_.y; }
    double stemX(std::size_t note) const { return x(note) + kLegendHeadRadius; }

    DrawingSurface& legend_;
    const PatternPlace& place_;
};

struct Point {
    double x, y;
};

}  // namespace

void DrawRhythmLegend(DrawingSurface& legend) {
    legend.drawWidth = kLegendPens.base;
    legend.fillStyle = FillStyle::Solid;  // the half note's heads are open, every later one filled
    for (std::size_t code = 0; code < kRhythmPatterns.size(); ++code) {
        LegendNotes notes(legend, kPlaces[code]);
        DrawRhythmPattern(legend, kRhythmPatterns[code], notes, kLegendPens);
    }

    // The arrows from each pattern to the next. They are ASCII, which the face has, and need no
    // shaping: no other font is merged into it.
    legend.fontSize = 20;
    legend.font.setStyleStrategy(
        QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
    constexpr std::array<Point, 4> kArrows{{{154, 18}, {274, 18}, {105, 75}, {225, 75}}};
    for (const Point& at : kArrows) {
        legend.currentX = at.x;
        legend.currentY = at.y;
        legend.print(QStringLiteral("=>"));
    }
}

}  // namespace hamonera
