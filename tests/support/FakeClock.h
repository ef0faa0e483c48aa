#pragma once

// A fake clock for tests of timing: it moves only when told.

#include "sound/Clock.h"

namespace hamonera::test {

// A clock that moves only when told.
class FakeClock final : public Clock {
public:
    std::int64_t nowNanoseconds() override { return now_; }
    void set(std::int64_t ns) { now_ = ns; }
    void advance(std::int64_t ns) { now_ += ns; }
    void advanceMs(std::int64_t ms) { now_ += ms * 1'000'000; }

private:
    std::int64_t now_ = 1'000'000'000;
};

inline constexpr std::int64_t Ms(std::int64_t ms) {
    return ms * 1'000'000;
}

}  // namespace hamonera::test
