#pragma once

#include "sound/EventPump.h"

namespace hamonera {

class Clock;

// The window's event loop as the pump of a note's wait: runs what is pending and, when nothing
// is, sleeps in the loop until the next event or the deadline, so a waiting note costs no
// processor time. It never polls the clock: a thread that polls is the first to lose its core on
// a busy machine. Its sleep is counted in whole milliseconds, so it wakes up to a millisecond
// before or after the deadline, and what follows the wait is sent as late (or as early) by that
// much (see NotePlayer).
class QtEventPump final : public EventPump {
public:
    explicit QtEventPump(Clock& clock);
    void pumpEvents(std::int64_t deadlineNanoseconds) override;

private:
    Clock& clock_;
};

}  // namespace hamonera
