// The program under test: started on a display, its window found by its process id.
#include "support/Program.h"

#include <cstdint>
#include <sstream>

namespace hamonera::test {

bool Program::start(const std::string& path, const VirtualDisplay& display,
                    const SoundServer& server, const std::string& logFile) {
    // Kept for waitForWindow, whose xdotool must ask the same display.
    display_ = display.name();
    Environment env = server.clientEnvironment();
    env.emplace_back("DISPLAY", display_);
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    bus_.start({{"DISPLAY", display_}});  // its own session bus, else none: never one of libdbus's
    // The bus is started before this, because the variable that leads the program to it comes from
    // bus_.
    env.push_back(bus_.clientVariable());
    return process_.start({path}, env, logFile);
}

bool Program::waitForWindow(std::chrono::milliseconds timeout) {
    const Environment env{{"DISPLAY", display_}};
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    // A program that ends early stops the wait at once. running() has then reaped it, so
    // waitForExit gives empty afterwards.
    while (NowNanoseconds() < until && process_.running()) {
        const CommandResult found =
            RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid())}, env);
        std::istringstream ids(found.output);
        std::string id;
        // No match, or a failed search, means trying again after the pause; of several windows the
        // first id is taken.
        if (found.exitCode == 0 && (ids >> id)) {
            const CommandResult geometry = RunCommand({"xdotool", "getwindowgeometry", id}, env);
            const std::size_t at = geometry.output.find("Position: ");
            if (at != std::string::npos) {
                // The 10 skips "Position: " itself, so "Position: 8,31" is read as 8, the comma
                // and 31. Without that text the earlier position stays, and the window still
                // counts as found.
                std::istringstream position(geometry.output.substr(at + 10));
                char comma = 0;
                position >> windowX_ >> comma >> windowY_;
            }
            return true;
        }
        SleepMs(50);
    }
    return false;
}

}  // namespace hamonera::test
