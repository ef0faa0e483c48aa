// The real program read as a screen reader reads it: under a virtual display, with a private
// session bus and the accessibility bus that bus starts, and a private sound server. The reading
// and the clicks and keys are done by screen_reader.py (pyatspi and xdotool); this sets up the
// processes, runs it, and checks that everything started is gone afterwards.
//
// Exits with 77 (skipped) where Xvfb, xdotool, dbus-daemon, the accessibility bus (at-spi2-core),
// PulseAudio or python3 with pyatspi are missing.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "support/AccessibleDesktop.h"
#include "support/AssistiveTools.h"
#include "support/ToolCheck.h"

namespace hamonera::test {
namespace {

int Run(const std::string& program, const std::string& script) {
    const std::string python = PythonWithPyatspi();
    if (SkipWhenMissing(MissingForAccessibility(python))) {
        return kSkipped;
    }

    int failures = 0;
    {
        AccessibleDesktop desktop;
        if (!desktop.start()) {
            return 1;
        }
        Environment env = desktop.clientEnvironment();
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        env.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        const std::string programLog = desktop.folder() + "/hamonera.log";
        ChildProcess hamonera;
        if (!hamonera.start({program}, env, programLog)) {
            std::cerr << "the program did not start\n";
            return 1;
        }
        const Environment readerEnv = desktop.displayAndBus();
        for (const char* mode : {"dump", "check"}) {
            const CommandResult reader =
                RunCommand({python, script, mode}, readerEnv, std::chrono::seconds(240));
            std::cout << "---- screen_reader.py " << mode << " (exit " << reader.exitCode << ")\n"
                      << reader.output;
            failures += reader.exitCode != 0;
        }
        if (!hamonera.running()) {
            std::cerr << "the program ended while it was read\n";
            ++failures;
        }
        hamonera.stop();
        if (failures != 0) {
            std::cout << "---- hamonera.log\n" << ReadWholeFile(programLog);
        }
        failures += desktop.stopBusLeavingNothing() ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace hamonera::test

int main() {
    return hamonera::test::Run(HAMONERA_PROGRAM, HAMONERA_SCREEN_READER);
}
