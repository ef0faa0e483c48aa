#include "score/RhythmLegend.h"

#include <QColor>
#include <QString>
#include <array>
#include <initializer_list>
#include <optional>

#include "score/DrawingSurface.h"
#include "score/NotationConstants.h"

namespace hamonera {

namespace {

// The legend's small notes: heads of radius 6 with stems 30 long on their right, and beams 19
// long drawn with a wider pen.
void head(DrawingSurface& legend, double x, double y) {
    legend.circle(x, y, 6, std::nullopt, std::nullopt, std::nullopt, kHeadAspect);
}

void stem(DrawingSurface& legend, double x, double y) {
    legend.line(x, y, 0, -30);
}

// Notes with their heads at each x on the row y: first the heads, then the stems.
void notes(DrawingSurface& legend, std::initializer_list<double> xs, double y) {
    for (double x : xs) {
        head(legend, x, y);
    }
    for (double x : xs) {
        stem(legend, x + 6, y);
    }
}

// Beams (or a flag) are drawn with a pen of 4, everything else with a pen of 2.
template <class Draw>
void widePen(DrawingSurface& legend, Draw draw) {
    legend.drawWidth = 4;
    draw();
    legend.drawWidth = 2;
}

void beams(DrawingSurface& legend, std::initializer_list<double> xs) {
    widePen(legend, [&] {
        for (double x : xs) {
            legend.line(x, 70, 19, 0);
        }
    });
}

struct Point {
    double x, y;
};

}  // namespace

void DrawRhythmLegend(DrawingSurface& legend) {
    legend.drawWidth = 2;
    legend.fillStyle = FillStyle::Transparent;

    // First row. The half note, hollow.
    notes(legend, {70}, 40);

    // Every later head and the dot are filled.
    legend.fillStyle = FillStyle::Solid;

    // Two quarters.
    notes(legend, {190, 240}, 40);

    // Second row. Four eighths, beamed in pairs.
    notes(legend, {20, 40, 70, 90}, 100);
    beams(legend, {26, 76});

    // A quarter and two beamed eighths.
    notes(legend, {140, 190, 210}, 100);
    beams(legend, {196});

    // A dotted quarter and an eighth with its flag.
    head(legend, 260, 100);
    legend.circle(270, 105, 2);
    head(legend, 310, 100);
    stem(legend, 266, 100);
    stem(legend, 316, 100);
    widePen(legend, [&] { legend.circle(316, 95, 20, QColor(0, 0, 0), 0.0, kAngle90, 2); });

    // The arrows from each pattern to the next.
    legend.fontSize = 20;
    constexpr std::array<Point, 4> kArrows{{{154, 18}, {274, 18}, {105, 75}, {225, 75}}};
    for (const Point& at : kArrows) {
        legend.currentX = at.x;
        legend.currentY = at.y;
        legend.print(QStringLiteral("=>"));
    }
}

}  // namespace hamonera
