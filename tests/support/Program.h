#pragma once

// The real program with its embedded synthesizer, run from a test on a virtual display, playing
// through a private sound server, on a session bus of its own. It is stopped by its id when its
// object goes, and dies with the test process should that end first.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/Processes.h"
#include "support/SessionBus.h"
#include "support/SoundServer.h"
#include "support/VirtualDisplay.h"

namespace hamonera::test {

// The program under test on a display, playing through a sound server, on a session bus of its
// own.
class Program {
public:
    bool start(const std::string& path, const VirtualDisplay& display, const SoundServer& server,
               const std::string& logFile);
    // Waits until the program's window is mapped, found by the program's process id (not by its
    // title, which a tool in the POSIX locale cannot match), and gives its position on the screen.
    bool waitForWindow(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    bool running() { return process_.running(); }
    void stop() {
        process_.stop();
        bus_.stop();
    }
    // Waits for the program to end by itself: its exit code, or empty if it did not in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        return process_.wait(timeout);
    }
    pid_t pid() const { return process_.pid(); }
    int windowX() const { return windowX_; }
    int windowY() const { return windowY_; }

private:
    SessionBus bus_;  // outlives the program
    ChildProcess process_;
    std::string display_;
    int windowX_ = 8;
    int windowY_ = 31;
};

}  // namespace hamonera::test
