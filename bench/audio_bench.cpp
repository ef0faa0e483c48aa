// The sound as it comes out of a real sound server, and what it costs, measured from outside.
//
// Everything runs against a private PulseAudio server with a null sink whose monitor is recorded
// (the machinery of the end-to-end tests). The program itself runs under Xvfb and is clicked
// with xdotool; its CPU is read from /proc/PID/task/*/schedstat (every thread, the whole
// process), the server's the same way.
//
// 1. Buffer choice, the embedded synthesizer in this process: notes sent at moments that fall
//    anywhere inside a request, for a few target lengths and request sizes of the stream's
//    buffer. For each: send to sound in the recording (min, mean, max), dropouts, underruns in
//    the server's log and this process's CPU while it plays four notes a second.
// 2. The program, on the machine as it is, on two cores that two busy loops keep loaded, and on
//    two cores with ten busy loops; each with the real-time audio thread it asks for, and again
//    without real-time scheduling for anyone (as on a desktop without rtkit):
//    - the melody (play button) in N runs: each onset against its nominal place (800 ms apart
//      from the first), the melody's length (first onset to the final note's release) against
//      6400 ms, notes found, dropouts and underruns, and the whole process's CPU and wake-ups
//      meanwhile;
//    - the process's CPU while idle, from 2 s after the last note, and the server's CPU on the
//      program's behalf after the longer silence (against the server's own before the program
//      started; each of its processes too: pipewire, its PulseAudio service and wireplumber),
//      on a sink with nothing else to play; then, on that sink, the melody once more
//      with nothing recording: the recorder and the stream of silence ask for a 2 ms latency,
//      which paces the server and through it the program's stream, while a sink that only the
//      program plays to is paced by the program's own buffer, as a sound card is; and, beside
//      it, what a process that does nothing but get woken as often costs on this machine; and
//      last the server stopped (SIGSTOP) mid-melody, and how soon the quit button ends the
//      program;
//    - click to heard at the sink, a note button after a short silence (stream corked) and
//      after a long one (stream closed), median of several clicks;
//    - the server killed mid-melody and started again: the program alive, and how soon a note
//      clicked after the server came back was heard.
//
// Times in the recording are placed on the system's monotonic clock by the recorder (the time
// each piece of sound came in), so a sink clock that runs fast or slow does not count as an error.
// A click's time is the moment its release was handed to a running xdotool.
//
// Usage: audio_bench [--quick] [--buffers] [--only LABEL|server] [--program PATH]
//                    [--silences SHORT_MS,LONG_MS] [--clicks N]
//   --buffers: only the buffer choice of part 1.
//   --only: one scenario of part 2 by its label ("idle", "2 busy", ...), or "server" for the
//   sink with nothing else to play.
//   --silences: the silences before the clicks of click to heard (800 and 4000 ms unless given);
//   --clicks: how many clicks after each (7, or 2 with --quick, unless given).
#include <dirent.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"
#include "sound/StreamMeter.h"
#include "support/AudioAnalysis.h"
#include "support/ControlPoints.h"
#include "support/Mouse.h"
#include "support/Program.h"
#include "support/Recorder.h"
#include "support/SoundServer.h"
#include "support/Statistics.h"
#include "support/ToolCheck.h"

