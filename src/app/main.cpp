// Hamonera: make a four-bar melody from the tones of the chords, see it on the staff, hear it.
#include <langinfo.h>

#include <QAccessible>
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/FontWarmUp.h"
#include "app/Fonts.h"
#include "app/Lifecycle.h"
#include "app/Platform.h"
#include "app/SoundModule.h"
#include "sound/BackgroundBuiltMidiOutput.h"
#include "sound/NotePlayer.h"
#include "sound/SteadyClock.h"
#include "window/DesignPictures.h"
#include "window/FilePictureLoader.h"
#include "window/MelodyWindow.h"
#include "window/PictureBox.h"
#include "window/QtEventPump.h"
#include "window/ScreenFit.h"

namespace {

// Xlib writes the window's title into WM_NAME in the encoding of the C library's locale, and Qt
// 6.4 keeps the locale it is started in. Started with no locale or the POSIX one, which are
// ASCII, the Japanese title would reach the window system garbled. Such a start takes the UTF-8
// variant of the C locale for its character type, before Qt reads the locale.
void UseUtf8CharacterType() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        return;
    }
    const char* all = std::getenv("LC_ALL");
    setenv(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
}

}  // namespace

int main(int argc, char** argv) {
    UseUtf8CharacterType();
    hamonera::FontWarmUp fonts;
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window title on X11 and Wayland.
    QApplication::setApplicationName(QStringLiteral("hamonera"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.hamonera.Hamonera"));
    hamonera::InstallFontSubstitutes();
    fonts.finish();
    // Started before the window is made: the picture reader's plugin, which the first screen
    // and the decoding thread need; the thread that decodes the built-in pictures while the
    // controls are made; and the accessibility bridge, whose bus connection has a thread of its
    // own and which would otherwise start at the first control's text. All of it is done before
    // the output's thread loads its module (once the window is shown): while one thread loads a
    // library, no other can load one or start a thread.
    hamonera::LoadDesignPictureReaders();
    hamonera::MelodyWindow::DecodePicturesAhead();
    QAccessible::isActive();

    // The MIDI output is built on its own thread. Where nothing could sound it counts nothing
    // at once, and the window says so before it is shown; otherwise it counts the built-in
    // synthesizer, which is all that LoadWindow waits for, and holds the rest until the window
    // is shown, so as not to slow the window's making: its module and the libraries it links,
    // the sound server's connection, the synth and its soundfont. The first note waits for
    // them. Where the output then counts nothing after all (no server answers, the soundfont
    // fails to load, and nothing else can play), the message that there is no output comes
    // once the window is up.
    hamonera::BackgroundBuiltMidiOutput output(
        &hamonera::LoadDefaultMidiOutput, hamonera::BackgroundBuiltMidiOutput::AfterCount::Hold);

    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::NotePlayer notePlayer(output, clock, pump);
    hamonera::FilePictureLoader pictures;
    hamonera::QtStartupAlerts alerts;
    hamonera::ProcessEnder ender;

    hamonera::MelodyWindow window(notePlayer, pictures, QApplication::applicationDirPath());
    window.onQuit = [&] { hamonera::Quit(notePlayer, ender); };
    hamonera::QuitWhenWindowDestroyed destroyedWatch(window);
    app.installNativeEventFilter(&destroyedWatch);
    hamonera::LoadWindow(window, notePlayer, alerts);
    hamonera::SayNoDeviceAfterAll(output, window, alerts);
    // On a screen smaller than the window, the whole design is shown smaller.
    (new hamonera::ScreenFit(window))->followScreen();
    window.show();
    output.finishBuilding();
    window.controls().score->setFocus();
    return QApplication::exec();
}
