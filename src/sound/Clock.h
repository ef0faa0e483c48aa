#pragma once

#include <cstdint>

namespace hamonera {

// A monotonic clock in nanoseconds. 64 bits of nanoseconds last for centuries, so differences of
// two readings never overflow.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowNanoseconds() = 0;
};

}  // namespace hamonera
