#pragma once

// How long a thread of another process waited to run, read from outside while it runs.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace hamonera::test {

// Reads a thread's run-queue wait (the second field of /proc/PID/task/TID/schedstat, the time it
// was ready to run but waited for a CPU) every few milliseconds, and keeps the largest growth
// between two readings: a thread held back that long at once, as a window thread starved by a
// loaded machine is. The reading thread takes real-time priority where the user may, so that
// it reads on time itself.
class RunQueueWatch {
public:
    RunQueueWatch() = default;
    ~RunQueueWatch();
    RunQueueWatch(const RunQueueWatch&) = delete;
    RunQueueWatch& operator=(const RunQueueWatch&) = delete;

    void start(pid_t pid, pid_t tid);
    void stop();
    // The largest wait between two readings since start(), in ns.
    std::int64_t longestWaitNanoseconds() const { return longest_.load(); }

private:
    std::thread reader_;
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> longest_{0};
};

}  // namespace hamonera::test
