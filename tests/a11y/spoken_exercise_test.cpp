// What the Orca screen reader says as a pupil does the whole exercise with the keyboard alone:
// the real program under a virtual display with a window manager, a private session bus and the
// accessibility bus it starts, a private sound server, and Orca itself speaking through
// speech-dispatcher. spoken_exercise.py presses the keys and reads what Orca said from its debug
// file; this sets up the processes, runs it, checks that the quit key ended the program, and
// that everything started is gone afterwards.
//
// Exits with 77 (skipped) where Xvfb, xdotool, openbox, dbus-daemon, the accessibility bus,
// PulseAudio, python3 with pyatspi, orca, speech-dispatcher or espeak-ng are missing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/AccessibleDesktop.h"
#include "support/AssistiveTools.h"
#include "support/ToolCheck.h"

namespace hamonera::test {
namespace {

// Gives `name` the value in `env`, in place of any it had there.
void Put(Environment& env, const std::string& name, const std::string& value) {
    std::erase_if(env, [&name](const auto& entry) { return entry.first == name; });
    env.emplace_back(name, value);
}

bool Exists(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> MissingForOrca(const std::string& python) {
    std::vector<std::string> missing = MissingForAccessibility(python);
    // Orca is a python program of the system's python3.
    if (!Exists("/usr/bin/orca")) {
        missing.emplace_back("orca");
    }
    for (const char* tool : {"openbox", "speech-dispatcher", "espeak-ng"}) {
        if (FindOnPath(tool).empty()) {
            missing.emplace_back(tool);
        }
    }
    return missing;
}

// speech-dispatcher, which Orca starts, leaves the session it was started in and stays a while
// after its last client: it is ended here by the process group its pid file names.
bool EndSpeechDispatcher(const std::string& runtimeFolder) {
    std::ifstream pidFile(runtimeFolder + "/speech-dispatcher/pid/speech-dispatcher.pid");
    pid_t pid = 0;
    if (!(pidFile >> pid) || pid <= 1) {
        return true;  // none was started (or it has ended and removed its pid file)
    }
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 40 && ::kill(pid, 0) == 0; ++i) {
        SleepMs(50);
    }
    ::kill(-pid, SIGKILL);
    for (int i = 0; i < 100 && ::kill(-pid, 0) == 0; ++i) {
        SleepMs(50);
    }
    return ::kill(-pid, 0) != 0;
}

int Run(const std::string& program, const std::string& exercise, const std::string& launcher) {
    const std::string python = PythonWithPyatspi();
    if (SkipWhenMissing(MissingForOrca(python))) {
        return kSkipped;
    }

    int failures = 0;
    {
        AccessibleDesktop desktop;
        if (!desktop.start()) {
            return 1;
        }
        const std::string& folder = desktop.folder();
        // Orca's settings, caches and speech-dispatcher's socket stay in the test's folder.
        const std::string home = folder + "/home";
        const std::string runtime = folder + "/orca-runtime";
        ::mkdir(home.c_str(), 0700);
        ::mkdir(runtime.c_str(), 0700);
        const Environment desktopEnv = desktop.clientEnvironment();

        ChildProcess windowManager;
        if (!windowManager.start({"openbox"}, desktopEnv, folder + "/openbox.log")) {
            std::cerr << "openbox did not start\n";
            return 1;
        }
        Environment programEnv = desktopEnv;
        programEnv.emplace_back("QT_QPA_PLATFORM", "xcb");
        programEnv.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        const std::string programLog = folder + "/hamonera.log";
        ChildProcess hamonera;
        if (!hamonera.start({program}, programEnv, programLog)) {
            std::cerr << "the program did not start\n";
            return 1;
        }
        Environment orcaEnv = desktopEnv;
        for (const auto& [name, value] : Environment{{"HOME", home},
                                                     {"XDG_RUNTIME_DIR", runtime},
                                                     {"XDG_CONFIG_HOME", home + "/.config"},
                                                     {"XDG_DATA_HOME", home + "/.local/share"},
                                                     {"XDG_CACHE_HOME", home + "/.cache"}}) {
            Put(orcaEnv, name, value);
        }
        const std::string debugFile = folder + "/orca.debug";
        const std::string orcaLog = folder + "/orca.log";
        ChildProcess orca;
        if (!orca.start({python, launcher, debugFile}, orcaEnv, orcaLog)) {
            std::cerr << "orca did not start\n";
            return 1;
        }

        const CommandResult said =
            RunCommand({python, exercise, debugFile}, desktopEnv, std::chrono::seconds(600));
        std::cout << "---- spoken_exercise.py (exit " << said.exitCode << ")\n" << said.output;
        failures += said.exitCode != 0;
        if (said.exitCode == 0) {
            // The last key was the quit button's.
            const std::optional<int> ended = hamonera.wait(std::chrono::seconds(20));
            if (!ended || *ended != 0) {
                std::cerr << "the quit key did not end the program cleanly\n";
                ++failures;
            }
        }
        hamonera.stop();
        orca.stop();
        if (!EndSpeechDispatcher(runtime)) {
            std::cerr << "speech-dispatcher did not end\n";
            ++failures;
        }
        windowManager.stop();
        if (failures != 0) {
            std::cout << "---- hamonera.log\n"
                      << ReadWholeFile(programLog) << "---- orca.log (last lines)\n"
                      << LogTail(orcaLog, 30);
        }
        failures += desktop.stopBusLeavingNothing() ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace hamonera::test

int main() {
    return hamonera::test::Run(HAMONERA_PROGRAM, HAMONERA_SPOKEN_EXERCISE, HAMONERA_ORCA_LAUNCHER);
}
