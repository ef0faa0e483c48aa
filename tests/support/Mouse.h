#pragma once

// The mouse on a virtual display: one xdotool that takes its commands as they come.

#include <chrono>
#include <cstdint>
#include <string>

#include "support/Processes.h"

namespace hamonera::test {

class Program;
class VirtualDisplay;

// When a click's release left for the X server: after the first time, and the X server had it
// by the second.
struct ClickTime {
    std::int64_t releaseSentAfter = 0;
    std::int64_t releaseSentBy = 0;
    bool ok = false;
};

// The mouse on a display: one xdotool that takes its commands as they come. A click presses the
// left button at a point of the program's client area and, a moment later, lets it go (the
// program acts on the release); a question about the pointer right after the release is answered
// only once the X server has taken the release, which bounds its time closely.
class Mouse {
public:
    Mouse() = default;
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    bool start(const VirtualDisplay& display);
    ClickTime click(const Program& program, int clientX, int clientY);
    void stop();

private:
    bool send(const std::string& commands);
    bool readLine(std::chrono::milliseconds timeout);

    ChildProcess process_;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace hamonera::test
