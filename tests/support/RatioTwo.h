#pragma once

// Included by a test whose whole program runs at two device pixels per pixel, as on a screen at
// 200 %: the offscreen platform takes the factor from the environment when the application
// starts, and this sets it before main runs.

#include <cstdlib>

namespace hamonera::test {

inline const bool kRatioTwo = [] {
    setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

}  // namespace hamonera::test
