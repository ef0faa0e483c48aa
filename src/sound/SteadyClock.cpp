/*
 * Counts nanoseconds from the steady clock's own arbitrary start, so only differences between
 * readings mean anything.
 */
#include "sound/SteadyClock.h"

#include <chrono>

namespace hamonera {

std::int64_t SteadyClock::nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace hamonera
