#pragma once

// A private D-Bus session bus for the program under test. A Qt program asks for the session bus
// at start (its accessibility bridge does); when it finds no address, libdbus forks a helper to
// start a bus of its own, which can hang in a sanitizer's allocator and outlives the program.
// Every test that starts the real program therefore names its bus: this one, or one where no
// bus listens.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "support/Processes.h"

namespace hamonera::test {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts dbus-daemon in a process group of its own, with `extra` in its environment (and so
    // in the services it starts, such as the accessibility bus), and waits until it listens.
    // False when dbus-daemon is not installed or did not come up.
    bool start(const Environment& extra = {});
    // Stops the daemon and everything it started: its whole process group.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    bool running();

    // DBUS_SESSION_BUS_ADDRESS for a client: this bus once started, else an address where
    // nothing listens, so that a client fails at once instead of starting a bus itself.
    std::pair<std::string, std::string> clientVariable() const;
    // The processes of the daemon's group that still run; after stop(), those it left behind.
    int processesLeft() const;

private:
    struct Processes;
    std::unique_ptr<Processes> processes_;
    pid_t group_ = -1;
    bool stopped_ = true;
    bool listening_ = false;
};

}  // namespace hamonera::test
