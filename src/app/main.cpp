// Hamonera: make a four-bar melody from the tones of the chords, see it on the staff, hear it.
#include <QApplication>

#include "app/Fonts.h"
#include "app/Lifecycle.h"
#include "app/Platform.h"
#include "sound/Clock.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/Module1.h"
#include "window/Form1.h"
#include "window/PictureBox.h"
#include "window/PictureLoader.h"
#include "window/QtEventPump.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hamonera"));
    QApplication::setApplicationDisplayName(QStringLiteral("ハモネラ"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.hamonera.Hamonera"));
    hamonera::InstallFontSubstitutes();

    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::DefaultMidiOutput output;
    hamonera::Module1 module1(output, clock, pump);
    hamonera::FilePictureLoader pictures;
    hamonera::QtStartupAlerts alerts;
    hamonera::ProcessEnder ender;

    hamonera::Form1 form(module1, pictures, QApplication::applicationDirPath());
    form.onQuit = [&] { hamonera::Quit(module1, ender); };
    hamonera::Form_Load(form, module1, alerts);
    form.show();
    form.Picture1->setFocus();
    return QApplication::exec();
}
