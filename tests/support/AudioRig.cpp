/*
 * Runs the real program against a private sound server and virtual display, clicks in its window
 * and records what the server plays. ChildProcess starts, watches and ends each helper, and
 * RunCommand wraps it for short commands whose output is wanted. The sound server has to be up
 * before Recorder, and the display before Program and Mouse, since each takes its address or name
 * from them. Recorder reads in a thread of its own and shares its samples and arrival times under
 * lock_. Arrivals, clicks and deadlines use one monotonic clock, so a click can be set against a
 * sample of the recording.
 */
#include "support/AudioRig.h"

#include <fcntl.h>
#include <poll.h>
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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

extern char** environ;

namespace hamonera::test {

// The monotonic clock is not set back or forward like the time of day, so differences between two
// readings hold.
std::int64_t NowNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// A name with a slash is taken as a path and not searched for, as a shell does. Gives an empty
// string when nothing executable is found.
std::string FindOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH, as in "/bin::/usr/bin", means the current folder.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// The test's environment with `extra` put over it, ready for execve.
std::vector<std::string> MergedEnvironment(const Environment& extra) {
    std::vector<std::string> merged;
    // An inherited entry gives way to one of the same name in `extra`, because with two in the
    // list it would be up to the child which one counts. An inherited DISPLAY=:0 and an extra
    // DISPLAY of ":99" leave only DISPLAY=:99.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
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

// The pointers lead into `strings`, which must outlive them unchanged. execve finds the end of the
// list by the null at its end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Looks every 5 ms, and looks before checking the time, so that even a timeout of 0 collects a
// child that has already ended. A child that is no longer there to wait for (ECHILD) counts as
// ended and leaves *status as the caller set it.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    while (true) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        if (NowNanoseconds() >= until) {
            return false;
        }
        SleepMs(5);
    }
}

// Connects instead of looking for the file, since a socket's file can be there before, or long
// after, a server listens on it.
bool SocketTakesConnections(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and its last byte is not copied to, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

}  // namespace

// The list depends on the sound server chosen: the PipeWire setup needs its session manager, its
// PulseAudio front and a bus, the other only pulseaudio.
std::vector<std::string> MissingTools() {
    std::vector<std::string> missing;
    std::vector<const char*> tools{"parec", "pacat", "pactl", "Xvfb", "xdotool", "stdbuf"};
    if (SoundServer::KindFromEnvironment() == SoundServer::Kind::PipeWire) {
        tools.insert(tools.end(), {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"});
    } else {
        tools.push_back("pulseaudio");
    }
    for (const char* tool : tools) {
        if (FindOnPath(tool).empty()) {
            missing.emplace_back(tool);
        }
    }
    return missing;
}

ChildProcess::~ChildProcess() {
    stop();
}

// True means that the fork succeeded, not that the program runs: when execve fails the child exits
// with 127, which running() or wait() shows later. A child already held is stopped first. Without
// descriptors of their own, input comes from /dev/null and output goes to the log.
bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& extra,
                         const std::string& logFile, int stdoutFd, const std::vector<int>& keepFds,
                         int stdinFd) {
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
        // If the test ended between the fork and the request above, no signal would come any more;
        // a changed parent gives that case away.
        if (getppid() != parent) {
            _exit(127);
        }
        const int in = open("/dev/null", O_RDONLY);
        // Appending lets several processes share one log, as pipewire and pipewire-pulse do,
        // without writing over each other.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0) {
            _exit(127);
        }
        // The callers' pipes are close-on-exec, but copies made by dup2 are not, so exactly these
        // ends reach the program.
        dup2(stdinFd >= 0 ? stdinFd : in, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : out, 1);
        // Errors go to the log even when stdout goes to a pipe, so what the caller reads is output
        // alone.
        dup2(out, 2);
        // These keep their numbers in the child and only lose the close-on-exec flag, for a
        // program that is told a descriptor's number in its arguments.
        for (const int fd : keepFds) {
            fcntl(fd, F_SETFD, 0);
        }
        execve(program.c_str(), argp.data(), envp.data());
        // _exit, not exit: the copy must not run the test's exit handlers or flush its buffered
        // output a second time.
        _exit(127);
    }
    pid_ = pid;
    return true;
}

