#include "support/RunQueueWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "support/Processes.h"

namespace hamonera::test {
namespace {

std::optional<std::int64_t> RunQueueWait(const std::string& schedstat) {
    std::ifstream in(schedstat);
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    if (!(in >> running >> waiting)) {
        return std::nullopt;
    }
    return waiting;
}

}  // namespace

RunQueueWatch::~RunQueueWatch() {
    stop();
}

void RunQueueWatch::start(pid_t pid, pid_t tid) {
    stop();
    longest_.store(0);
    running_.store(true);
    const std::string file =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat";
    reader_ = std::thread([this, file] {
        RaiseToRealtimeWherePermitted(static_cast<pid_t>(syscall(SYS_gettid)));
        std::optional<std::int64_t> last = RunQueueWait(file);
        while (running_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::optional<std::int64_t> now = RunQueueWait(file);
            if (now && last && *now - *last > longest_.load()) {
                longest_.store(*now - *last);
            }
            if (now) {
                last = now;
            }
        }
    });
}

void RunQueueWatch::stop() {
    running_.store(false);
    if (reader_.joinable()) {
        reader_.join();
    }
}

}  // namespace hamonera::test
