/*
 * Samples another thread's accumulated run-queue wait on a thread of its own and keeps the largest
 * step in an atomic, which can be read while the watch runs.
 */
#include "support/RunQueueWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "support/Processes.h"

namespace hamonera::test {

RunQueueWatch::~RunQueueWatch() {
    stop();
}

void RunQueueWatch::start(pid_t pid, pid_t tid) {
    // Assigning to a std::thread that is still joinable would end the program.
    stop();
    longest_.store(0);
    running_.store(true);
    reader_ = std::thread([this, pid, tid] {
        RaiseToRealtimeWherePermitted(static_cast<pid_t>(syscall(SYS_gettid)));
        std::optional<SchedStat> last = ReadSchedStat(pid, tid);
        while (running_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::optional<SchedStat> now = ReadSchedStat(pid, tid);
            if (now && last) {
                const std::int64_t waited = now->waitingNanoseconds - last->waitingNanoseconds;
                if (waited > longest_.load()) {
                    longest_.store(waited);
                }
            }
            // A failed reading keeps the last good one, so the next growth spans the gap.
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