// Collects the child if it has ended, and forgets its pid, which the system may give to another
// process. Its exit code is gone with it: a later wait() gives nothing. A child frozen with
// SIGSTOP still counts as running.
bool ChildProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Asks with SIGTERM and, when the grace runs out, forces the end with SIGKILL. Either way the
// child has been collected on return, so none is left as a zombie.
void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, grace, &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// Ends the child with no chance to say goodbye or tidy up, as a crash would.
void ChildProcess::kill9() {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// On a timeout the pid is kept, so the child goes on and can be waited for again or stopped.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    if (!WaitForExit(pid_, timeout, &status)) {
        return std::nullopt;
    }
    pid_ = -1;
    // As shells count it: an exit gives its own code, a death by signal 128 more than its number,
    // so SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gathers stdout until the command closes it or the time is up; one timeout covers both the
// reading and the wait for the exit.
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
    // The child has its own copy. If this one stayed open, read would not see the end of the
    // output and each command would last until its timeout.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return result;
    }
    const std::int64_t until = result.startNanoseconds + timeout.count() * 1'000'000;
    std::array<char, 4096> buffer{};
    while (true) {
        // What is left is worked out afresh for each piece, so a command that keeps printing
        // cannot stretch the timeout.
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
    // A command still running at the deadline gives nothing here and so -1 as its code, with the
    // output read so far; the destructor of `child` then stops it.
    const std::optional<int> code = child.wait(std::chrono::milliseconds(left));
    result.endNanoseconds = NowNanoseconds();
    result.exitCode = code.value_or(-1);
    return result;
}

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hamonera-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place. If it fails, path_ stays empty and the
    // destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        chmod(pattern.c_str(), 0700);
        path_ = pattern;
    }
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        std::error_code error;
        // The form with an error code does not throw, which a destructor must not do.
        std::filesystem::remove_all(path_, error);
    }
}

// Anything but exactly "pipewire", an unset variable included, means PulseAudio.
SoundServer::Kind SoundServer::KindFromEnvironment() {
    const char* kind = std::getenv("HAMONERA_TEST_SOUND_SERVER");
    return kind != nullptr && std::string(kind) == "pipewire" ? Kind::PipeWire : Kind::PulseAudio;
}

SoundServer::~SoundServer() {
    stop();
}

std::string SoundServer::address() const {
    return kind_ == Kind::PipeWire ? "unix:" + folder_ + "/pulse/native"
                                   : "unix:" + folder_ + "/native";
}

// The processes that freeze() and thaw() signal: those of the server itself that were started. The
// bus and the stream of silence are not among them.
std::vector<pid_t> SoundServer::pids() const {
    std::vector<pid_t> out;
    for (const ChildProcess* p : {&process_, &pulse_, &sessionManager_}) {
        if (p->pid() > 0) {
            out.push_back(p->pid());
        }
    }
    return out;
}

namespace {

// A null sink of PipeWire's own, at 48 kHz, named as PulseAudio's is.
constexpr const char* kPipeWireNullSink = R"(context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "null"
            node.description = "Null sink"
            media.class      = "Audio/Sink"
            audio.position   = [ FL FR ]
            audio.rate       = 48000
            monitor.channel-volumes = true
        }
    }
]
)";

}  // namespace

