#include "window/QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "sound/Clock.h"

namespace hamonera {

QtEventPump::QtEventPump(Clock& clock) : clock_(clock) {}

void QtEventPump::pumpEvents(std::int64_t deadlineNanoseconds) {
    // Events already posted run first. A wait inside a handler that a posted event ran (a press
    // from an assistive tool is one) is a nested loop, and Qt's GLib dispatcher delivers posted
    // events there only when something new has been posted since the outer loop began its
    // round: without this, presses queued together would run one whole note apiece, after one
    // another, long after the tool has stopped pressing.
    QCoreApplication::sendPostedEvents();
    // The sleep is bounded in whole milliseconds, rounded down: the wake-up comes less than a
    // millisecond before the deadline (which the waiting code takes as the deadline reached)
    // instead of after it. Less than a millisecond before it, only what is pending runs.
    const std::int64_t sleepMs = (deadlineNanoseconds - clock_.nowNanoseconds()) / 1'000'000;
    if (sleepMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // A precise single-shot timer bounds the sleep; any window event ends it sooner. Either way
    // the loop runs everything that is ready before it returns.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(sleepMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace hamonera
