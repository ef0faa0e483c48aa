// Presses that wait in Qt's queue, as an assistive tool's presses do (each is clicked once the
// tool's call has returned), run on the window's real event loop and the real clock: a press
// already queued when a note starts runs inside that note's wait, as a click would, so a burst
// of them is over within a note or so and leaves nothing sounding. Run one note length apiece
// instead, ten thousand of them would sound on for a quarter of an hour.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <vector>

#include "app/Lifecycle.h"
#include "sound/MidiMessage.h"
#include "sound/NotePlayer.h"
#include "sound/SteadyClock.h"
#include "support/Fakes.h"
#include "support/RecordingMidiOutput.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"
#include "window/MelodyWindow.h"
#include "window/QtEventPump.h"

namespace hamonera::test {
namespace {

// The window as the program runs it: the real clock and the window's own event loop as the
// notes' pump, with a recording output.
struct RealLoopWindow {
    RealLoopWindow() {
        window.onQuit = [this] { Quit(notePlayer, ender); };
        LoadWindow(window, notePlayer, alerts);
        window.show();
        QApplication::processEvents();
        out.clear();
    }

    SteadyClock clock;
    QtEventPump pump{clock};
    RecordingMidiOutput out{clock};
    NotePlayer notePlayer{out, clock, pump};
    RecordingPictureLoader pictures;
    RecordingAlerts alerts;
    ThrowingEnder ender;
    MelodyWindow window{notePlayer, pictures, kAppFolder};
};

void PressFromAssistiveTool(QWidget* button) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

struct Burst {
    const char* what;
    int presses;
};

TEST(QueuedPresses, ABurstRunsInsideTheNotesAndEndsWithNothingSounding) {
    // Fewer presses than notes may wait inside one another, and more.
    for (const Burst burst : {Burst{"a few", 12}, Burst{"past the nesting bound", 150}}) {
        SCOPED_TRACE(burst.what);
        RealLoopWindow w;
        for (int i = 0; i < burst.presses; ++i) {
            PressFromAssistiveTool(
                w.window.controls().noteButtons[static_cast<std::size_t>(i * 11 % 28)]);
        }
        // Runs the loop until every press has sounded its note and ended it, or for long enough
        // that only presses run one note length apiece would still be going.
        QElapsedTimer running;
        running.start();
        while ((w.out.noteStartCount() < burst.presses || !w.out.soundingKeys().empty()) &&
               running.elapsed() < 60'000) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_EQ(w.out.noteStartCount(), burst.presses);
        EXPECT_TRUE(w.out.soundingKeys().empty());

        // How many notes had started before the first one ended: every press already queued
        // when the first note started runs inside its wait, up to the nesting bound, past which
        // a note is only struck.
        int startedBeforeFirstEnd = 0;
        for (std::uint32_t m : w.out.messages()) {
            const auto decoded = midi::Decode(m);
            if (decoded && midi::EndsNote(*decoded)) {
                break;
            }
            startedBeforeFirstEnd += decoded && midi::StartsNote(*decoded);
        }
        EXPECT_EQ(startedBeforeFirstEnd, std::min(burst.presses, NotePlayer::kMaxNestedNotes + 1));
    }
}

}  // namespace
}  // namespace hamonera::test