namespace {

using namespace hamonera;
using namespace hamonera::test;

constexpr double kRate = Recorder::kRate;
constexpr int kSilenceLatencyMs = 2;

// The goals the figures are held to, printed beside them in the report and in the FIGURE lines.
constexpr double kOnsetGoalMs = 2;              // worst onset error of a melody
constexpr double kLengthGoalMs = 3;             // melody length error
constexpr double kMelodyCpuGoal = 0.02;         // cores, the whole process during the melody
constexpr double kIdleCpuGoal = 0.002;          // cores, from 2 s after the last note
constexpr double kServerClosedCpuGoal = 0.001;  // cores, the server's after the longer silence
constexpr double kFrozenQuitGoalMs = 200;       // the quit click to exit, the server stopped
constexpr double kShortSilenceGoalMs = 12;      // click to heard, median, stream corked
constexpr double kLongSilenceGoalMs = 25;       // click to heard, median, stream closed
constexpr double kSoundBackGoalMs = 1000;       // a note heard after the server is back

int CountLines(const std::string& file) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

// Underrun reports of the synthesizer's stream in the server's log after line `from`.
int UnderrunsSince(const std::string& log, int from) {
    std::ifstream in(log);
    int n = 0;
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (++n > from && line.find("nderrun") != std::string::npos &&
            line.find("Hamonera") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// What each thread of a process has used so far, by thread id: its time on the CPU
// (schedstat) and how many times it went to sleep (voluntary context switches), each sleep
// being one wake-up later.
struct ThreadUse {
    std::int64_t cpuNanoseconds = 0;
    std::int64_t sleeps = 0;
};

std::map<int, ThreadUse> ThreadsUse(pid_t pid) {
    std::map<int, ThreadUse> out;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return out;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int tid = std::atoi(entry->d_name);
        const std::optional<SchedStat> stat = ReadSchedStat(pid, tid);
        if (!stat) {
            continue;
        }
        ThreadUse use;
        use.cpuNanoseconds = stat->runningNanoseconds;
        std::ifstream status(folder + "/" + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                use.sleeps = std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
        out[tid] = use;
    }
    closedir(dir);
    return out;
}

// A process's CPU, in cores, over a span of wall time: every thread's time on the CPU from
// /proc/PID/task/*/schedstat, read every 50 ms while it waits so that a thread that ends
// meanwhile still counts (but for its last 50 ms). Its wake-ups are counted alongside.
class CpuMeter {
public:
    explicit CpuMeter(pid_t pid) : pid_(pid) {}
    void start() {
        first_ = ThreadsUse(pid_);
        last_ = first_;
        wall_ = NowNanoseconds();
    }
    void wait(int ms) {
        const std::int64_t until = NowNanoseconds() + static_cast<std::int64_t>(ms) * 1'000'000;
        while (NowNanoseconds() < until) {
            SleepMs(static_cast<int>(
                std::clamp<std::int64_t>((until - NowNanoseconds()) / 1'000'000, 1, 50)));
            sample();
        }
    }
    double cores() {
        sample();
        wallEnd_ = NowNanoseconds();
        const double wall = static_cast<double>(wallEnd_ - wall_);
        std::int64_t used = 0;
        for (const auto& [tid, use] : last_) {
            used += use.cpuNanoseconds - since(tid).cpuNanoseconds;
        }
        return wall > 0 ? static_cast<double>(used) / wall : 0.0;
    }
    // Wake-ups a second of all threads together over the same span, after cores().
    double wakeUpsPerSecond() const {
        const double wall = static_cast<double>(wallEnd_ - wall_);
        std::int64_t sleeps = 0;
        for (const auto& [tid, use] : last_) {
            sleeps += use.sleeps - since(tid).sleeps;
        }
        return wall > 0 ? static_cast<double>(sleeps) * 1e9 / wall : 0.0;
    }
    // The same span by thread name (threads of one name added up), after cores().
    std::map<std::string, double> coresByThread() const {
        std::map<std::string, double> out;
        const double wall = static_cast<double>(wallEnd_ - wall_);
        for (const auto& [tid, use] : last_) {
            std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(tid) +
                             "/comm");
            std::string name;
            if (!std::getline(in, name)) {
                name = "(ended)";
            }
            out[name] +=
                wall > 0
                    ? static_cast<double>(use.cpuNanoseconds - since(tid).cpuNanoseconds) / wall
                    : 0.0;
        }
        return out;
    }

private:
    void sample() {
        for (const auto& [tid, use] : ThreadsUse(pid_)) {
            last_[tid] = use;
        }
    }
    // A thread's use at the start, or none for a thread started since.
    ThreadUse since(int tid) const {
        const auto it = first_.find(tid);
        return it != first_.end() ? it->second : ThreadUse{};
    }
    pid_t pid_;
    std::map<int, ThreadUse> first_;
    std::map<int, ThreadUse> last_;
    std::int64_t wall_ = 0;
    std::int64_t wallEnd_ = 0;
};

// The scheduling of the program's audio thread, by its name: "SCHED_FIFO 3", "SCHED_OTHER", or
// "no audio thread".
// The scheduling of the program's audio thread (its sound server connection's loop,
// "hamonera-audio") and of every thread of it that runs real-time: through PipeWire the stream
// renders on PipeWire's data thread, which the server's library raises, not on that loop.
std::string AudioThreadScheduling(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return "no process";
    }
    std::string audio = "no audio thread";
    std::string realtime;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string task = folder + "/" + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream stat(task + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::vector<std::string> f;
        for (std::string x; fields >> x;) {
            f.push_back(x);
        }
        // Fields from the third on: rt_priority is the 40th, policy the 41st.
        if (f.size() <= 38) {
            continue;
        }
        const int policy = std::atoi(f[38].c_str());
        const char* names[] = {"SCHED_OTHER", "SCHED_FIFO",    "SCHED_RR", "SCHED_BATCH", "",
                               "SCHED_IDLE",  "SCHED_DEADLINE"};
        const bool rt = policy == 1 || policy == 2;
        const std::string scheduling =
            std::string(policy >= 0 && policy <= 6 ? names[policy] : "?") + (rt ? " " + f[37] : "");
        if (name == "hamonera-audio") {
            audio = scheduling;
        } else if (rt) {
            realtime += "; " + name + " (" + entry->d_name + ") " + scheduling;
        }
    }
    closedir(dir);
    return audio + realtime;
}

std::vector<float> Attack(std::int16_t semitone) {
    return AttackOf(RenderNote(semitone, 1.0, 0.2), 0.02, kRate);
}

// The busy machine: this process and all it starts from now on on two cores, with busy loops
// on them.
class BusyCores {
public:
    bool start(int loops) {
        cpu_set_t all;
        CPU_ZERO(&all);
        if (sched_getaffinity(0, sizeof(all), &all) != 0) {
            return false;
        }
        saved_ = all;
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c) {
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &two);
                cores_ += (taken++ == 0 ? "" : ",") + std::to_string(c);
            }
        }
        if (taken < 2 || sched_setaffinity(0, sizeof(two), &two) != 0) {
            return false;
        }
        pinned_ = true;
        for (int i = 0; i < loops; ++i) {
            loops_.push_back(std::make_unique<ChildProcess>());
            loops_.back()->start({"yes"}, {}, "");
        }
        return true;
    }

    void stop() {
        loops_.clear();
        if (pinned_) {
            sched_setaffinity(0, sizeof(saved_), &saved_);
            pinned_ = false;
        }
    }

    ~BusyCores() { stop(); }
    const std::string& cores() const { return cores_; }

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
    std::string cores_;
    std::vector<std::unique_ptr<ChildProcess>> loops_;
};

// No real-time scheduling from here on, for this process and what it starts: the capability to
// ask for it is dropped for good.
bool DropRealtime() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    auto& d = data[CAP_SYS_NICE / 32];
    d.effective &= ~bit;
    d.permitted &= ~bit;
    d.inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) {
        return false;
    }
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    return true;
}

// ---- 1. Buffer choice -----------------------------------------------------------------------

struct BufferFigures {
    Summary latency;
    int found = 0;
    int sent = 0;
    int gaps = 0;
    int underruns = 0;
    double cpu = 0;
    double latencyMs = 0;  // what the stream set
    std::string realtime;
};

