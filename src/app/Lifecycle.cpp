#include "app/Lifecycle.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QPointer>

#include "app/Platform.h"
#include "score/RhythmLegend.h"
#include "score/StaffFrame.h"
#include "sound/BackgroundBuiltMidiOutput.h"
#include "sound/NotePlayer.h"
#include "window/MelodyWindow.h"
#include "window/PictureBox.h"

namespace hamonera {

void LoadWindow(MelodyWindow& window, NotePlayer& notePlayer, StartupAlerts& alerts) {
    if (notePlayer.outputDeviceCount() == 0) {
        SayNoDevice(window, alerts);
        return;
    }
    notePlayer.openOutput();
    window.model().fillTables();
    BuildFirstScreen(window);
}

void SayNoDevice(MelodyWindow& window, StartupAlerts& alerts) {
    // A screen reader that reads the window after the message learns it from there too.
    window.setAccessibleDescription(kNoSoundDescription);
    alerts.beep();
    alerts.showMessage(kNoDeviceMessage);
}

void SayNoDeviceAfterAll(BackgroundBuiltMidiOutput& output, MelodyWindow& window,
                         StartupAlerts& alerts) {
    // Told on the output's building thread; said on the window's, unless the window is gone.
    output.whenNoneAfterAll([shown = QPointer<MelodyWindow>(&window), &alerts] {
        QCoreApplication* const app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [shown, &alerts] {
                if (shown != nullptr) {
                    SayNoDevice(*shown, alerts);
                }
            },
            Qt::QueuedConnection);
    });
}

void BuildFirstScreen(MelodyWindow& window) {
    window.controls().score->surface().drawWidth = 3;
    window.resetClicked();
    PlaceStaffFrame(window.staffLines(), window.barLines());
    DrawRhythmLegend(window.controls().legend->surface());
}

void Quit(NotePlayer& notePlayer, ProgramEnder& ender) {
    notePlayer.closeOutput();
    ender.endProgram();
}

bool QuitWhenWindowDestroyed::nativeEventFilter(const QByteArray& eventType, void* message,
                                                qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    // Only the server's own report: a copy sent by another client (its type has the high bit
    // set) says nothing about the window.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (event->response_type != XCB_DESTROY_NOTIFY) {
        return false;
    }
    // The window as it is now: one that Qt destroyed itself to make a new one is not it.
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    const WId window = window_.internalWinId();
    if (window == 0 || destroyed->window != window) {
        return false;
    }
    window_.quitClicked();
    return false;
}

}  // namespace hamonera
