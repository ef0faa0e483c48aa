// Hamonera: make a four-bar melody from the tones of the chords, see it on the staff, hear it.
#include <QApplication>
#include <memory>

#include "app/FontWarmUp.h"
#include "app/Fonts.h"
#include "app/Lifecycle.h"
#include "app/Platform.h"
#include "sound/Clock.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/Module1.h"
#include "sound/StartingMidiOutput.h"
#include "window/Form1.h"
#include "window/PictureBox.h"
#include "window/PictureLoader.h"
#include "window/QtEventPump.h"
#include "window/ScreenFit.h"

int main(int argc, char** argv) {
    hamonera::FontWarmUp fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hamonera"));
    QApplication::setApplicationDisplayName(QStringLiteral("ハモネラ"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.hamonera.Hamonera"));
    hamonera::InstallFontSubstitutes();
    fonts.finish();

    // The synthesizer starts while the window is built; the first use of the output, in
    // Form_Load, waits for it.
    hamonera::StartingMidiOutput output(
        [] { return std::make_unique<hamonera::DefaultMidiOutput>(); });

    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::Module1 module1(output, clock, pump);
    hamonera::FilePictureLoader pictures;
    hamonera::QtStartupAlerts alerts;
    hamonera::ProcessEnder ender;

    hamonera::Form1 form(module1, pictures, QApplication::applicationDirPath());
    form.onQuit = [&] { hamonera::Quit(module1, ender); };
    hamonera::QuitWhenWindowDestroyed destroyedWatch(form);
    app.installNativeEventFilter(&destroyedWatch);
    hamonera::Form_Load(form, module1, alerts);
    // On a screen smaller than the window, the whole design is shown smaller.
    (new hamonera::ScreenFit(form))->followScreen();
    form.show();
    form.Picture1->setFocus();
    return QApplication::exec();
}