// Notes sent 250 to 310 ms apart, the moment inside a request left to chance, and found again
// in the recording; this process's CPU meanwhile.
BufferFigures BufferRun(SoundServer& server, const std::string& folder, int target, int request,
                        int notes) {
    BufferFigures f;
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    Recorder recorder;
    if (!recorder.start(server, folder + "/parec.log") || !recorder.waitUntilFlowing()) {
        return f;
    }
    const int logFrom = CountLines(server.log());
    FluidSynthOutput::Options options;
    options.targetFrames = target;
    options.requestFrames = request;
    FluidSynthOutput synth(options);
    if (!synth.available()) {
        return f;
    }
    const MidiHandle handle = synth.openDefault();
    std::vector<std::int64_t> sentAt;
    std::uint32_t seed = 2024;
    CpuMeter cpu(getpid());
    cpu.start();
    for (int i = 0; i < notes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        SleepMs(100 + static_cast<int>((seed >> 16) % 60));
        sentAt.push_back(NowNanoseconds());
        synth.sendShortMessage(handle, NotePlayer::NoteOnMessage(7));
        SleepMs(150);
        synth.sendShortMessage(handle, NotePlayer::NoteOffMessage(7));
    }
    f.cpu = cpu.cores();
    const StreamMeter& meter = synth;
    const StreamReport report = meter.streamReport();
    f.latencyMs = report.latencyMs;
    f.realtime = report.realtime;
    SleepMs(400);
    recorder.stop();
    f.underruns = UnderrunsSince(server.log(), logFrom);
    const std::vector<float> sound = recorder.samples();
    const std::vector<Onset> onsets = FindOnsets(sound, Attack(7), kRate);
    f.sent = notes;
    f.found = static_cast<int>(onsets.size());
    f.gaps = static_cast<int>(FindDropouts(sound, kRate).size());
    std::vector<double> latency;
    for (const Onset& o : onsets) {
        const std::int64_t t = recorder.timeOfSample(o.seconds * kRate).value_or(0);
        // The note sent last before the onset.
        const auto it = std::upper_bound(sentAt.begin(), sentAt.end(), t);
        if (it != sentAt.begin()) {
            latency.push_back(static_cast<double>(t - *(it - 1)) * 1e-6);
        }
    }
    f.latency = Summarize(latency);
    return f;
}

// ---- 2. The program ---------------------------------------------------------------------------

// Where the melody's seven G4 notes (six of 800 ms, the final one of 1600 ms) are in a
// recording: each onset against its place from the first, and the final note's release against
// the end of the melody. `at` turns a time in the sound into nanoseconds of the clock.
struct MelodyTiming {
    std::string problem;
    int notes = 0;
    double worstOnsetMs = 0;
    double firstIntervalErrorMs = 0;
    double lengthErrorMs = 0;
    double heldErrorMs = 0;  // the final note's part of it: how long it was held, less 1600 ms
    double releaseFromFirstMs = 0;
    std::int64_t firstNanoseconds = 0;
};

struct MelodyRun {
    bool ok = false;
    std::string problem;
    MelodyTiming timing;
    double clickToSoundMs = 0;
    int gaps = 0;
    int underruns = 0;
    double cpu = 0;
    double wakeUps = 0;  // a second, all threads
    std::map<std::string, double> cpuByThread;
};

// The silences before the clicks of "click to heard": short (the stream inactive or corked) and
// long (the stream closed), in milliseconds; --silences changes them.
struct Silences {
    int shortMs = 800;
    int longMs = FluidSynthOutput::kCloseAfterMs + 1000;
};

struct ProgramFigures {
    std::string problem;
    std::string audioThread;
    std::vector<MelodyRun> melodies;
    double idleCpu = -1;
    Silences silences;
    std::vector<double> shortSilenceMs;
    std::vector<double> longSilenceMs;
    bool survivedKill = false;
    double soundBackMs = -1;
};

// The program on a display with a mouse, recorded.
class Session {
public:
    Session(SoundServer& server, std::string folder, std::string program)
        : server_(server), folder_(std::move(folder)), program_(std::move(program)) {}

    bool start(std::string& problem) {
        if (!display_.start() || !mouse_.start(display_)) {
            problem = "Xvfb or xdotool did not start";
            return false;
        }
        if (!hamonera_.start(program_, display_, server_, folder_ + "/hamonera.log") ||
            !hamonera_.waitForWindow()) {
            problem = "the program's window did not appear";
            return false;
        }
        return true;
    }
    void stop() {
        recorder_.stop();
        mouse_.stop();
        hamonera_.stop();
        display_.stop();
    }
    bool record() {
        recorder_.stop();
        return recorder_.start(server_, folder_ + "/parec.log") && recorder_.waitUntilFlowing();
    }
    ClickTime click(Point p) { return mouse_.click(hamonera_, p.x, p.y); }
    Recorder& recorder() { return recorder_; }
    Program& program() { return hamonera_; }

private:
    SoundServer& server_;
    std::string folder_;
    std::string program_;
    VirtualDisplay display_{folder_};
    Mouse mouse_;
    Recorder recorder_;
    Program hamonera_;
};

MelodyTiming TimeMelody(const std::vector<float>& sound,
                        const std::function<std::int64_t(double)>& at) {
    MelodyTiming f;
    const std::vector<Onset> melody = FindOnsets(sound, Attack(7), kRate);
    f.notes = static_cast<int>(melody.size());
    if (melody.size() != 7) {
        f.problem = "found " + std::to_string(melody.size()) + " G4 onsets, not 7";
        return f;
    }
    const std::int64_t first = at(melody.front().seconds);
    f.firstNanoseconds = first;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const double error = static_cast<double>(at(melody[i].seconds) - first) * 1e-6 -
                             800.0 * static_cast<double>(i);
        f.worstOnsetMs = std::max(f.worstOnsetMs, std::fabs(error));
        if (i == 1) {
            f.firstIntervalErrorMs = error;
        }
    }
    // From the first onset to the final note's release: to the final onset, and for as long as
    // that note was held (HeldFor: the release read from the dry note's fall, which the reverb
    // blurs far less than it does the loudness curve).
    const double last = melody.back().seconds;
    const std::optional<double> held = HeldFor(sound, last, 7, 1.6, kRate);
    if (!held) {
        f.problem = "the final note's release was not found";
        return f;
    }
    // The release is placed on the clock as the onsets are: a sink whose clock runs apart from
    // the system's (a null sink runs about 0.2 % fast while a stream with a short buffer plays
    // to it) holds the note for more or fewer of its samples than the time says.
    const std::int64_t release = at(last + *held);
    f.releaseFromFirstMs = static_cast<double>(release - first) * 1e-6;
    f.lengthErrorMs = f.releaseFromFirstMs - 6400.0;
    f.heldErrorMs = static_cast<double>(release - at(last)) * 1e-6 - 1600.0;
    return f;
}

