#pragma once

// A scripted event loop on a fake clock: clicks at chosen times, run inside the notes' waits.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

#include "sound/EventPump.h"
#include "support/FakeClock.h"

namespace hamonera::test {

// Stands for the window's event loop on a fake clock. Clicks are scheduled at clock times; each
// pump runs the clicks that are due (each one may nest waits of its own), then moves the clock on
// to the next scheduled click or to the deadline, whichever comes first, as a sleeping event loop
// would.
class ScriptedPump final : public EventPump {
public:
    explicit ScriptedPump(FakeClock& clock) : clock_(clock) {}

    void at(std::int64_t timeNs, std::function<void()> click) {
        scheduled_.emplace(timeNs, std::move(click));
    }
    // Schedules a click this many milliseconds after the clock's time now.
    void afterMs(std::int64_t ms, std::function<void()> click) {
        at(clock_.nowNanoseconds() + Ms(ms), std::move(click));
    }

    void pumpEvents(std::int64_t deadlineNanoseconds) override {
        ++calls_;
        while (!scheduled_.empty() && scheduled_.begin()->first <= clock_.nowNanoseconds()) {
            auto click = std::move(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
            click();
        }
        std::int64_t next = deadlineNanoseconds;
        if (!scheduled_.empty() && scheduled_.begin()->first < next) {
            next = scheduled_.begin()->first;
        }
        if (next > clock_.nowNanoseconds()) {
            // Asked for a sleep shorter than it wakes early by, it returns at once, as the
            // window's event loop does less than a millisecond before its deadline.
            const std::int64_t wake = next == deadlineNanoseconds ? next + wakeLate_ : next;
            clock_.set(std::max(wake, clock_.nowNanoseconds()));
        }
    }

    // From now on, a pump that sleeps until its deadline wakes up this much after it, as a thread
    // on a busy machine does, or before it, for a negative value (less than a millisecond), as
    // an event loop that sleeps in whole milliseconds rounded down does.
    void wakeLateBy(std::int64_t ns) { wakeLate_ = ns; }

    int calls() const { return calls_; }
    bool idle() const { return scheduled_.empty(); }

private:
    FakeClock& clock_;
    std::multimap<std::int64_t, std::function<void()>> scheduled_;
    int calls_ = 0;
    std::int64_t wakeLate_ = 0;
};

}  // namespace hamonera::test
