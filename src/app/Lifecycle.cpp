#include "app/Lifecycle.h"

#include <xcb/xcb.h>

#include "app/Platform.h"
#include "score/RhythmLegend.h"
#include "score/StaffFrame.h"
#include "sound/Module1.h"
#include "window/Form1.h"
#include "window/PictureBox.h"

namespace hamonera {

void Form_Load(Form1& form, Module1& module1, StartupAlerts& alerts) {
    if (module1.OutputDeviceCount() == 0) {
        // A screen reader that reads the window after the message learns it from there too.
        form.setAccessibleDescription(kNoSoundDescription);
        alerts.Beep();
        alerts.ShowMessage(kNoDeviceMessage);
        return;
    }
    module1.OpenOutput();
    form.model.FillTables();
    BuildFirstScreen(form);
}

void BuildFirstScreen(Form1& form) {
    form.Picture1->surface().DrawWidth = 3;
    form.Command1_Click();
    PlaceStaffFrame(form.Line1, form.Line2);
    DrawRhythmLegend(form.Picture2->surface());
}

void Quit(Module1& module1, ProgramEnder& ender) {
    module1.CloseOutput();
    ender.EndProgram();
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
    const WId window = form_.internalWinId();
    if (window == 0 || destroyed->window != window) {
        return false;
    }
    form_.Command5_Click();
    return false;
}

}  // namespace hamonera