// Starts bus, pipewire, session manager and PulseAudio front in the order they depend on each
// other, all confined to folder_ by their environment, and returns true only once clients can see
// the null sink.
bool SoundServer::startPipeWire(bool silence, int silenceLatencyMs) {
    const std::string config = folder_ + "/config/pipewire/pipewire.conf.d";
    std::error_code error;
    std::filesystem::create_directories(config, error);
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // pipewire starts and reads it.
    std::ofstream(config + "/null-sink.conf") << kPipeWireNullSink;
    const std::string bus = "unix:path=" + folder_ + "/bus";
    const Environment env{{"HOME", folder_},
                          {"XDG_RUNTIME_DIR", folder_},
                          {"XDG_CONFIG_HOME", folder_ + "/config"},
                          {"DBUS_SESSION_BUS_ADDRESS", bus},
                          {"PIPEWIRE_LOG_SYSTEMD", "false"}};
    // kill9() leaves the bus running, so a start after it goes on with the same one.
    if (!bus_.running() &&
        !bus_.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                    env, folder_ + "/dbus.log")) {
        return false;
    }
    const std::int64_t busUntil = NowNanoseconds() + 5'000'000'000;
    while (!SocketTakesConnections(folder_ + "/bus") && NowNanoseconds() < busUntil) {
        SleepMs(10);
    }
    if (!process_.start({"pipewire"}, env, log())) {
        return false;
    }
    // Gives pipewire time to open its socket before its two clients look for it.
    SleepMs(200);
    if (!sessionManager_.start({"wireplumber"}, env, folder_ + "/wireplumber.log") ||
        !pulse_.start({"pipewire-pulse"}, env, log())) {
        return false;
    }
    const std::string socket = folder_ + "/pulse/native";
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    while (NowNanoseconds() < until) {
        if (!process_.running() || !pulse_.running()) {
            return false;
        }
        // A server that takes connections may not have its sink yet, so the sink must be listed
        // too. The connection is tried first because pactl is of no use without it.
        if (SocketTakesConnections(socket) &&
            RunCommand({"pactl", "list", "short", "sinks"}, clientEnvironment())
                    .output.find("null") != std::string::npos) {
            return !silence || settle(silenceLatencyMs);
        }
        SleepMs(20);
    }
    return false;
}

