// Timing and latency of the sound as it comes out of a real sound server.
//
// Everything runs against a private PulseAudio server with a null sink whose monitor is recorded
// (the machinery of the end-to-end tests), on the machine as it is and then with the benchmark
// and everything it starts pinned to two processor cores that two busy loops keep loaded; last,
// the same again without real-time scheduling for anyone (as on a desktop without rtkit).
//
// 1. Send to audio out, embedded synthesizer in this process: notes sent at moments that fall
//    anywhere inside an audio period, for periods of 256, 384 and 512 frames, each played at
//    its send time plus one period (the program's way) and, for comparison, handed to the
//    synthesizer at once (the onset then waits for whatever period comes next). For each: the
//    time from the send to the onset in the recording (min, mean, max and spread), how much of
//    it the server's buffers hold (its own latency report), and dropouts.
// 2. The program itself under Xvfb: a click on the play button and on note button 9. Each
//    onset against its nominal place (800 ms apart from the first), the melody's length (first
//    onset to the release of the final note) against 6400 ms, the click to the sound in the
//    recording, and dropouts.
//
// Times in the recording are placed on the system's monotonic clock by the recorder (the time
// each piece of sound came in), so a sink clock that runs fast or slow does not count as an error.
// A click's time is the moment its release was handed to a running xdotool; the X server had it
// within the window printed beside it (a pointer query sent after the release was answered by
// then), so click-to-sound is if anything a little long.
//
// Usage: audio_bench [--quick] [--program PATH]
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"
#include "support/AudioAnalysis.h"
#include "support/AudioRig.h"
#include "support/Mouse.h"
#include "support/Recorder.h"
#include "support/ToolCheck.h"

namespace {

using namespace hamonera;
using namespace hamonera::test;

constexpr double kRate = Recorder::kRate;

struct Stats {
    double min = 0, mean = 0, max = 0;
};

Stats StatsOf(const std::vector<double>& v) {
    Stats s;
    if (v.empty()) {
        return s;
    }
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    return s;
}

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
            line.find("FluidSynth") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// The server's own report of what it holds of the synthesizer's stream: its buffer and the
// sink's latency, in ms.
std::optional<double> ServerHeldMs(const SoundServer& server) {
    const CommandResult r =
        RunCommand({"pactl", "list", "sink-inputs"}, server.clientEnvironment());
    std::istringstream in(r.output);
    bool ours = false;
    double buffer = -1;
    double sink = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Sink Input #", 0) == 0) {
            if (ours && buffer >= 0 && sink >= 0) {
                break;
            }
            ours = false;
            buffer = sink = -1;
        }
        if (line.find("FluidSynth") != std::string::npos) {
            ours = true;
        }
        std::size_t at = line.find("Buffer Latency: ");
        if (at != std::string::npos) {
            buffer = std::atof(line.c_str() + at + 16) / 1000.0;
        }
        at = line.find("Sink Latency: ");
        if (at != std::string::npos) {
            sink = std::atof(line.c_str() + at + 14) / 1000.0;
        }
    }
    if (!ours || buffer < 0 || sink < 0) {
        return std::nullopt;
    }
    return buffer + sink;
}

std::vector<float> Attack(std::int16_t semitone) {
    return AttackOf(RenderNote(semitone, 1.0, 0.2), 0.02, kRate);
}

// The busy machine: this process and all it starts from now on on two cores, with two busy
// loops on them.
class BusyCores {
public:
    bool start() {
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
        for (auto& loop : loops_) {
            loop = std::make_unique<ChildProcess>();
            loop->start({"yes"}, {}, "");
        }
        return true;
    }

