#pragma once

// Where the tests that click the running program press its controls, taken from the window's own
// layout: a control moved there is pressed at its new place.

#include "window/WindowLayout.h"

namespace hamonera::test {

using Point = layout::Point;

// The centre of a control, in client coordinates.
constexpr Point CentreOf(layout::Rect r) {
    return {r.x + r.w / 2, r.y + r.h / 2};
}

inline constexpr Point kPlayButton = CentreOf(layout::kPlayButton);
inline constexpr Point kQuitButton = CentreOf(layout::kQuitButton);
inline constexpr Point kResetButton = CentreOf(layout::kResetButton);

// Note button k of the grid: cell k / 4, row k % 4.
constexpr Point NoteButton(int k) {
    return CentreOf(layout::NoteButtonPlace(k));
}

}  // namespace hamonera::test