// Returns once the server takes connections, or false as soon as its process ends or 10 seconds
// pass. With `silence` it also needs settle() to succeed.
bool SoundServer::start(bool debugLog, bool silence, int silenceLatencyMs) {
    if (kind_ == Kind::PipeWire) {
        return startPipeWire(silence, silenceLatencyMs);
    }
    const std::string socket = folder_ + "/native";
    // -n leaves out the default script, so only the two modules named here are loaded. The sink
    // comes before the protocol: once the socket answers, the sink is there, and it need not be
    // looked for as with PipeWire.
    std::vector<std::string> argv{
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disable-shm=yes",
        "--use-pid-file=no",
        "--log-target=stderr",
        "--log-time=1",
        debugLog ? "--log-level=debug" : "--log-level=notice",
        "--load=module-null-sink sink_name=null rate=48000",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
    const Environment env{
        {"HOME", folder_}, {"XDG_RUNTIME_DIR", folder_}, {"PULSE_RUNTIME_PATH", folder_}};
    if (!process_.start(argv, env, log())) {
        return false;
    }
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    while (NowNanoseconds() < until) {
        if (!process_.running()) {
            return false;
        }
        if (SocketTakesConnections(socket)) {
            return !silence || settle(silenceLatencyMs);
        }
        SleepMs(10);
    }
    process_.stop();
    return false;
}

// A fresh null sink renders its first two seconds of silence at once and then sleeps until
// they are due: a stream that joins meanwhile is not heard until then. Once the stream of silence
// asks for a short latency, suspending the sink and resuming it makes it start again from now,
// in short blocks, as it will stay.
bool SoundServer::settle(int latencyMs) {
    // /dev/zero has no end, so this stream keeps the sink busy for as long as the server is up.
    if (!silence_.start(
            {"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
             "--latency-msec=" + std::to_string(latencyMs), "--client-name=silence", "/dev/zero"},
            clientEnvironment(), folder_ + "/pacat.log")) {
        return false;
    }
    const std::int64_t until = NowNanoseconds() + 5'000'000'000;
    while (NowNanoseconds() < until) {
        const CommandResult inputs =
            RunCommand({"pactl", "list", "short", "sink-inputs"}, clientEnvironment());
        // The stream has to be connected before the sink is suspended, or the sink would resume
        // without its short latency. On a server just started, any line in the list is this
        // stream.
        if (inputs.exitCode == 0 && !inputs.output.empty()) {
            return RunCommand({"pactl", "suspend-sink", "null", "1"}, clientEnvironment())
                           .exitCode == 0 &&
                   RunCommand({"pactl", "suspend-sink", "null", "0"}, clientEnvironment())
                           .exitCode == 0;
        }
        SleepMs(10);
    }
    return false;
}

// Kills the server at once, so that its clients lose it without warning; the stream of silence, a
// client itself, is merely stopped.
void SoundServer::kill9() {
    pulse_.kill9();
    sessionManager_.kill9();
    process_.kill9();
    silence_.stop();
}

// A frozen server keeps its connections open but answers nothing, so its clients see a stall and
// not a disconnection.
void SoundServer::freeze() {
    for (const pid_t p : pids()) {
        kill(p, SIGSTOP);
    }
}

void SoundServer::thaw() {
    for (const pid_t p : pids()) {
        kill(p, SIGCONT);
    }
}

// Thaws first: a frozen process does not act on SIGTERM, and stopping it would use up the whole
// grace and end in SIGKILL. Then the clients go before the servers they talk to, and the bus last.
void SoundServer::stop() {
    thaw();
    silence_.stop();
    pulse_.stop();
    sessionManager_.stop();
    process_.stop();
    bus_.stop();
}

Environment SoundServer::clientEnvironment() const {
    return {{"PULSE_SERVER", address()}, {"XDG_RUNTIME_DIR", folder_}, {"HOME", folder_}};
}

int SoundServer::underrunsLogged() const {
    std::ifstream in(log());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // Without its first letter the word matches both "Underrun" and "underrun". The program's
        // name must be on the same line, so underruns of the stream of silence do not count.
        if (line.find("nderrun") != std::string::npos &&
            line.find("Hamonera") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Lets Xvfb choose a free display number and report it through a pipe, so tests running side by
// side do not fight over one.
bool VirtualDisplay::start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                        "-screen",   "0",          "1400x800x24",
                                        "-nolisten", "tcp",        "-noreset"};
    // Xvfb is given the pipe by number in its arguments, so the descriptor must stay open in it
    // under that number.
    const bool started = process_.start(argv, {}, folder_ + "/xvfb.log", -1, {fds[1]});
    close(fds[1]);
    std::string number;
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    // The number counts only with its newline, as it could arrive in pieces: "9" and then "9\n"
    // make ":99". If Xvfb ends early, the pipe closes and the loop gives up at once.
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

Recorder::~Recorder() {
    stop();
}

// Records the sink's monitor, which carries what the sink plays, through a pipe read by a thread.
// Earlier recordings are cleared before the new thread starts.
bool Recorder::start(const SoundServer& server, const std::string& logFile) {
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const std::vector<std::string> argv{"parec",          "--device=null.monitor",
                                        "--format=s16le", "--rate=48000",
                                        "--channels=1",   "--latency-msec=2"};
    const bool started = process_.start(argv, server.clientEnvironment(), logFile, fds[1]);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        data_.clear();
        arrivals_.clear();
        pending_.clear();
    }
    // The thread takes over the reading end and closes it when it finishes.
    reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
    return true;
}

void Recorder::readLoop(int fd) {
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // Taken before the lock, so that waiting for another thread does not make the sound seem
        // to arrive later.
        const std::int64_t now = NowNanoseconds();
        std::lock_guard<std::mutex> guard(lock_);
        pending_.append(buffer.data(), static_cast<std::size_t>(n));
        // A read may end in the middle of a sample: 4095 bytes are 2047 samples, and the odd byte
        // stays in pending_ for the next piece.
        const std::size_t whole = pending_.size() / 2;
        for (std::size_t i = 0; i < whole; ++i) {
            std::int16_t v;
            std::memcpy(&v, pending_.data() + 2 * i, 2);
            data_.push_back(v);
        }
        pending_.erase(0, 2 * whole);
        arrivals_.push_back({now, data_.size()});
    }
    close(fd);
}

bool Recorder::waitUntilFlowing(std::chrono::milliseconds timeout) {
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    // A tenth of a second of sound, the last of it fresh.
    while (NowNanoseconds() < until) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (data_.size() >= static_cast<std::size_t>(kRate / 10) && !arrivals_.empty() &&
                NowNanoseconds() - arrivals_.back().nanoseconds < 50'000'000) {
                return true;
            }
        }
        // A recorder that has ended will bring no more sound, so there is no point in waiting out
        // the timeout.
        if (!process_.running()) {
            return false;
        }
        SleepMs(10);
    }
    return false;
}

