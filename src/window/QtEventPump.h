#pragma once

#include "sound/EventPump.h"

namespace hamonera {

class Clock;

// The window's event loop as the pump of a note's wait: runs what is pending and, when nothing
// is, sleeps in the loop until the next event or the deadline, so a waiting note costs no
// processor time. It never wakes before the deadline to poll the clock: a thread that polls is
// the first to lose its core on a busy machine. The kernel wakes it a little after the deadline
// instead, and what follows the wait is sent as late by that much (see NotePlayer).
class QtEventPump final : public EventPump {
public:
    explicit QtEventPump(Clock& clock);
    void pumpEvents(std::int64_t deadlineNanoseconds) override;

private:
    Clock& clock_;
};

}  // namespace hamonera
