#pragma once

#include <cstdint>

namespace hamonera {

// Runs the window's pending events (clicks, repaints), each handler to its end, and returns.
// When nothing is pending it may sleep until the next event arrives, but it returns no later than
// the deadline (a reading of the clock the waiting code uses), and may return less than a
// millisecond before it; once the deadline is near or past it only runs what is pending and
// returns at once.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pumpEvents(std::int64_t deadlineNanoseconds) = 0;
};

}  // namespace hamonera