// The melody rendered offline with every message exactly in its place, measured as a recording
// is, at several times since the synthesizer started (its reverb modulates its delays as it
// runs): what the measure itself reads where the melody is exact. Rendered once.
struct Yardstick {
    std::string problem;
    double lowMs = 0;  // length error, the least and the most
    double highMs = 0;
};

MelodyTiming RenderExactMelody(double startSeconds) {
    const auto frameOf = [](double seconds) {
        return static_cast<std::int64_t>(std::lround(seconds * kRate));
    };
    std::vector<TimedMessage> messages;
    for (int i = 0; i < 7; ++i) {
        messages.push_back({frameOf(startSeconds + 0.8 * i), NotePlayer::NoteOnMessage(7)});
        messages.push_back(
            {frameOf(startSeconds + (i < 6 ? 0.8 * (i + 1) : 6.4)), NotePlayer::NoteOffMessage(7)});
    }
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });
    const std::vector<float> sound = RenderMessages(messages, startSeconds + 7.5, true);
    if (sound.empty()) {
        MelodyTiming f;
        f.problem = "no soundfont";
        return f;
    }
    return TimeMelody(sound,
                      [](double seconds) { return static_cast<std::int64_t>(seconds * 1e9); });
}

const Yardstick& MelodyYardstick() {
    static const Yardstick yardstick = [] {
        Yardstick y;
        std::vector<double> readings;
        // Starts on whole blocks, so that every message is exactly in its place.
        for (const double start : {0.5, 1.0, 1.7, 2.3, 2.9, 3.6, 4.1, 5.3, 7.7}) {
            const MelodyTiming t = RenderExactMelody(start);
            if (!t.problem.empty()) {
                y.problem = t.problem;
                return y;
            }
            readings.push_back(t.lengthErrorMs);
        }
        y.lowMs = *std::min_element(readings.begin(), readings.end());
        y.highMs = *std::max_element(readings.begin(), readings.end());
        return y;
    }();
    return yardstick;
}

// The melody after a silence long enough for the stream to be closed.
MelodyRun Melody(Session& session, SoundServer& server) {
    MelodyRun f;
    if (!session.record()) {
        f.problem = "the recorder did not start";
        return f;
    }
    const int logFrom = CountLines(server.log());
    CpuMeter cpu(session.program().pid());
    const ClickTime play = session.click(kPlayButton);
    cpu.start();
    cpu.wait(6400);
    f.cpu = cpu.cores();
    f.wakeUps = cpu.wakeUpsPerSecond();
    f.cpuByThread = cpu.coresByThread();
    SleepMs(1000);
    Recorder& recorder = session.recorder();
    recorder.stop();
    f.underruns = UnderrunsSince(server.log(), logFrom);
    const std::vector<float> sound = recorder.samples();
    auto at = [&](double seconds) { return recorder.timeOfSample(seconds * kRate).value_or(0); };
    f.timing = TimeMelody(sound, at);
    f.gaps = static_cast<int>(FindDropouts(sound, kRate).size());
    if (!f.timing.problem.empty()) {
        f.problem = f.timing.problem;
        return f;
    }
    f.clickToSoundMs =
        static_cast<double>(f.timing.firstNanoseconds - play.releaseSentAfter) * 1e-6;
    f.ok = true;
    return f;
}

// Note button 9 (A4) clicked after `silenceMs` of silence, `clicks` times: click to heard.
// Each counted click follows a note by that silence: the first one too, after a click of its own,
// since what came before (the idle measurement, a longer silence) may have closed the stream.
std::vector<double> ClicksAfterSilence(Session& session, int silenceMs, int clicks) {
    std::vector<double> out;
    session.click(NoteButton(9));
    // The note and its tail end; the next wait is the silence.
    SleepMs(400 + 1200);
    for (int i = 0; i < clicks; ++i) {
        if (!session.record()) {
            break;
        }
        SleepMs(silenceMs);
        const ClickTime c = session.click(NoteButton(9));
        SleepMs(400);
        Recorder& recorder = session.recorder();
        recorder.stop();
        const std::vector<Onset> a4 = FindOnsets(recorder.samples(), Attack(9), kRate);
        if (a4.size() == 1) {
            const std::int64_t t = recorder.timeOfSample(a4.front().seconds * kRate).value_or(0);
            out.push_back(static_cast<double>(t - c.releaseSentAfter) * 1e-6);
        }
        // The note and its tail end; the next wait is the silence.
        SleepMs(1200);
    }
    return out;
}

// What the program costs the sound server, on a server whose sink has nothing else to play (so
// that it idles): before the program, with the program started, with its stream corked after a
// note, and after the longer silence, when the stream is closed. Then the melody on that sink,
// which nothing but the program's own stream paces, as a sound card with no other client is: the
// program's CPU and wake-ups and the server's CPU meanwhile. Recording a sink needs a client that
// asks for a short latency, and that paces the server and through it the program's stream; here
// nothing records.
struct ServerCost {
    std::string problem;
    double alone = -1, started = -1, corked = -1, closed = -1;
    double melodyProgram = -1, melodyWakeUps = -1, melodyServer = -1;
    double bareWakeUps = -1;  // BareWakeUpCost at the program's rate during the melody
    // From 2 s after a note on, as long as the program's idle CPU is measured: the program's and
    // each of the server's processes' (pipewire, its PulseAudio service, wireplumber).
    double idleProgram = -1;
    std::vector<std::pair<std::string, double>> idleServer;
    // Each of the server's processes before the program started, and after the longer silence.
    std::vector<std::pair<std::string, double>> aloneByProcess, closedByProcess;
    // From the quit button's click to the program's exit while the server is stopped (SIGSTOP)
    // mid-melody, in ms; -1 when it did not exit within 2 s.
    double frozenQuitMs = -1;
};

