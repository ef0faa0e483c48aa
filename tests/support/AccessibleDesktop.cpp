/*
 * Brings the parts of a test desktop up one after another, stopping at the first that fails, and
 * hands out the environment variables that point a client at them.
 */
#include "support/AccessibleDesktop.h"

#include <iostream>

namespace hamonera::test {

bool AccessibleDesktop::start() {
    if (!folder_.ok()) {
        std::cerr << "no temporary folder\n";
        return false;
    }
    if (!server_.start() || !display_.start()) {
        std::cerr << "the sound server or Xvfb did not start\n";
        return false;
    }
    // The display comes first because its name, which the bus gets in its environment, is known
    // only once Xvfb has reported its number.
    if (!bus_.start({{"DISPLAY", display_.name()}})) {
        std::cerr << "the session bus did not start\n";
        return false;
    }
    return true;
}

bool AccessibleDesktop::stopBusLeavingNothing() {
    bus_.stop();
    if (const int left = bus_.processesLeft(); left != 0) {
        std::cerr << left << " process(es) the session bus started are still running\n";
        return false;
    }
    return true;
}

Environment AccessibleDesktop::clientEnvironment() const {
    Environment env = server_.clientEnvironment();
    env.emplace_back("DISPLAY", display_.name());
    env.push_back(bus_.clientVariable());
    return env;
}

Environment AccessibleDesktop::displayAndBus() const {
    return {{"DISPLAY", display_.name()}, bus_.clientVariable()};
}

}  // namespace hamonera::test
