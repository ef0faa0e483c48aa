#include "window/QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "sound/Clock.h"

namespace hamonera {

QtEventPump::QtEventPump(Clock& clock) : clock_(clock) {}

void QtEventPump::pumpEvents(std::int64_t deadlineNanoseconds) {
    const std::int64_t sleepFor = deadlineNanoseconds - clock_.nowNanoseconds();
    if (sleepFor <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // A precise single-shot timer, in whole milliseconds rounded up, bounds the sleep; any
    // window event ends it sooner. Either way the loop runs everything that is ready before it
    // returns.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>((sleepFor + 999'999) / 1'000'000));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace hamonera
