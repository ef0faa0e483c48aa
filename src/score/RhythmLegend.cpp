#include "score/RhythmLegend.h"

#include <QColor>
#include <QString>
#include <array>
#include <optional>

#include "score/DrawingSurface.h"

namespace hamonera {

namespace {

// The legend's small notes: heads of radius 6, stems 30 long, beams 19 long.
void head(DrawingSurface& legend, double x, double y) {
    legend.circle(x, y, 6, std::nullopt, std::nullopt, std::nullopt, 0.8);
}

void stem(DrawingSurface& legend, double x, double y) {
    legend.line(x, y, 0, -30);
}

void beam(DrawingSurface& legend, double x, double y) {
    legend.line(x, y, 19, 0);
}

struct Point {
    double x, y;
};

}  // namespace

void DrawRhythmLegend(DrawingSurface& legend) {
    legend.drawWidth = 2;
    legend.fillStyle = FillStyle::Transparent;

    // First row. The half note, hollow.
    head(legend, 70, 40);
    stem(legend, 76, 40);

    // Every later head and the dot are filled.
    legend.fillStyle = FillStyle::Solid;

    // Two quarters.
    head(legend, 190, 40);
    head(legend, 240, 40);
    stem(legend, 196, 40);
    stem(legend, 246, 40);

    // Second row. Four eighths, beamed in pairs.
    head(legend, 20, 100);
    head(legend, 40, 100);
    head(legend, 70, 100);
    head(legend, 90, 100);
    stem(legend, 26, 100);
    stem(legend, 46, 100);
    stem(legend, 76, 100);
    stem(legend, 96, 100);
    legend.drawWidth = 4;
    beam(legend, 26, 70);
    beam(legend, 76, 70);
    legend.drawWidth = 2;

    // A quarter and two beamed eighths.
    head(legend, 140, 100);
    head(legend, 190, 100);
    head(legend, 210, 100);
    stem(legend, 146, 100);
    stem(legend, 196, 100);
    stem(legend, 216, 100);
    legend.drawWidth = 4;
    beam(legend, 196, 70);
    legend.drawWidth = 2;

    // A dotted quarter and an eighth with its flag.
    head(legend, 260, 100);
    legend.circle(270, 105, 2);
    head(legend, 310, 100);
    stem(legend, 266, 100);
    stem(legend, 316, 100);
    legend.drawWidth = 4;
    legend.circle(316, 95, 20, QColor(0, 0, 0), 0.0, 282.6 / 180, 2);
    legend.drawWidth = 2;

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