// The process has to end first: that closes the pipe, which ends the thread's read. Joining before
// it would wait forever.
void Recorder::stop() {
    process_.stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

// A copy, so the caller can work on it while recording goes on. Dividing by 32768 maps -32768 to
// -1 and 16384 to 0.5.
std::vector<float> Recorder::samples() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<float> x(data_.size());
    std::transform(data_.begin(), data_.end(), x.begin(),
                   [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
    return x;
}

// Fits arrival time against sample number with a straight line. Pieces can come late but not
// early, so just the least delayed piece of each quarter second counts. A negative `around` takes
// the whole recording, otherwise the points near that sample if there are at least 3.
std::optional<Recorder::Line> Recorder::fitLine(double around) const {
    std::vector<std::pair<double, double>> points;  // (sample, ns) of the soonest piece per bin
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto bin = static_cast<std::size_t>(kRate / 4);
        for (const Arrival& a : arrivals_) {
            const double s = static_cast<double>(a.samplesSoFar);
            const double t = static_cast<double>(a.nanoseconds);
            const std::size_t b = a.samplesSoFar / bin;
            if (b >= points.size()) {
                points.resize(b + 1, {0.0, std::numeric_limits<double>::infinity()});
            }
            auto& [ps, pt] = points[b];
            // Compares how late each piece is against the nominal rate. At 48 kHz, 4800 samples
            // after 103 ms are 3 ms late and 9600 after 201 ms are 1 ms late, so the second is
            // kept.
            if (t - s / kRate * 1e9 < pt - ps / kRate * 1e9) {
                ps = s;
                pt = t;
            }
        }
    }
    // Quarter seconds in which no piece ended still hold the infinity they were made with.
    std::erase_if(points, [](const auto& p) { return !std::isfinite(p.second); });
    if (around >= 0) {
        std::vector<std::pair<double, double>> near;
        for (const auto& p : points) {
            if (std::fabs(p.first - around) <= kLocalSeconds * kRate) {
                near.push_back(p);
            }
        }
        if (near.size() >= 3) {
            points = std::move(near);
        }
    }
    if (points.empty()) {
        return std::nullopt;
    }
    // One or two points are too few to measure the rate by, so the nominal one is used through the
    // first point.
    if (points.size() < 3) {
        const auto& [s, t] = points.front();
        return Line{t - s / kRate * 1e9, 1e9 / kRate};
    }
    double ms = 0, mt = 0;
    for (const auto& [s, t] : points) {
        ms += s;
        mt += t;
    }
    // Working from the means keeps the products small; clock readings in nanoseconds are so large
    // that their products would lose digits in a double.
    ms /= static_cast<double>(points.size());
    mt /= static_cast<double>(points.size());
    double sst = 0, sss = 0;
    for (const auto& [s, t] : points) {
        sst += (s - ms) * (t - mt);
        sss += (s - ms) * (s - ms);
    }
    // The slope is nanoseconds per sample, about 20833 at 48 kHz, and the line's value at sample 0
    // is the time the recording began by this reckoning.
    const double perSample = sss > 0 ? sst / sss : 1e9 / kRate;
    return Line{mt - perSample * ms, perSample};
}

std::optional<std::int64_t> Recorder::timeOfSample(double index) const {
    const std::optional<Line> line = fitLine(index);
    if (!line) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(line->at0 + index * line->perSample);
}

std::optional<double> Recorder::sampleAt(std::int64_t nanoseconds) const {
    const std::optional<Line> all = fitLine();
    if (!all) {
        return std::nullopt;
    }
    // The local line needs a sample number, which is what is being looked for, so the line through
    // the whole recording gives a rough one first. It is held at 0 or above because a negative
    // number would ask for the whole recording again.
    const double rough = (static_cast<double>(nanoseconds) - all->at0) / all->perSample;
    const std::optional<Line> line = fitLine(std::max(0.0, rough));
    return (static_cast<double>(nanoseconds) - line->at0) / line->perSample;
}

std::optional<double> Recorder::measuredRate() const {
    const std::optional<Line> line = fitLine();
    if (!line) {
        return std::nullopt;
    }
    return 1e9 / line->perSample;
}

bool Program::start(const std::string& path, const VirtualDisplay& display,
                    const SoundServer& server, const std::string& logFile) {
    display_ = display.name();
    Environment env = server.clientEnvironment();
    env.emplace_back("DISPLAY", display_);
    // Makes Qt use X11, and so the virtual display, even when the tests run in a Wayland session.
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    return process_.start({path}, env, logFile);
}

bool Program::waitForWindow(std::chrono::milliseconds timeout) {
    const Environment env{{"DISPLAY", display_}};
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    while (NowNanoseconds() < until && process_.running()) {
        const CommandResult found =
            RunCommand({"xdotool", "search", "--onlyvisible", "--name", kTitle}, env);
        std::istringstream ids(found.output);
        std::string id;
        if (found.exitCode == 0 && (ids >> id)) {
            const CommandResult geometry = RunCommand({"xdotool", "getwindowgeometry", id}, env);
            const std::size_t at = geometry.output.find("Position: ");
            if (at != std::string::npos) {
                // Skips the 10 characters of "Position: " and reads a pair such as "312,180",
                // which click() adds to its own coordinates.
                std::istringstream position(geometry.output.substr(at + 10));
                char comma = 0;
                position >> windowX_ >> comma >> windowY_;
            }
            return true;
        }
        SleepMs(50);
    }
    return false;
}

Mouse::~Mouse() {
    stop();
}

// Keeps one xdotool running that takes commands from a pipe, so that a click does not include the
// time to start a process.
bool Mouse::start(const VirtualDisplay& display) {
    stop();
    int in[2];
    int out[2];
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
    close(in[0]);
    close(out[1]);
    // Stored before the check, so that stop() closes both ends when the start failed.
    in_ = in[1];
    out_ = out[0];
    if (!started) {
        stop();
        return false;
    }
    // Ready once it answers.
    return send("getmouselocation\n") && readLine(std::chrono::milliseconds(5000));
}

// Closing its input lets xdotool finish by itself before it is told to stop. Clearing pending_
// keeps half an answer from being read as the next process's reply.
void Mouse::stop() {
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    process_.stop();
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    pending_.clear();
}

// A pipe may take just part of the text at a time, so the rest is sent in further writes.
bool Mouse::send(const std::string& commands) {
    std::size_t done = 0;
    while (in_ >= 0 && done < commands.size()) {
        const ssize_t n = write(in_, commands.data() + done, commands.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return done == commands.size();
}

// Waits for one answer and throws it away, keeping what follows it for the next call. Each
// getmouselocation sent needs one call, or the answers would fall out of step with the commands.
bool Mouse::readLine(std::chrono::milliseconds timeout) {
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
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

// xdotool works through its commands in order, so the answer to getmouselocation shows that the
// press or release before it has been carried out. The release happened between the two times
// given. If the press got no answer, the click comes back as it was made, without them.
ClickTime Mouse::click(const Program& program, int clientX, int clientY) {
    ClickTime click;
    const std::string x = std::to_string(program.windowX() + clientX);
    const std::string y = std::to_string(program.windowY() + clientY);
    if (!send("mousemove " + x + " " + y + "\nmousedown 1\ngetmouselocation\n") ||
        !readLine(std::chrono::milliseconds(5000))) {
        return click;
    }
    SleepMs(20);
    click.releaseSentAfter = NowNanoseconds();
    click.ok = send("mouseup 1\ngetmouselocation\n") && readLine(std::chrono::milliseconds(5000));
    click.releaseSentBy = NowNanoseconds();
    return click;
}

// The middle of button k in window coordinates, for k from 0 to 27: seven columns of four. k = 9
// is column 2, row 1, at 464 + 28 = 492 and 512 + 20 = 532. Button 21 has an x of its own, and the
// buttons of the last column are wider.
Point NoteButton(int k) {
    constexpr std::array<int, 7> kColumnX{168, 288, 464, 584, 768, 888, 1064};
    constexpr std::array<std::array<int, 4>, 7> kRowY{{{472, 536, 576, 616},
                                                       {472, 536, 576, 616},
                                                       {472, 512, 552, 616},
                                                       {472, 512, 552, 616},
                                                       {472, 536, 576, 616},
                                                       {488, 536, 560, 600},
                                                       {472, 536, 576, 616}}};
    const int cell = k / 4;
    const int x = k == 21 ? 944 : kColumnX[cell];
    const int width = cell == 6 ? 68 : 56;
    return {x + width / 2, kRowY[cell][k % 4] + 41 / 2};
}

}  // namespace hamonera::test
