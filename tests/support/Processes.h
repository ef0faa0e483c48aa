#pragma once

// Child processes for tests and benchmarks: the monotonic clock and sleeps, a child started with
// an environment of its own and stopped by its id, a short command run to its end, a private
// folder, and the end of a log.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hamonera::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The monotonic clock, in nanoseconds, as the program's own clock reads it.
std::int64_t NowNanoseconds();
void SleepMs(int ms);

// The program's full path: `name` itself when it holds a '/', else the first match on PATH;
// empty when there is none.
std::string FindOnPath(const std::string& name);

// Whether a Unix socket at `path` takes connections.
bool SocketTakesConnections(const std::string& path);

// The last `lines` lines of a text file.
std::string LogTail(const std::string& file, std::size_t lines);

// A thread's time on a CPU so far and its time ready to run but waiting for one, in ns, from
// /proc/PID/task/TID/schedstat; nothing once the thread has ended.
struct SchedStat {
    std::int64_t runningNanoseconds = 0;
    std::int64_t waitingNanoseconds = 0;
};
std::optional<SchedStat> ReadSchedStat(pid_t pid, pid_t tid);

// Gives a process (or a thread, by its id; 0 for the calling thread) the lowest real-time
// priority where this user may (root, or a real-time limit): the tools that play and record for
// a test then keep up on a loaded machine, so that what they record is what the sink played.
// Gives false, changing nothing, where it may not.
bool RaiseToRealtimeWherePermitted(pid_t id);

// A child process, started with the test's environment plus `extra`, its output appended to a
// log file (or /dev/null). stdoutFd, when given, takes its standard output instead, and stdinFd
// its standard input (else /dev/null); keepFds stay open in it.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& argv, const Environment& extra,
               const std::string& logFile, int stdoutFd = -1, const std::vector<int>& keepFds = {},
               int stdinFd = -1);
    pid_t pid() const { return pid_; }
    // Whether it has not exited (reaps it when it has).
    bool running();
    // SIGTERM, then SIGKILL if it has not gone within the grace time; waits for it.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // SIGKILL and wait.
    void kill9();
    // Waits for it to exit by itself; its exit code, or empty if it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
};

// Runs a short command to its end and gives its exit code and standard output.
struct CommandResult {
    int exitCode = -1;
    std::string output;
    std::int64_t startNanoseconds = 0;
    std::int64_t endNanoseconds = 0;
};
CommandResult RunCommand(const std::vector<std::string>& argv, const Environment& extra,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// A private folder under the temporary directory, mode 700, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

}  // namespace hamonera::test
