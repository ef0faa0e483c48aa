#include "score/StaffFrame.h"

#include <algorithm>
#include <cstddef>

#include "score/DrawingSurface.h"

namespace hamonera {

namespace {

constexpr std::size_t kStaffLineCount = 5;
constexpr std::size_t kBarLineCount = 5;

}  // namespace

void PlaceStaffFrame(std::span<LineObject* const> staffLines,
                     std::span<LineObject* const> barLines) {
    // The five staff lines, 16 apart from the top line F5 at y 66 down to the bottom line E4.
    const std::size_t staffCount = std::min(kStaffLineCount, staffLines.size());
    for (std::size_t i = 0; i < staffCount; ++i) {
        LineObject& line = *staffLines[i];
        line.setX1(100);
        line.setX2(1300);
        line.setY1(66 + 16 * static_cast<double>(i));
        line.setY2(line.y1());
    }

    // The bar lines, one unit inside the top and bottom staff lines: the ends of bars 1 to 3,
    // then the thin and the thick line of the closing double bar.
    const std::size_t barCount = std::min(kBarLineCount, barLines.size());
    for (std::size_t i = 0; i < barCount; ++i) {
        LineObject& line = *barLines[i];
        line.setY1(67);
        line.setY2(129);
        if (i <= 2) {
            line.setX1(400 + 300 * static_cast<double>(i));
            line.setX2(line.x1());
        }
        if (i == 3) {
            line.setX1(400 + 300 * static_cast<double>(i) - 10);
            line.setX2(line.x1());
        }
        if (i == 4) {
            line.setX1(1300);
            line.setX2(line.x1());
        }
    }
}

}  // namespace hamonera
