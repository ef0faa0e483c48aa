#pragma once

#include "sound/EventPump.h"

namespace hamonera {

class Clock;

// The window's event loop as the pump of a note's wait: runs what is pending and, when nothing
// is, sleeps in the loop until the next event or shortly before the deadline, so a waiting note
// costs no processor time. The last stretch before the deadline is left to the caller's checks,
// since the kernel wakes a sleeping poll slightly late.
class QtEventPump final : public EventPump {
public:
    explicit QtEventPump(Clock& clock);
    void pumpEvents(std::int64_t deadlineNanoseconds) override;

    // How far before the deadline sleeping stops.
    static constexpr std::int64_t kWakeEarlyNanoseconds = 1'500'000;

private:
    Clock& clock_;
};

}  // namespace hamonera
