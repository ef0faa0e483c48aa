#pragma once

// The desktop the tests that read the real program through the accessibility bus run it on: a
// private folder, sound server (a null sink), virtual display and session bus, whose
// accessibility bus needs the display. Stopped in the reverse order when it goes.

#include <string>

#include "support/Processes.h"
#include "support/SessionBus.h"
#include "support/SoundServer.h"
#include "support/VirtualDisplay.h"

namespace hamonera::test {

class AccessibleDesktop {
public:
    AccessibleDesktop() : server_(folder_.path()), display_(folder_.path()) {}

    // Starts them all; false, having said which did not start, when one did not.
    bool start();

    const std::string& folder() const { return folder_.path(); }
    // Stops the session bus with everything it started; false, having said how many of its
    // processes are still running, when some are.
    bool stopBusLeavingNothing();
    // What a client of them all needs: the sound server's variables, DISPLAY and the bus.
    Environment clientEnvironment() const;
    // DISPLAY and the bus only.
    Environment displayAndBus() const;

private:
    TempFolder folder_;
    SoundServer server_;
    VirtualDisplay display_;
    SessionBus bus_;
};

}  // namespace hamonera::test
