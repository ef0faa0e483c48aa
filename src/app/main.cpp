// Hamonera: make a four-bar melody from the tones of the chords, see it on the staff, hear it.
#include <QApplication>
#include <memory>

#include "app/FontWarmUp.h"
#include "app/Fonts.h"
#include "app/Lifecycle.h"
#include "app/Platform.h"
#include "sound/BackgroundBuiltMidiOutput.h"
#include "sound/Clock.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/NotePlayer.h"
#include "window/MelodyWindow.h"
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
    // LoadWindow, waits for it.
    hamonera::BackgroundBuiltMidiOutput output(
        [] { return std::make_unique<hamonera::DefaultMidiOutput>(); });

    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::NotePlayer notePlayer(output, clock, pump);
    hamonera::FilePictureLoader pictures;
    hamonera::QtStartupAlerts alerts;
    hamonera::ProcessEnder ender;

    hamonera::MelodyWindow form(notePlayer, pictures, QApplication::applicationDirPath());
    form.onQuit = [&] { hamonera::Quit(notePlayer, ender); };
    hamonera::QuitWhenWindowDestroyed destroyedWatch(form);
    app.installNativeEventFilter(&destroyedWatch);
    hamonera::LoadWindow(form, notePlayer, alerts);
    // On a screen smaller than the window, the whole design is shown smaller.
    (new hamonera::ScreenFit(form))->followScreen();
    form.show();
    form.score->setFocus();
    return QApplication::exec();
}
