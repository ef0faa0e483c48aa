#pragma once

#include <QString>

namespace hamonera {

class Form1;
class Module1;
class ProgramEnder;
class StartupAlerts;

inline const QString kNoDeviceMessage =
    QStringLiteral("ご使用の環境では、MIDI音源を使用できません。");

// The window's accessible description when there is no MIDI output.
inline const QString kNoSoundDescription = QStringLiteral("音は出ません。") + kNoDeviceMessage;

// The window's Load step, before it is first shown: with no MIDI output it beeps, says so and
// leaves the window as designed; otherwise it opens the output, fills the model's tables and
// builds the first screen.
void Form_Load(Form1& form, Module1& module1, StartupAlerts& alerts);

// The first screen: the score's pen, the reset, the staff frame and the rhythm legend.
void BuildFirstScreen(Form1& form);

// The quit button's steps: end the sounding notes, close the output, end the program.
void Quit(Module1& module1, ProgramEnder& ender);

}  // namespace hamonera
