#pragma once

namespace hamonera {

// The score's notes, relative to a head's centre: an ellipse kHeadRadius wide and kHeadAspect as
// high, with a stem kStemLength long from its right or left edge.
inline constexpr double kHeadRadius = 8;
inline constexpr double kHeadAspect = 0.8;  // the legend's smaller heads have it too
inline constexpr double kStemLength = 56;

// The quarter arcs of the flags: 90, 180 and 270 degrees in radians with pi as 3.14.
inline constexpr double kAngle90 = 282.6 / 180;
inline constexpr double kAngle180 = 565.2 / 180;
inline constexpr double kAngle270 = 847.8 / 180;

}  // namespace hamonera
