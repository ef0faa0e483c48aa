// The program as the tests start it (support/Program) talks to the session bus it was
// given, not to one that libdbus starts by itself, and once the program is stopped nothing that
// bus started is left running.
//
// Exits with 77 (skipped) where Xvfb, xdotool, PulseAudio, dbus-daemon or dbus-send are missing.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Program.h"
#include "support/SessionBus.h"
#include "support/SoundServer.h"
#include "support/ToolCheck.h"

namespace hamonera::test {
namespace {

std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        if (entry.rfind(name + "=", 0) == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    return {};
}

// The running processes that have `value` in their environment.
std::vector<long> ProcessesWith(const std::string& value) {
    std::vector<long> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "environ");
        const std::string all((std::istreambuf_iterator<char>(in)), {});
        if (all.find("=" + value) != std::string::npos) {
            found.push_back(std::stol(name));
        }
    }
    return found;
}

// The process ids of the connections to the bus at `address`.
std::vector<long> ConnectionPids(const std::string& address) {
    std::vector<long> pids;
    auto ask = [&](std::vector<std::string> call) {
        std::vector<std::string> argv{"dbus-send", "--bus=" + address, "--print-reply",
                                      "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"};
        argv.insert(argv.end(), call.begin(), call.end());
        return RunCommand(argv, {}).output;
    };
    std::istringstream names(ask({"org.freedesktop.DBus.ListNames"}));
    for (std::string word; names >> word;) {
        if (word.rfind("\":", 0) != 0) {
            continue;  // only unique names, ":1.4"
        }
        const std::string name = word.substr(1, word.size() - 2);
        std::istringstream reply(
            ask({"org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name}));
        for (std::string w; reply >> w;) {
            if (w == "uint32" && reply >> w) {
                pids.push_back(std::stol(w));
            }
        }
    }
    return pids;
}

int Run() {
    std::vector<std::string> missing = MissingTools();
    for (const char* tool : {"dbus-daemon", "dbus-send"}) {
        if (RunCommand({tool, "--help"}, {}).exitCode == -1) {
            missing.emplace_back(tool);
        }
    }
    if (SkipWhenMissing(missing)) {
        return kSkipped;
    }
    TempFolder folder;
    SoundServer server(folder.path());
    VirtualDisplay display(folder.path());
    if (!folder.ok() || !server.start() || !display.start()) {
        std::cerr << "the sound server or Xvfb did not start\n";
        return 1;
    }
    int failures = 0;
    auto fail = [&failures](const std::string& why) {
        std::cerr << why << "\n";
        ++failures;
    };
    std::string address;
    {
        Program program;
        if (!program.start(HAMONERA_PROGRAM, display, server, folder.path() + "/hamonera.log")) {
            std::cerr << "the program did not start\n";
            return 1;
        }
        // Its environment is the program's once it has been executed and the new image has its
        // environment in place: in the middle of an exec (the program's own, or a sanitizer's
        // runtime starting it again) the process already shows the program's file but its
        // environment still reads empty. DISPLAY is in every environment the program is given.
        std::error_code error;
        const std::string exe = "/proc/" + std::to_string(program.pid()) + "/exe";
        for (int i = 0; i < 2000 && program.running() &&
                        (!std::filesystem::equivalent(exe, HAMONERA_PROGRAM, error) ||
                         EnvironmentOf(program.pid(), "DISPLAY").empty());
             ++i) {
            SleepMs(10);
        }
        address = EnvironmentOf(program.pid(), "DBUS_SESSION_BUS_ADDRESS");
        if (address.empty()) {
            fail("the program was started with no session bus address: libdbus may start a bus");
        } else {
            // The program's connection shows on that bus once its accessibility bridge has asked
            // for the accessibility bus, early in its start.
            bool connected = false;
            for (int i = 0; i < 200 && !connected && program.running(); ++i) {
                for (const long pid : ConnectionPids(address)) {
                    connected = connected || pid == program.pid();
                }
                SleepMs(50);
            }
            if (!connected) {
                fail("the program has no connection on its session bus " + address);
            }
        }
        program.stop();
        if (!address.empty()) {
            for (const long pid : ProcessesWith(address)) {
                fail("process " + std::to_string(pid) + " on the program's bus still runs");
            }
        }
    }
    return failures == 0 ? 0 : 1;  // the display and the server stop as they go
}

}  // namespace
}  // namespace hamonera::test

int main() {
    return hamonera::test::Run();
}