// The CPU of each of the server's processes over the next `ms`, in cores.
std::vector<std::pair<std::string, double>> ServerProcessesCpu(const SoundServer& server, int ms) {
    std::vector<std::pair<std::string, CpuMeter>> meters;
    for (const auto& [name, pid] : server.namedPids()) {
        meters.emplace_back(name, CpuMeter(pid));
        meters.back().second.start();
    }
    std::vector<std::pair<std::string, double>> cores;
    if (meters.empty()) {
        return cores;
    }
    meters.front().second.wait(ms);
    for (auto& [name, meter] : meters) {
        cores.emplace_back(name, meter.cores());
    }
    return cores;
}

// What being woken costs on this machine, for reading the program's CPU while it plays: a
// process that does nothing but wait in poll for a byte on a pipe and answer with one on
// another, as the program's audio thread waits for the server's request and answers with sound,
// woken `perSecond` times a second for `ms` by this process. Its CPU in cores, from /proc, or
// -1 where it could not be measured.
double BareWakeUpCost(double perSecond, int ms) {
    int request[2];
    int answer[2];
    if (perSecond <= 0 || pipe(request) != 0) {
        return -1;
    }
    if (pipe(answer) != 0) {
        close(request[0]);
        close(request[1]);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here: the bench may have other threads.
        char byte = 0;
        for (;;) {
            pollfd wait{request[0], POLLIN, 0};
            if (poll(&wait, 1, -1) < 0 || read(request[0], &byte, 1) != 1 ||
                write(answer[1], &byte, 1) != 1) {
                _exit(0);
            }
        }
    }
    close(request[0]);
    close(answer[1]);
    double cores = -1;
    if (child > 0) {
        CpuMeter meter(child);
        meter.start();
        const auto period = static_cast<std::int64_t>(1e9 / perSecond);
        // NowNanoseconds reads CLOCK_MONOTONIC, the clock the wake-ups are placed on.
        std::int64_t at = NowNanoseconds();
        const std::int64_t until = at + static_cast<std::int64_t>(ms) * 1'000'000;
        char byte = 1;
        bool answered = true;
        while (answered && at < until) {
            at += period;
            const timespec next{static_cast<time_t>(at / 1'000'000'000),
                                static_cast<long>(at % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            answered = write(request[1], &byte, 1) == 1 && read(answer[0], &byte, 1) == 1;
        }
        if (answered) {
            cores = meter.cores();
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    close(request[1]);
    close(answer[0]);
    return cores;
}

ServerCost MeasureServerCost(const std::string& program) {
    ServerCost f;
    TempFolder folder;
    SoundServer server(folder.path());
    if (!server.start(false, false)) {
        f.problem = "the quiet sound server did not start";
        return f;
    }
    Session session(server, folder.path(), program);
    CpuMeter cpu(server.pid());
    cpu.start();
    f.aloneByProcess = ServerProcessesCpu(server, 3000);
    f.alone = cpu.cores();
    if (!session.start(f.problem)) {
        return f;
    }
    cpu.start();
    cpu.wait(2000);
    f.started = cpu.cores();
    session.click(NoteButton(9));
    SleepMs(100 + 1300);  // the note and its tail: then the stream is corked
    cpu.start();
    cpu.wait(std::min(1000, FluidSynthOutput::kCloseAfterMs - 400));
    f.corked = cpu.cores();
    SleepMs(FluidSynthOutput::kCloseAfterMs + 500);
    cpu.start();
    f.closedByProcess = ServerProcessesCpu(server, 5000);
    f.closed = cpu.cores();

    CpuMeter programCpu(session.program().pid());
    session.click(kPlayButton);
    programCpu.start();
    cpu.start();
    programCpu.wait(6400);
    f.melodyProgram = programCpu.cores();
    f.melodyWakeUps = programCpu.wakeUpsPerSecond();
    f.melodyServer = cpu.cores() - f.alone;

    SleepMs(FluidSynthOutput::kCloseAfterMs + 2000);
    session.click(NoteButton(9));
    SleepMs(100 + 2000);
    std::vector<std::pair<std::string, CpuMeter>> meters;
    meters.emplace_back("program", CpuMeter(session.program().pid()));
    for (const auto& [name, pid] : server.namedPids()) {
        meters.emplace_back(name, CpuMeter(pid));
    }
    for (auto& [name, meter] : meters) {
        meter.start();
    }
    meters.front().second.wait(FluidSynthOutput::kCloseAfterMs + 3000);
    f.idleProgram = meters.front().second.cores();
    for (std::size_t i = 1; i < meters.size(); ++i) {
        f.idleServer.emplace_back(meters[i].first, meters[i].second.cores());
    }

    // The server stopped during the melody's second note, its connections open: the window
    // still answers, and the quit button ends the program.
    session.click(kPlayButton);
    SleepMs(1200);
    server.freeze();
    SleepMs(300);
    session.click(NoteButton(20));
    SleepMs(300);
    const ClickTime quit = session.click(kQuitButton);
    if (session.program().waitForExit(std::chrono::milliseconds(2000)).has_value()) {
        f.frozenQuitMs = static_cast<double>(NowNanoseconds() - quit.releaseSentBy) * 1e-6;
    }
    server.thaw();
    session.stop();
    f.bareWakeUps = BareWakeUpCost(f.melodyWakeUps, 5000);
    return f;
}

ProgramFigures ProgramScenario(SoundServer& server, const std::string& folder,
                               const std::string& program, int melodies, int clicks,
                               const Silences& silences) {
    ProgramFigures f;
    Session session(server, folder, program);
    if (!session.start(f.problem)) {
        return f;
    }
    SleepMs(500);
    for (int i = 0; i < melodies; ++i) {
        f.melodies.push_back(Melody(session, server));
        if (i == 0) {
            f.audioThread = AudioThreadScheduling(session.program().pid());
        }
        // Past the longer silence before the next one: every melody starts from a closed
        // stream.
        SleepMs(FluidSynthOutput::kCloseAfterMs + 2000);
    }
    // Idle: from 2 s after the last note; the stream is corked, then closed.
    session.click(NoteButton(9));
    SleepMs(100 + 2000);
    CpuMeter idle(session.program().pid());
    idle.start();
    idle.wait(FluidSynthOutput::kCloseAfterMs + 3000);
    f.idleCpu = idle.cores();

    f.silences = silences;
    f.shortSilenceMs = ClicksAfterSilence(session, silences.shortMs, clicks);
    f.longSilenceMs = ClicksAfterSilence(session, silences.longMs, clicks);

    // The server killed mid-melody and started again; notes clicked from its return on.
    session.click(kPlayButton);
    SleepMs(1200);
    server.kill9();
    SleepMs(1000);
    const bool alive = session.program().running();
    if (server.start(true, true, kSilenceLatencyMs) && session.record()) {
        const std::int64_t back = NowNanoseconds();
        for (int i = 0; i < 12; ++i) {
            session.click(NoteButton(9));
            SleepMs(100);
        }
        SleepMs(300);
        Recorder& recorder = session.recorder();
        recorder.stop();
        const std::vector<Onset> a4 = FindOnsets(recorder.samples(), Attack(9), kRate);
        if (!a4.empty()) {
            const std::int64_t t = recorder.timeOfSample(a4.front().seconds * kRate).value_or(0);
            f.soundBackMs = static_cast<double>(t - back) * 1e-6;
        }
    }
    f.survivedKill = alive && session.program().running();
    session.stop();
    return f;
}

struct Scenario {
    std::string name;   // for the report
    std::string label;  // for figure names
    int busyLoops;
    bool realtime;
    int melodies;
};

void Report(const Scenario& scenario, const ProgramFigures& p) {
    const char* l = scenario.label.c_str();
    std::printf("The program (audio thread: %s):\n", p.audioThread.c_str());
    if (!p.problem.empty()) {
        std::printf("  not measured: %s\n", p.problem.c_str());
        return;
    }
    std::vector<double> worst, length, cpu, firstInterval;
    int lost = 0, gaps = 0, underruns = 0, within2 = 0, within3 = 0;
    std::printf("  %-4s %10s %12s %10s %8s %8s %6s %6s %9s %7s\n", "run", "worst ms",
                "1st interval", "length", "held", "click", "notes", "gaps", "underruns", "cpu");
    for (std::size_t i = 0; i < p.melodies.size(); ++i) {
        const MelodyRun& m = p.melodies[i];
        lost += 7 - m.timing.notes;
        gaps += m.gaps;
        underruns += m.underruns;
        cpu.push_back(m.cpu);
        if (!m.ok) {
            std::printf("  %-4zu %s\n", i + 1, m.problem.c_str());
            continue;
        }
        worst.push_back(m.timing.worstOnsetMs);
        length.push_back(std::fabs(m.timing.lengthErrorMs));
        firstInterval.push_back(m.timing.firstIntervalErrorMs);
        within2 += m.timing.worstOnsetMs <= kOnsetGoalMs ? 1 : 0;
        within3 += std::fabs(m.timing.lengthErrorMs) <= kLengthGoalMs ? 1 : 0;
        std::printf("  %-4zu %10.2f %+12.2f %+10.2f %+8.2f %8.1f %6d %6d %9d %7.4f\n", i + 1,
                    m.timing.worstOnsetMs, m.timing.firstIntervalErrorMs, m.timing.lengthErrorMs,
                    m.timing.heldErrorMs, m.clickToSoundMs, m.timing.notes, m.gaps, m.underruns,
                    m.cpu);
    }
    const Summary w = Summarize(worst), len = Summarize(length), c = Summarize(cpu);
    const Summary s = Summarize(p.shortSilenceMs), g = Summarize(p.longSilenceMs);
    const int runs = static_cast<int>(p.melodies.size());
    const double lastWakeUps = p.melodies.empty() ? 0.0 : p.melodies.back().wakeUps;
    std::printf(
        "  worst onset error %.2f-%.2f ms (goal ≤ %g ms), %d of %d runs within it; melody length"
        " error up to %.2f ms (goal ≤ %g ms), %d of %d within it\n",
        w.min, w.max, kOnsetGoalMs, within2, runs, len.max, kLengthGoalMs, within3, runs);
    std::printf(
        "  notes lost %d (goal 0), dropouts %d, underruns %d; CPU during the melody %.4f-%.4f "
        "(goal ≤ %g), %.0f wake-ups a second in the last one, %.0f us of CPU a wake-up\n",
        lost, gaps, underruns, c.min, c.max, kMelodyCpuGoal, lastWakeUps,
        lastWakeUps > 0 ? p.melodies.back().cpu / lastWakeUps * 1e6 : 0.0);
    if (!p.melodies.empty()) {
        std::printf("  CPU by thread during the last melody:");
        for (const auto& [name, cores] : p.melodies.back().cpuByThread) {
            std::printf(" %s %.4f;", name.c_str(), cores);
        }
        std::printf("\n");
    }
    std::printf(
        "  idle CPU (2 s after the last note on, corked then closed): %.5f of a core (goal ≤ "
        "%g)\n",
        p.idleCpu, kIdleCpuGoal);
    std::printf(
        "  click to heard: after a short silence (%d ms) median %.1f ms (goal ≤ %g ms; %.1f-%.1f, "
        "%zu clicks), after a long one (%d ms) median %.1f ms (goal ≤ %g ms; %.1f-%.1f, %zu "
        "clicks)\n",
        p.silences.shortMs, s.median, kShortSilenceGoalMs, s.min, s.max, s.count, p.silences.longMs,
        g.median, kLongSilenceGoalMs, g.min, g.max, g.count);
    std::printf("  each click, in turn: after the short silence");
    for (const double ms : p.shortSilenceMs) {
        std::printf(" %.1f", ms);
    }
    std::printf("; after the long one");
    for (const double ms : p.longSilenceMs) {
        std::printf(" %.1f", ms);
    }
    std::printf(" ms\n");
    std::printf(
        "  server killed mid-melody: program %s; a note heard %.0f ms after it was back (goal ≤ "
        "%g ms)\n",
        p.survivedKill ? "alive" : "GONE", p.soundBackMs, kSoundBackGoalMs);

    std::printf("FIGURE program worst onset error, %s|%.2f|ms||<=%g\n", l, w.max, kOnsetGoalMs);
    std::printf("FIGURE program runs with onsets within %g ms, %s|%d|of %d||>=%d\n", kOnsetGoalMs,
                l, within2, runs, runs);
    std::printf("FIGURE program melody length error, %s|%.2f|ms||<=%g\n", l, len.max,
                kLengthGoalMs);
    std::printf("FIGURE program first interval error, %s|%+.2f|ms||\n", l,
                Summarize(firstInterval).max);
    std::printf("FIGURE program notes lost, %s|%d|notes||<=0\n", l, lost);
    std::printf("FIGURE program dropouts, %s|%d|gaps||\n", l, gaps);
    std::printf("FIGURE program CPU during the melody, %s|%.4f|cores||<=%g\n", l, c.max,
                kMelodyCpuGoal);
    std::printf("FIGURE program CPU idle from 2 s after the last note, %s|%.5f|cores||<=%g\n", l,
                p.idleCpu, kIdleCpuGoal);
    std::printf("FIGURE click to heard after a short silence, median, %s|%.1f|ms||<=%g\n", l,
                s.median, kShortSilenceGoalMs);
    std::printf("FIGURE click to heard after a long silence, median, %s|%.1f|ms||<=%g\n", l,
                g.median, kLongSilenceGoalMs);
    std::printf("FIGURE server killed mid-melody: program alive, %s|%d|||>=1\n", l,
                p.survivedKill ? 1 : 0);
    std::printf("FIGURE server back: a note heard after, %s|%.0f|ms||<=%g\n", l, p.soundBackMs,
                kSoundBackGoalMs);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool buffersOnly = false;
    std::string only;
    std::string program = HAMONERA_PROGRAM;
    Silences silences;
    int clicksAsked = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--buffers") == 0) {
            buffersOnly = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else if (std::strcmp(argv[i], "--clicks") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%d", &clicksAsked) == 1 && clicksAsked > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--silences") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%d,%d", &silences.shortMs, &silences.longMs) == 2) {
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--buffers] [--only LABEL|server] [--program PATH] "
                         "[--silences SHORT_MS,LONG_MS] [--clicks N]\n",
                         argv[0]);
            return 2;
        }
    }
    // The program must never start a session bus of its own (see the end-to-end tests).
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hamonera-bench-no-session-bus", 0);
    if (const std::vector<std::string> missing = MissingTools(); !missing.empty()) {
        std::printf("audio_bench: not run, missing:");
        for (const std::string& m : missing) {
            std::printf(" %s", m.c_str());
        }
        std::printf("\n");
        return 0;
    }
    if (RenderNote(7, 0.1, 0.1).empty()) {
        std::printf("audio_bench: not run, no General MIDI soundfont loads\n");
        return 0;
    }
    const int runs = quick ? 2 : 10;
    const int clicks = clicksAsked > 0 ? clicksAsked : quick ? 3 : 7;
    std::printf(
        "Stream buffer: target %d frames, request %d frames at %.0f Hz (%.2f / %.2f ms); "
        "corked when silent, closed after %d ms corked.\n",
        FluidSynthOutput::kTargetFrames, FluidSynthOutput::kRequestFrames,
        FluidSynthOutput::kSampleRate,
        1e3 * FluidSynthOutput::kTargetFrames / FluidSynthOutput::kSampleRate,
        1e3 * FluidSynthOutput::kRequestFrames / FluidSynthOutput::kSampleRate,
        FluidSynthOutput::kCloseAfterMs);

    if (const Yardstick& y = MelodyYardstick(); y.problem.empty()) {
        std::printf(
            "Melody length measure: the melody rendered offline with every message in its place "
            "reads %+.2f to %+.2f ms against 6400 ms, with the time the synthesizer has run\n",
            y.lowMs, y.highMs);
        std::printf("FIGURE melody length measure on exact renders|%+.2f to %+.2f|ms||\n", y.lowMs,
                    y.highMs);
    }

    std::vector<Scenario> scenarios;
    scenarios.push_back({"this machine as it is", "idle", 0, true, runs});
    scenarios.push_back({"two cores, two busy loops on them", "2 busy", 2, true, runs});
    scenarios.push_back({"two cores, ten busy loops on them", "10 busy", 10, true, quick ? 2 : 3});
    scenarios.push_back(
        {"two busy loops, no real-time scheduling", "2 busy, no RT", 2, false, quick ? 2 : 5});
    scenarios.push_back(
        {"ten busy loops, no real-time scheduling", "10 busy, no RT", 10, false, quick ? 2 : 3});

    if (!buffersOnly && (only.empty() || only == "server")) {
        const ServerCost c = MeasureServerCost(program);
        std::printf(
            "\n== the sound server's CPU for the program (a sink with nothing else to "
            "play)\n");
        if (!c.problem.empty()) {
            std::printf("  not measured: %s\n", c.problem.c_str());
        } else {
            std::printf(
                "  server alone %.5f; program started %.5f; stream corked %.5f; after the "
                "longer silence (stream closed) %.5f, on the program's behalf %+.5f (goal ≤ "
                "%g)\n",
                c.alone, c.started, c.corked, c.closed, c.closed - c.alone, kServerClosedCpuGoal);
            std::printf(
                "FIGURE server CPU for the program after the longer silence|%.5f|cores||<=%g\n",
                std::max(0.0, c.closed - c.alone), kServerClosedCpuGoal);
            std::printf("FIGURE server CPU for the program while corked|%.5f|cores||\n",
                        std::max(0.0, c.corked - c.alone));
            std::printf(
                "  the melody on that sink, nothing recording: program %.4f of a core (goal ≤ %g; "
                "%.0f wake-ups a second), server on its behalf %.4f\n",
                c.melodyProgram, kMelodyCpuGoal, c.melodyWakeUps, c.melodyServer);
            std::printf(
                "FIGURE program CPU during the melody, sink paced by the program alone|%.4f|"
                "cores||<=%g\n",
                c.melodyProgram, kMelodyCpuGoal);
            std::printf(
                "FIGURE server CPU for the program during the melody, nothing recording|%.4f|"
                "cores||\n",
                c.melodyServer);
            std::printf("  idle from 2 s after a note, nothing recording: program %.5f",
                        c.idleProgram);
            for (const auto& [name, cores] : c.idleServer) {
                std::printf(", %s %.5f", name.c_str(), cores);
            }
            std::printf(" of a core\n");
            std::printf(
                "FIGURE program CPU idle from 2 s after a note, nothing recording|%.5f|"
                "cores||\n",
                c.idleProgram);
            for (const auto& [name, cores] : c.idleServer) {
                std::printf(
                    "FIGURE %s CPU idle from 2 s after a note, nothing recording|%.5f|"
                    "cores||\n",
                    name.c_str(), cores);
            }
            for (std::size_t i = 0; i < c.closedByProcess.size() && i < c.aloneByProcess.size();
                 ++i) {
                const std::string& name = c.closedByProcess[i].first;
                const double above = c.closedByProcess[i].second - c.aloneByProcess[i].second;
                std::printf(
                    "  %s: alone %.5f, after the longer silence %.5f, on the program's behalf "
                    "%+.5f (goal ≤ %g)\n",
                    name.c_str(), c.aloneByProcess[i].second, c.closedByProcess[i].second, above,
                    kServerClosedCpuGoal);
                std::printf(
                    "FIGURE %s CPU for the program after the longer silence|%.5f|cores||<=%g\n",
                    name.c_str(), std::max(0.0, above), kServerClosedCpuGoal);
            }
            if (c.frozenQuitMs >= 0) {
                std::printf(
                    "  the server stopped mid-melody: the quit button ended the program in %.0f ms "
                    "(goal ≤ %g)\n",
                    c.frozenQuitMs, kFrozenQuitGoalMs);
            } else {
                std::printf(
                    "  the server stopped mid-melody: the program did not quit within 2 s\n");
            }
            std::printf("FIGURE quit with the sound server stopped|%.0f|ms||<=%g\n",
                        c.frozenQuitMs < 0 ? 2000.0 : c.frozenQuitMs, kFrozenQuitGoalMs);
            if (c.bareWakeUps >= 0) {
                std::printf(
                    "  a process that only waits to be woken and answers, as often: %.4f of a "
                    "core (%.0f us a wake-up), what waking alone costs on this machine\n",
                    c.bareWakeUps, c.bareWakeUps / c.melodyWakeUps * 1e6);
                std::printf(
                    "FIGURE a bare process woken as often as the program during the melody|%.4f|"
                    "cores||\n",
                    c.bareWakeUps);
            }
        }
    }
    for (const Scenario& scenario : scenarios) {
        if (!only.empty() && scenario.label != only) {
            continue;
        }
        if (!scenario.realtime && !DropRealtime()) {
            std::printf("\n== %s: not run (could not drop real-time scheduling)\n",
                        scenario.name.c_str());
            continue;
        }
        BusyCores busy;
        if (scenario.busyLoops > 0 && !busy.start(scenario.busyLoops)) {
            std::printf("\n== %s: not run (fewer than two cores)\n", scenario.name.c_str());
            continue;
        }
        TempFolder folder;
        SoundServer server(folder.path());
        // The stream of silence keeps the sink's latency as short as the program's stream makes
        // it, so that the recording's timing does not change when that stream opens.
        if (!server.start(true, true, kSilenceLatencyMs)) {
            std::printf("\n== %s: the sound server did not start\n", scenario.name.c_str());
            continue;
        }
        std::printf("\n== %s%s\n", scenario.name.c_str(),
                    scenario.busyLoops > 0 ? (" (cores " + busy.cores() + ")").c_str() : "");
        std::printf("Buffer choice, the synthesizer in this process (send to heard, ms):\n");
        std::printf("  %-22s %7s %7s %7s %7s %6s %5s %9s %7s\n", "target / request", "min", "mean",
                    "max", "latency", "notes", "gaps", "underruns", "cpu");
        const std::pair<int, int> buffers[] = {{384, 192}, {432, 216}, {432, 160},
                                               {448, 160}, {480, 240}, {480, 160},
                                               {576, 288}, {720, 360}, {960, 480}};
        for (const auto& [target, request] : buffers) {
            if (quick && target != FluidSynthOutput::kTargetFrames) {
                continue;
            }
            const BufferFigures b =
                BufferRun(server, folder.path(), target, request, quick ? 8 : 16);
            std::printf(
                "  %4d / %-4d (%4.1f/%3.1f) %7.2f %7.2f %7.2f %7.2f %2d/%-3d %5d %9d "
                "%7.4f  %s\n",
                target, request, target / 48.0, request / 48.0, b.latency.min, b.latency.mean,
                b.latency.max, b.latencyMs, b.found, b.sent, b.gaps, b.underruns, b.cpu,
                b.realtime.c_str());
        }
        if (buffersOnly) {
            continue;
        }
        const ProgramFigures p = ProgramScenario(server, folder.path(), program, scenario.melodies,
                                                 quick && clicksAsked == 0 ? 2 : clicks, silences);
        Report(scenario, p);
    }
    return 0;
}
