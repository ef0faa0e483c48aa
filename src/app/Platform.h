#pragma once

#include <QString>

namespace hamonera {

// The system beep and the modal message box with an OK button that startup needs to say that
// there is no MIDI output.
class StartupAlerts {
public:
    virtual ~StartupAlerts() = default;
    virtual void beep() = 0;
    virtual void showMessage(const QString& text) = 0;
};

// Ends the program at once, from wherever it is called: no handler that was running continues.
class ProgramEnder {
public:
    virtual ~ProgramEnder() = default;
    [[noreturn]] virtual void endProgram() = 0;
};

// The real ones: QApplication's beep and a QMessageBox; the process ends with exit status 0.
class QtStartupAlerts final : public StartupAlerts {
public:
    void beep() override;
    void showMessage(const QString& text) override;
};

class ProcessEnder final : public ProgramEnder {
public:
    [[noreturn]] void endProgram() override;
};

}  // namespace hamonera
