// Thousands of play clicks, queued as input from the window system and delivered by Qt's event
// loop as fast as it takes them: playbacks nest only to the fixed depth, the stack stays small,
// and every playback ends.
#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QCoreApplication>
#include <QWindow>

#include "support/QtFakeTimePump.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"

namespace hamonera {
namespace {

// Queues a left click on the widget's centre, as the window system would deliver it.
void QueueClick(QWidget* window, QWidget* target) {
    QWindow* handle = window->windowHandle();
    const QPointF local = target->mapTo(window, QPointF(target->rect().center()));
    const QPointF global = window->mapToGlobal(local);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        handle, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        handle, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

TEST(DeepNesting, FiveThousandPlayClicksStayBoundedAndEnd) {
    test::FakeClock clock;
    test::QtFakeTimePump pump(clock);
    RecordingMidiOutput out(clock);
    NotePlayer notePlayer(out, clock, pump);
    test::RecordingPictureLoader pictures;
    test::RecordingAlerts alerts;
    MelodyWindow window(notePlayer, pictures, QStringLiteral("/opt/hamonera"));
    window.onQuit = [] {};
    LoadWindow(window, notePlayer, alerts);
    window.show();
    QCoreApplication::processEvents();
    out.clear();

    int deepest = 0;
    int clicks = 0;
    QObject::connect(window.controls().playButton, &QPushButton::clicked, &window, [&] {
        ++clicks;
        deepest = std::max(deepest, window.playbackDepth());
    });
    for (int i = 0; i < 5000; ++i) {
        QueueClick(&window, window.controls().playButton);
    }
    QueueClick(&window,
               window.controls().noteButtons[9]);  // a note click at the deepest level still works
    const std::int64_t start = clock.nowNanoseconds();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (window.playbackDepth() > 0 || clicks < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    EXPECT_EQ(clicks, 5000);
    EXPECT_EQ(deepest, MelodyWindow::kMaxPlaybackDepth);
    EXPECT_EQ(window.model().cellDegree[2], 5);
    // Four whole playbacks and the preview, every note ended, in the time they take themselves.
    EXPECT_EQ(out.messages().size(), 4u * 14u + 2u);
    EXPECT_TRUE(out.soundingKeys().empty());
    EXPECT_LE(clock.nowNanoseconds() - start, test::Ms(4 * 6400 + 100 + 50));
}

}  // namespace
}  // namespace hamonera
