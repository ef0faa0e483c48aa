#pragma once

// The real program with its embedded synthesizer, a real sound server and a real display, run
// from a test: a private PulseAudio server with only a null sink, a virtual X display, a recorder
// on the sink's monitor, the program itself and a mouse. Every process is started here, known by
// its id, and stopped by it when its object goes (also when a test fails half way); each also
// dies with the test process should that end first.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hamonera::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The monotonic clock, in nanoseconds, as the program's own clock reads it.
std::int64_t NowNanoseconds();
void SleepMs(int ms);

// The programs the rig runs that cannot be found on PATH.
std::vector<std::string> MissingTools();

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

// PulseAudio with a null sink ("null") and nothing else, listening on <folder>/native for anyone
// (auth-anonymous), never exiting when idle. The folder doubles as its runtime folder and home.
//
// A stream of silence (pacat from /dev/zero) plays into the sink all the while and keeps it in
// short blocks, as a sound card plays: without a client that asks for a short latency, a null
// sink renders two seconds at a time and a stream that joins is not heard until they are over.
class SoundServer {
public:
    // PulseAudio, or PipeWire (pipewire, wireplumber and pipewire-pulse with a private session
    // bus and a null sink of its own) speaking the same protocol on <folder>/pulse/native.
    // HAMONERA_TEST_SOUND_SERVER=pipewire in the test's environment picks PipeWire.
    enum class Kind { PulseAudio, PipeWire };
    static Kind KindFromEnvironment();

    explicit SoundServer(std::string folder, Kind kind = KindFromEnvironment())
        : folder_(std::move(folder)), kind_(kind) {}
    ~SoundServer();

    // Starts it and waits until its socket takes connections. A debug log (which reports every
    // stream underrun) goes to log(), appended across restarts.
    // Without `silence` no stream of silence plays and the sink idles when nothing else does:
    // for measuring what a client costs the server, not for recording.
    // `silenceLatencyMs` is the latency the stream of silence asks for: a short one keeps the
    // sink's own latency short whatever else joins, so that the time at which the sink's monitor
    // delivers a sample stays the same distance from when it is played (the benchmark's way).
    bool start(bool debugLog = false, bool silence = true, int silenceLatencyMs = 10);
    // Gone at once, as if it had crashed: its clients see their connections drop.
    void kill9();
    // Stopped (SIGSTOP) and let go on (SIGCONT): a server that hangs, its connections open.
    void freeze();
    void thaw();
    void stop();
    bool running() { return process_.running(); }
    // The process that mixes (pulseaudio, or pipewire), and every process of the server.
    pid_t pid() const { return process_.pid(); }
    std::vector<pid_t> pids() const;
    Kind kind() const { return kind_; }
    const char* name() const { return kind_ == Kind::PipeWire ? "PipeWire" : "PulseAudio"; }

    std::string address() const;
    std::string log() const { return folder_ + "/pulseaudio.log"; }
    // What a client of this server needs in its environment.
    Environment clientEnvironment() const;
    // Lines of the log that report a playback stream running dry (PulseAudio only).
    int underrunsLogged() const;

private:
    bool settle(int latencyMs);
    bool startPipeWire(bool silence, int silenceLatencyMs);

    std::string folder_;
    Kind kind_;
    ChildProcess process_;
    ChildProcess silence_;
    // PipeWire's others.
    ChildProcess bus_;
    ChildProcess sessionManager_;
    ChildProcess pulse_;
};

// A virtual X display (Xvfb) on the first free display number, which it picks itself.
class VirtualDisplay {
public:
    explicit VirtualDisplay(std::string folder) : folder_(std::move(folder)) {}
    bool start();
    void stop() { process_.stop(); }
    const std::string& name() const { return name_; }  // ":N"

private:
    std::string folder_;
    std::string name_;
    ChildProcess process_;
};

// The sink's monitor recorded with parec at 48 kHz, mono, 16 bit. Each piece read from parec is
// noted with the time it came in, which places the recording on the monotonic clock.
class Recorder {
public:
    static constexpr double kRate = 48000.0;

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool start(const SoundServer& server, const std::string& logFile);
    // Waits until sound data has come in for a while, so that the monitor delivers.
    bool waitUntilFlowing(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    void stop();

    std::vector<float> samples() const;
    // The monotonic time at which the sink played sample `index`. No piece of sound comes in
    // before it was played, and some come in very soon after: in every quarter second the piece
    // that came soonest (its arrival time less its samples' length) is taken, and a straight
    // line fitted through those gives the time of any sample, so that the sink's clock may run
    // a little fast or slow against the system's (fitted through the pieces of the 1.5 s on
    // either side). Late by about the shortest time parec takes to pass a piece on (well under a
    // millisecond).
    std::optional<std::int64_t> timeOfSample(double index) const;
    // The sample played at a monotonic time (the inverse of timeOfSample).
    std::optional<double> sampleAt(std::int64_t nanoseconds) const;
    // The sink's sample rate as the system's clock measures it.
    std::optional<double> measuredRate() const;

private:
    struct Arrival {
        std::int64_t nanoseconds;
        std::size_t samplesSoFar;
    };
    struct Line {
        double at0;        // ns at sample 0
        double perSample;  // ns per sample
    };
    void readLoop(int fd);
    // Through the soonest pieces of the bins within kLocalSeconds of `around` (a sample index),
    // or of all bins when it is negative. Local, because the sink's latency changes when a
    // stream with a shorter one joins or leaves: pieces then come in a little sooner or later
    // after they were played, and a line through all of them would tilt.
    std::optional<Line> fitLine(double around = -1) const;
    static constexpr double kLocalSeconds = 1.5;

    ChildProcess process_;
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<std::int16_t> data_;
    std::vector<Arrival> arrivals_;
    std::string pending_;
};

// The program under test on a display, playing through a sound server.
class Program {
public:
    // The window's title as the program sets it.
    static constexpr const char* kTitle = "ハモネラ";

    bool start(const std::string& path, const VirtualDisplay& display, const SoundServer& server,
               const std::string& logFile);
    // Waits until the main window is mapped and gives its position on the screen.
    bool waitForWindow(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    bool running() { return process_.running(); }
    void stop() { process_.stop(); }
    // Waits for the program to end by itself: its exit code, or empty if it did not in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        return process_.wait(timeout);
    }
    pid_t pid() const { return process_.pid(); }
    int windowX() const { return windowX_; }
    int windowY() const { return windowY_; }

private:
    ChildProcess process_;
    std::string display_;
    int windowX_ = 8;
    int windowY_ = 31;
};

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

// The centres of the controls the tests press, in client coordinates.
struct Point {
    int x;
    int y;
};
inline constexpr Point kPlayButton{696 + 50, 56 + 40};
inline constexpr Point kQuitButton{1256 + 40, 16 + 28};
// Note button k of the grid: cell k / 4, row k % 4.
Point NoteButton(int k);

}  // namespace hamonera::test
