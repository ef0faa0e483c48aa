// Child processes for tests and benchmarks: started with an environment of their own, stopped
// by their id; short commands run to their end; private folders; the clock and sleeps.
#include "support/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace hamonera::test {

std::int64_t NowNanoseconds() {
    timespec t{};
    // The monotonic clock doesn't jump when the system time is set, so deadlines computed from it
    // hold.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string FindOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH means the current folder: "/a::/b" tries /a, then ".", then /b.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool SocketTakesConnections(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short of its end, so the path always
    // keeps a terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

std::string LogTail(const std::string& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> kept;
    for (std::string line; std::getline(in, line);) {
        kept.push_back(line);
        // Only the newest lines are held while reading: with lines = 2, a file of a, b, c ends as
        // b, c.
        if (kept.size() > lines) {
            kept.erase(kept.begin());
        }
    }
    std::string text;
    for (const std::string& line : kept) {
        text += line + "\n";
    }
    return text;
}

std::optional<SchedStat> ReadSchedStat(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                     "/schedstat");
    SchedStat stat;
    // The first two numbers of the file are the running and the waiting time. A file that can't be
    // opened or read gives nothing.
    if (!(in >> stat.runningNanoseconds >> stat.waitingNanoseconds)) {
        return std::nullopt;
    }
    return stat;
}

namespace {

// The test's environment with `extra` put over it, ready for execve.
std::vector<std::string> MergedEnvironment(const Environment& extra) {
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // An inherited entry that `extra` also names is left out, so the child never sees the same
        // name twice with two values. The name ends at the first '=', so "A=b=c" is compared as A.
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        if (!replaced) {
            merged.push_back(entry);
        }
    }
    for (const auto& [name, value] : extra) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

// The pointers lead into the given strings, which must stay alive and unchanged until execve has
// used them. The null at the end marks the end of the list, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    while (true) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as gone; *status then
        // keeps the value the caller gave it.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        // The time is checked after waitpid, so even a timeout of 0 looks once and catches a child
        // that has already ended.
        if (NowNanoseconds() >= until) {
            return false;
        }
        SleepMs(5);
    }
}

}  // namespace

bool RaiseToRealtimeWherePermitted(pid_t id) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return sched_setscheduler(id, SCHED_FIFO, &param) == 0;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& extra,
                         const std::string& logFile, int stdoutFd, const std::vector<int>& keepFds,
                         int stdinFd) {
    // One object holds one child at a time, so an earlier one is ended before its id is
    // overwritten.
    stop();
    if (argv.empty()) {
        return false;
    }
    const std::string program = FindOnPath(argv.front());
    if (program.empty()) {
        return false;
    }
    // Everything the child needs is made before the fork: after it, only calls that are safe in
    // a copy of a process that has other threads.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(extra);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    const std::string log = logFile.empty() ? std::string("/dev/null") : logFile;
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // Dies with the test, whatever way the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended between the fork and the prctl, and then the death signal
        // would not come. A changed parent id shows this.
        if (getppid() != parent) {
            _exit(127);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0) {
            _exit(127);
        }
        // Copies made by dup2 are not close-on-exec, so these three survive execve while the
        // descriptors they came from may close.
        dup2(stdinFd >= 0 ? stdinFd : in, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : out, 1);
        dup2(out, 2);
        for (const int fd : keepFds) {
            // Clearing the descriptor flags removes close-on-exec, so the new program inherits
            // this one under the same number.
            fcntl(fd, F_SETFD, 0);
        }
        execve(program.c_str(), argp.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test. The parent's start() still gives true, and the failure shows as exit code
        // 127.
        _exit(127);
    }
    pid_ = pid;
    return true;
}

bool ChildProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        // The child is reaped here and its id may be reused, so it is forgotten, lest a later
        // stop() signal a stranger. Its exit code is dropped too: wait() afterwards gives empty.
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, grace, &status)) {
        kill(pid_, SIGKILL);
        // SIGKILL can't be caught or ignored, so this wait has no time limit.
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

void ChildProcess::kill9() {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    if (!WaitForExit(pid_, timeout, &status)) {
        // The id is kept after a timeout, so the child can still be waited for again or stopped.
        return std::nullopt;
    }
    pid_ = -1;
    // A child ended by a signal gives 128 plus the signal's number, as shells do: SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CommandResult RunCommand(const std::vector<std::string>& argv, const Environment& extra,
                         std::chrono::milliseconds timeout) {
    CommandResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return result;
    }
    ChildProcess child;
    result.startNanoseconds = NowNanoseconds();
    const bool started = child.start(argv, extra, {}, fds[1]);
    // While this end stayed open here, the read below would never meet the end of the output and
    // would last until the timeout.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return result;
    }
    // One deadline covers both reading and exit: if the output takes 4200 ms of 5000, about 800 ms
    // remain for the child to end.
    const std::int64_t until = result.startNanoseconds + timeout.count() * 1'000'000;
    std::array<char, 4096> buffer{};
    while (true) {
        const auto left = static_cast<int>((until - NowNanoseconds()) / 1'000'000);
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            break;
        }
        const ssize_t n = read(fds[0], buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const auto left = std::max<std::int64_t>(0, (until - NowNanoseconds()) / 1'000'000);
    // If the child has not ended in time, the exit code is -1 and the destructor of `child` stops
    // it on return. Output read so far is kept.
    const std::optional<int> code = child.wait(std::chrono::milliseconds(left));
    result.endNanoseconds = NowNanoseconds();
    result.exitCode = code.value_or(-1);
    return result;
}

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hamonera-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `pattern` then holds the real path.
    // On failure path_ stays empty, which ok() reports.
    if (mkdtemp(pattern.data()) != nullptr) {
        chmod(pattern.c_str(), 0700);
        path_ = pattern;
    }
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        std::error_code error;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::filesystem::remove_all(path_, error);
    }
}

}  // namespace hamonera::test
