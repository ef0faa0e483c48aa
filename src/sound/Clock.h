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

// The system's monotonic clock.
class SteadyClock final : public Clock {
public:
    std::int64_t nowNanoseconds() override;
};

}  // namespace hamonera