    void stop() {
        for (auto& loop : loops_) {
            loop.reset();
        }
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
    std::unique_ptr<ChildProcess> loops_[2];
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

struct SendFigures {
    Stats latency;
    double heldMs = -1;
    int found = 0;
    int sent = 0;
    int gaps = 0;
    int underruns = 0;
};

// Notes sent 250 to 310 ms apart, the moment inside a period left to chance, and found again
// in the recording.
SendFigures SendToAudioOut(SoundServer& server, const std::string& folder, int period,
                           bool immediate, int notes) {
    SendFigures f;
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    Recorder recorder;
    if (!recorder.start(server, folder + "/parec.log") || !recorder.waitUntilFlowing()) {
        return f;
    }
    const int logFrom = CountLines(server.log());
    FluidSynthOutput::Options options;
    options.periodSize = period;
    options.immediate = immediate;
    FluidSynthOutput synth(options);
    if (!synth.available()) {
        return f;
    }
    const MidiHandle handle = synth.openDefault();
    SleepMs(500);  // past the sample clock's warm-up
    std::vector<std::int64_t> sentAt;
    std::uint32_t seed = 2024;
    for (int i = 0; i < notes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        SleepMs(100 + static_cast<int>((seed >> 16) % 60));
        sentAt.push_back(NowNanoseconds());
        synth.sendShortMessage(handle, NotePlayer::NoteOnMessage(7));
        SleepMs(150);
        synth.sendShortMessage(handle, NotePlayer::NoteOffMessage(7));
        if (i == notes / 2) {
            f.heldMs = ServerHeldMs(server).value_or(-1);
        }
    }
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
    f.latency = StatsOf(latency);
    return f;
}

struct ProgramFigures {
    bool ok = false;
    std::vector<double> onsetErrorMs;  // against the first onset + 800 ms x index
    double lengthErrorMs = 0;
    double playLatencyMs = 0;
    double previewLatencyMs = 0;
    double clickWindowMs = 0;  // how long the X server took to confirm a release, at most
    double heldMs = -1;        // what the server held of the program's stream, mid-melody
    int gaps = 0;
    int underruns = 0;
    double sinkRate = 0;
    std::string problem;
};

ProgramFigures ProgramRun(SoundServer& server, const std::string& folder,
                          const std::string& program) {
    ProgramFigures f;
    VirtualDisplay display(folder);
    Mouse mouse;
    Recorder recorder;
    Program hamonera;
    if (!display.start() || !mouse.start(display)) {
        f.problem = "Xvfb or xdotool did not start";
        return f;
    }
    if (!recorder.start(server, folder + "/parec.log") || !recorder.waitUntilFlowing()) {
        f.problem = "the recorder did not start";
        return f;
    }
    if (!hamonera.start(program, display, server, folder + "/hamonera.log") ||
        !hamonera.waitForWindow()) {
        f.problem = "the program's window did not appear";
        return f;
    }
    SleepMs(500);
    const int logFrom = CountLines(server.log());
    const ClickTime play = mouse.click(hamonera, kPlayButton.x, kPlayButton.y);
    SleepMs(3000);
    f.heldMs = ServerHeldMs(server).value_or(-1);
    SleepMs(3400 + 800);
    const ClickTime preview = mouse.click(hamonera, NoteButton(9).x, NoteButton(9).y);
    SleepMs(600);
    recorder.stop();
    mouse.stop();
    hamonera.stop();
    display.stop();
    f.underruns = UnderrunsSince(server.log(), logFrom);
    const std::vector<float> sound = recorder.samples();
    auto at = [&](double seconds) { return recorder.timeOfSample(seconds * kRate).value_or(0); };

    const std::vector<Onset> melody = FindOnsets(sound, Attack(7), kRate);
    const std::vector<Onset> a4 = FindOnsets(sound, Attack(9), kRate);
    if (melody.size() != 7 || a4.size() != 1) {
        f.problem = "found " + std::to_string(melody.size()) + " G4 and " +
                    std::to_string(a4.size()) + " A4 onsets, not 7 and 1";
        return f;
    }
    const std::int64_t first = at(melody.front().seconds);
    for (std::size_t i = 0; i < melody.size(); ++i) {
        f.onsetErrorMs.push_back(static_cast<double>(at(melody[i].seconds) - first) * 1e-6 -
                                 800.0 * static_cast<double>(i));
    }
    // The final note's release, against a render whose note-off is exactly 1600 ms in.
    const double last = melody.back().seconds;
    const std::optional<double> release = ReleaseTime(sound, last + 1.45, last + 1.85, kRate);
    const std::vector<float> reference = RenderNote(7, 1.6, 2.2, true);
    const double referenceOnset =
        static_cast<double>(std::find_if(reference.begin(), reference.end(),
                                         [](float v) { return std::fabs(v) > 1e-7f; }) -
                            reference.begin()) /
        kRate;
    const std::optional<double> referenceRelease =
        ReleaseTime(reference, referenceOnset + 1.45, referenceOnset + 1.85, kRate);
    if (!release || !referenceRelease) {
        f.problem = "the final note's release was not found";
        return f;
    }
    const double end = static_cast<double>(at(*release) - first) * 1e-6 -
                       (*referenceRelease - referenceOnset - 1.6) * 1e3;
    f.lengthErrorMs = end - 6400.0;
    f.playLatencyMs = static_cast<double>(first - play.releaseSentAfter) * 1e-6;
    f.previewLatencyMs =
        static_cast<double>(at(a4.front().seconds) - preview.releaseSentAfter) * 1e-6;
    f.clickWindowMs =
        static_cast<double>(std::max(play.releaseSentBy - play.releaseSentAfter,
                                     preview.releaseSentBy - preview.releaseSentAfter)) *
        1e-6;
    f.gaps = static_cast<int>(FindDropouts(sound, kRate).size());
    f.sinkRate = recorder.measuredRate().value_or(0);
    f.ok = true;
    return f;
}

struct Scenario {
    std::string name;   // for the report
    std::string label;  // for figure names
    bool busy;
    bool realtime;
};

void Report(const Scenario& scenario, const std::vector<std::pair<std::string, SendFigures>>& sends,
            const ProgramFigures& p) {
    std::printf("\n== %s\n", scenario.name.c_str());
    std::printf("Send to audio out, embedded synthesizer in this process (ms):\n");
    std::printf("  %-28s %7s %7s %7s %7s %7s %8s %6s %9s\n", "", "min", "mean", "max", "spread",
                "server", "synth", "notes", "dropouts");
    for (const auto& [name, s] : sends) {
        std::printf("  %-28s %7.2f %7.2f %7.2f %7.2f %7.2f %8.2f %2d/%-3d %4d gaps, %d underruns\n",
                    name.c_str(), s.latency.min, s.latency.mean, s.latency.max,
                    s.latency.max - s.latency.min, s.heldMs, s.latency.mean - s.heldMs, s.found,
                    s.sent, s.gaps, s.underruns);
    }
    std::printf(
        "  (server: what the server holds of the stream by its own report; synth: the mean less "
        "that, the time to leave the synthesizer)\n");
    for (const auto& [name, s] : sends) {
        std::printf("FIGURE send to audio out, %s, %s, spread|%.2f|ms||\n", name.c_str(),
                    scenario.label.c_str(), s.latency.max - s.latency.min);
        std::printf("FIGURE send to audio out, %s, %s, mean|%.2f|ms||\n", name.c_str(),
                    scenario.label.c_str(), s.latency.mean);
        std::printf("FIGURE dropouts, %s, %s|%d|gaps||<=0\n", name.c_str(), scenario.label.c_str(),
                    s.gaps);
    }

    std::printf("The program: play button, then note button 9:\n");
    if (!p.ok) {
        std::printf("  not measured: %s\n", p.problem.c_str());
        return;
    }
    std::printf("  %-6s %10s %10s\n", "note", "nominal", "error");
    for (std::size_t i = 0; i < p.onsetErrorMs.size(); ++i) {
        std::printf("  %-6zu %10.1f %+10.2f\n", i + 1, 800.0 * static_cast<double>(i),
                    p.onsetErrorMs[i]);
    }
    std::vector<double> magnitude;
    for (const double e : p.onsetErrorMs) {
        magnitude.push_back(std::fabs(e));
    }
    const Stats m = StatsOf(magnitude);
    std::printf("  onset error: max %.2f ms, mean %.2f ms (from the first onset)\n", m.max, m.mean);
    std::printf("  melody length: 6400 %+.2f ms\n", p.lengthErrorMs);
    std::printf(
        "  click to audio out: play %.1f ms, preview %.1f ms (the release left within %.2f ms "
        "of the start of each)\n",
        p.playLatencyMs, p.previewLatencyMs, p.clickWindowMs);
    std::printf(
        "  click to leaving the synthesizer: play %.1f ms, preview %.1f ms (less the %.2f ms the "
        "server held)\n",
        p.playLatencyMs - p.heldMs, p.previewLatencyMs - p.heldMs, p.heldMs);
    std::printf("  dropouts: %d gaps in the recording, %d underruns in the server's log\n", p.gaps,
                p.underruns);
    std::printf("  sink clock: %.1f Hz by the system's clock\n", p.sinkRate);
    const char* l = scenario.label.c_str();
    std::printf("FIGURE program onset error, max, %s|%.2f|ms||<=2\n", l, m.max);
    std::printf("FIGURE program onset error, mean, %s|%.2f|ms||\n", l, m.mean);
    std::printf("FIGURE program melody length error, %s|%.2f|ms||<=5\n", l,
                std::fabs(p.lengthErrorMs));
    std::printf("FIGURE program click to audio out, play, %s|%.1f|ms||\n", l, p.playLatencyMs);
    std::printf("FIGURE program click to audio out, preview, %s|%.1f|ms||\n", l,
                p.previewLatencyMs);
    std::printf("FIGURE program click to leaving the synthesizer, play, %s|%.1f|ms||<=15\n", l,
                p.playLatencyMs - p.heldMs);
    std::printf("FIGURE program dropouts, %s|%d|gaps||<=0\n", l, p.gaps);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string program = HAMONERA_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--program PATH]\n", argv[0]);
            return 2;
        }
    }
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
    const int notes = quick ? 8 : 20;
    std::printf("Period %d frames at %.0f Hz is the program's (%.2f ms).\n",
                FluidSynthOutput::kPeriodSize, FluidSynthOutput::kSampleRate,
                1e3 * FluidSynthOutput::kPeriodSize / FluidSynthOutput::kSampleRate);

    std::vector<Scenario> scenarios;
    if (!quick) {
        scenarios.push_back({"this machine as it is", "idle", false, true});
    }
    scenarios.push_back({"two cores, two busy loops on them", "2 busy cores", true, true});
    scenarios.push_back(
        {"two busy cores, no real-time scheduling", "2 busy cores, no RT", true, false});

    for (const Scenario& scenario : scenarios) {
        if (!scenario.realtime && !DropRealtime()) {
            std::printf("\n== %s: not run (could not drop real-time scheduling)\n",
                        scenario.name.c_str());
            continue;
        }
        BusyCores busy;
        if (scenario.busy && !busy.start()) {
            std::printf("\n== %s: not run (fewer than two cores)\n", scenario.name.c_str());
            continue;
        }
        TempFolder folder;
        SoundServer server(folder.path());
        if (!server.start(true)) {
            std::printf("\n== %s: the sound server did not start\n", scenario.name.c_str());
            continue;
        }
        std::vector<std::pair<std::string, SendFigures>> sends;
        for (const int period : {256, 384, 512}) {
            sends.emplace_back("period " + std::to_string(period) + ", timestamped",
                               SendToAudioOut(server, folder.path(), period, false, notes));
        }
        sends.emplace_back("period 256, at once",
                           SendToAudioOut(server, folder.path(), 256, true, notes));
        const ProgramFigures p = ProgramRun(server, folder.path(), program);
        Report(scenario, sends, p);
        if (scenario.busy) {
            std::printf("  (cores %s)\n", busy.cores().c_str());
        }
    }
    return 0;
}
