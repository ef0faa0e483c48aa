// The mouse on a virtual display: one xdotool that takes its commands as they come.
#include "support/Mouse.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/Program.h"
#include "support/VirtualDisplay.h"

namespace hamonera::test {

Mouse::~Mouse() {
    stop();
}

bool Mouse::start(const VirtualDisplay& display) {
    // A second start first ends the earlier xdotool, since the new descriptors would otherwise
    // overwrite ones that are still open.
    stop();
    int in[2];
    int out[2];
    // `in` carries commands to xdotool and `out` brings back its answers. Both are close-on-exec,
    // so the child keeps only the copies made for its standard input and output.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // Its answers come a line at a time only when its output is line buffered.
    const bool started = process_.start({"stdbuf", "-oL", "xdotool", "-"},
                                        {{"DISPLAY", display.name()}}, "", out[1], {}, in[0]);
    // The child has its own copies of these two ends. If out[1] stayed open here, readLine would
    // not see the end of the output once xdotool had gone.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (!started) {
        stop();
        return false;
    }
    // Ready once it answers.
    return send("getmouselocation\n") && readLine(std::chrono::milliseconds(5000));
}

void Mouse::stop() {
    // Closing the command pipe gives xdotool the end of its input before it is signalled.
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    process_.stop();
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    // An answer left over from the old process would otherwise count as the first answer of the
    // next one.
    pending_.clear();
}

bool Mouse::send(const std::string& commands) {
    std::size_t done = 0;
    // One write may take only part of the text, so the rest is sent from where it stopped.
    while (in_ >= 0 && done < commands.size()) {
        const ssize_t n = write(in_, commands.data() + done, commands.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return done == commands.size();
}

bool Mouse::readLine(std::chrono::milliseconds timeout) {
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    // An answer may come in pieces, or several in one read. Whatever follows the first newline
    // stays in pending_ for the next call.
    while (pending_.find('\n') == std::string::npos) {
        const auto left = static_cast<int>((until - NowNanoseconds()) / 1'000'000);
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left <= 0 || poll(&p, 1, left) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(out_, buffer, sizeof(buffer));
        if (n <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    pending_.erase(0, pending_.find('\n') + 1);
    return true;
}

ClickTime Mouse::click(const Program& program, int clientX, int clientY) {
    ClickTime click;
    // xdotool takes screen coordinates: with the window at 8,31, client point 100,50 becomes
    // 108,81.
    const std::string x = std::to_string(program.windowX() + clientX);
    const std::string y = std::to_string(program.windowY() + clientY);
    if (!send("mousemove " + x + " " + y + "\nmousedown 1\ngetmouselocation\n") ||
        !readLine(std::chrono::milliseconds(5000))) {
        return click;
    }
    SleepMs(20);
    // The two times enclose the release: one is read before it is sent, the other after the answer
    // that follows it. If the press already failed, both stay 0 and ok stays false.
    click.releaseSentAfter = NowNanoseconds();
    click.ok = send("mouseup 1\ngetmouselocation\n") && readLine(std::chrono::milliseconds(5000));
    click.releaseSentBy = NowNanoseconds();
    return click;
}

}  // namespace hamonera::test
