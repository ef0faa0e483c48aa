#pragma once

namespace hamonera::test {

// The centres of the controls the tests press, in client coordinates.
struct Point {
    int x;
    int y;
};
inline constexpr Point kPlayButton{696 + 50, 56 + 40};
inline constexpr Point kQuitButton{1256 + 40, 16 + 28};
// Note button k of the grid: cell k / 4, row k % 4.
Point NoteButton(int k);

}  // namespace hamonera::test
