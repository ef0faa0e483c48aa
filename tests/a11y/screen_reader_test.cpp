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

#include "support/AssistiveTools.h"
#include "support/SessionBus.h"
#include "support/SoundServer.h"
#include "support/ToolCheck.h"
#include "support/VirtualDisplay.h"

namespace hamonera::test {
namespace {

int Run(const std::string& program, const std::string& script) {
    std::vector<std::string> missing = MissingTools();
    if (RunCommand({"dbus-daemon", "--version"}, {}).exitCode != 0) {
        missing.emplace_back("dbus-daemon");
    }
    if (AccessibilityBusLauncher().empty()) {
        missing.emplace_back("at-spi-bus-launcher (at-spi2-core)");
    }
    const std::string python = PythonWithPyatspi();
    if (python.empty()) {
        missing.emplace_back("python3 with pyatspi (python3-pyatspi)");
    }
    if (SkipWhenMissing(missing)) {
        return kSkipped;
    }

    TempFolder folder;
    if (!folder.ok()) {
        std::cerr << "no temporary folder\n";
        return 1;
    }
    SoundServer server(folder.path());
    VirtualDisplay display(folder.path());
    if (!server.start() || !display.start()) {
        std::cerr << "the sound server or Xvfb did not start\n";
        return 1;
    }
    int failures = 0;
    {
        SessionBus bus;
        // The accessibility bus it starts needs the display.
        if (!bus.start({{"DISPLAY", display.name()}})) {
            std::cerr << "the session bus did not start\n";
            return 1;
        }
        Environment env = server.clientEnvironment();
        env.emplace_back("DISPLAY", display.name());
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        env.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.push_back(bus.clientVariable());
        const std::string programLog = folder.path() + "/hamonera.log";
        ChildProcess hamonera;
        if (!hamonera.start({program}, env, programLog)) {
            std::cerr << "the program did not start\n";
            return 1;
        }
        const Environment readerEnv{{"DISPLAY", display.name()}, bus.clientVariable()};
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
        bus.stop();
        if (const int left = bus.processesLeft(); left != 0) {
            std::cerr << left << " process(es) the session bus started are still running\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;  // the display and the server stop as they go
}

}  // namespace
}  // namespace hamonera::test

int main() {
    return hamonera::test::Run(HAMONERA_PROGRAM, HAMONERA_SCREEN_READER);
}
