// A virtual X display (Xvfb) for the real program.
#include "support/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>

namespace hamonera::test {

// Starts Xvfb with the write end of a pipe, over which it reports the display number it picked,
// and reads that number for at most ten seconds. Without a complete number the process is stopped
// again and name_ is left as it was.
bool VirtualDisplay::start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                        "-screen",   "0",          screen_,
                                        "-nolisten", "tcp",        "-noreset"};
    const bool started = process_.start(argv, {}, folder_ + "/xvfb.log", -1, {fds[1]});
    // Once this copy is closed, an Xvfb that dies ends the read with 0 instead of leaving it to
    // the timeout.
    close(fds[1]);
    std::string number;
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    while (started && number.find('\n') == std::string::npos) {
        const auto left = static_cast<int>((until - NowNanoseconds()) / 1'000'000);
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            break;
        }
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof(c));
        if (n <= 0) {
            break;
        }
        // "12\n" may arrive in pieces, so only the newline ends the number.
        number.append(c, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        process_.stop();
        return false;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

}  // namespace hamonera::test
