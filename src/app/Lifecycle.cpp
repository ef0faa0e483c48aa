#include "app/Lifecycle.h"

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

}  // namespace hamonera
