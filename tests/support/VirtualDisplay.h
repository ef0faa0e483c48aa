#pragma once

// A virtual X display (Xvfb) for the real program.

#include <string>
#include <utility>

#include "support/Processes.h"

namespace hamonera::test {

// A virtual X display (Xvfb) on the first free display number, which it picks itself, with one
// screen of the given size ("WIDTHxHEIGHTxDEPTH").
class VirtualDisplay {
public:
    explicit VirtualDisplay(std::string folder, std::string screen = "1400x800x24")
        : folder_(std::move(folder)), screen_(std::move(screen)) {}
    bool start();
    void stop() { process_.stop(); }
    const std::string& name() const { return name_; }  // ":N"

private:
    std::string folder_;
    std::string screen_;
    std::string name_;
    ChildProcess process_;
};

}  // namespace hamonera::test
