#pragma once

#include <QAbstractNativeEventFilter>
#include <QString>

namespace hamonera {

class BackgroundBuiltMidiOutput;
class MelodyWindow;
class NotePlayer;
class ProgramEnder;
class StartupAlerts;

inline const QString kNoDeviceMessage =
    QStringLiteral("ご使用の環境では、MIDI音源を使用できません。");

// The window's accessible description when there is no MIDI output.
inline const QString kNoSoundDescription = QStringLiteral("音は出ません。") + kNoDeviceMessage;

// The window's start, before it is first shown: with no MIDI output it beeps, says so and
// leaves the window as designed; otherwise it opens the output, fills the model's tables and
// builds the first screen.
void LoadWindow(MelodyWindow& window, NotePlayer& notePlayer, StartupAlerts& alerts);

// Beeps and says that there is no MIDI output, in the window's accessible description too.
void SayNoDevice(MelodyWindow& window, StartupAlerts& alerts);

// Where the output counted an output to play on before the window was shown, but once built has
// none after all (a soundfont whose head looks right and whose body does not load), says so as
// LoadWindow says it before the window, once the window's thread is back in its event loop. The
// window stays as it is: its first screen is built, and its clicks go on without sound.
void SayNoDeviceAfterAll(BackgroundBuiltMidiOutput& output, MelodyWindow& window,
                         StartupAlerts& alerts);

// The first screen: the score's pen, the reset, the staff frame and the rhythm legend.
void BuildFirstScreen(MelodyWindow& window);

// The quit button's steps: end the sounding notes, close the output, end the program.
void Quit(NotePlayer& notePlayer, ProgramEnder& ender);

// Runs the quit button's steps when another X client destroys the window (any client may; some
// session tools and kiosk managers do), which Qt takes for no more than the window being
// unmapped: without this the process would run on with no window. A close asked of the window
// (the window manager's close box) is a close event and goes the same way through MelodyWindow.
class QuitWhenWindowDestroyed final : public QAbstractNativeEventFilter {
public:
    explicit QuitWhenWindowDestroyed(MelodyWindow& window) : window_(window) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    MelodyWindow& window_;
};

}  // namespace hamonera
