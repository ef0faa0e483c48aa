#pragma once

// The real Qt event loop on a fake clock, for window tests that need Qt's own events.

#include <QCoreApplication>
#include <QEventLoop>

#include "sound/EventPump.h"
#include "support/FakeClock.h"

namespace hamonera::test {

// The real Qt event loop as a note's pump, on a fake clock: every pump delivers whatever Qt has
// pending (posted clicks included), then moves the clock on by one millisecond, or to the deadline
// when that is nearer. Playbacks thus run through Qt's own event delivery, without real waiting.
class QtFakeTimePump final : public EventPump {
public:
    explicit QtFakeTimePump(FakeClock& clock) : clock_(clock) {}

    void pumpEvents(std::int64_t deadlineNanoseconds) override {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const std::int64_t now = clock_.nowNanoseconds();
        clock_.set(std::max(now, std::min(deadlineNanoseconds, now + Ms(1))));
    }

private:
    FakeClock& clock_;
};

}  // namespace hamonera::test
