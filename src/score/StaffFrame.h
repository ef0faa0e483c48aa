#pragma once

#include <cstdint>
#include <span>

namespace hamonera {

class LineObject;

// The x of the first note head of melody cell i (0..6): 130 + 150 i, plus 30 for an even cell.
constexpr int CellX(int i) {
    return 130 + 150 * i + (i % 2 == 0 ? 30 : 0);
}
// The y of a note head of degree d (0..7): 146 - 8 d, one scale step being half a staff space.
constexpr int DegreeY(int d) {
    return 146 - 8 * d;
}

// Moves the five staff lines and the five bar lines (the last two the closing double bar) to
// their places on the score.
void PlaceStaffFrame(std::span<LineObject* const> staffLines,
                     std::span<LineObject* const> barLines);

}  // namespace hamonera
