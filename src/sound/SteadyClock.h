#pragma once

#include <cstdint>

#include "sound/Clock.h"

namespace hamonera {

// The system's monotonic clock.
class SteadyClock final : public Clock {
public:
    std::int64_t nowNanoseconds() override;
};

}  // namespace hamonera
