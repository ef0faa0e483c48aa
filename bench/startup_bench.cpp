// From process start to the window shown: the program against a bare Qt window of the same
// size, both started the same way, with and without a sound server, and the bare window with
// one line of text (what showing any text costs); where the program's start spends its time;
// and the program's peak memory.
//
// It starts its own X server (Xvfb) and, when pulseaudio is installed, its own sound server with
// a null sink in a private folder, with the tests' rig, so the figures do not depend on the
// desktop it runs on. Each run starts the program with the same environment and waits, on the X
// server's own
// notification, for the first top-level window of that process to be mapped. No window
// manager runs, so mapping is the client's own doing and immediate.
//
// Without a sound server the program has no MIDI output and first shows its modal message; that
// run is timed to the message box being mapped.
//
// Usage: startup_bench [--runs N] [--quick] [--build DIR] [--screen WxH]
//   DIR is the build folder holding hamonera (default: the folder above this program's); the
//   bare window, the captioned one and startup_steps are taken from beside this program. The screen
//   is 1600x900 unless given (a smaller one shows the program's window scaled down).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Processes.h"
#include "support/SoundServer.h"
#include "support/Statistics.h"
#include "support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;

using hamonera::test::ChildProcess;
using hamonera::test::Environment;
using hamonera::test::Median;
using hamonera::test::NowNanoseconds;
using hamonera::test::RunCommand;
using hamonera::test::SleepMs;
using hamonera::test::SoundServer;
using hamonera::test::Summarize;
using hamonera::test::Summary;
using hamonera::test::TempFolder;
using hamonera::test::VirtualDisplay;

using Env = std::map<std::string, std::string>;

// The environment a run adds to this one's.
Environment Extra(const Env& env) {
    return Environment(env.begin(), env.end());
}

// Watches the X server for top-level windows being mapped.
class MapWatcher {
public:
    bool connect(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return false;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = intern("_NET_WM_PID");
        // A round trip: the event mask is in force from here on.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return true;
    }
    ~MapWatcher() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    // Waits until a top-level window of the process is mapped; gives the time and the window.
    std::optional<std::pair<std::int64_t, xcb_window_t>> waitForWindow(ChildProcess& process,
                                                                       int timeoutMs) {
        const pid_t pid = process.pid();
        const std::int64_t giveUp =
            NowNanoseconds() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (NowNanoseconds() < giveUp) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const std::int64_t at = NowNanoseconds();
                std::optional<xcb_window_t> mapped;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (map->override_redirect == 0) {
                        mapped = map->window;
                    }
                }
                free(event);
                if (mapped && windowPid(*mapped) == pid) {
                    return std::make_pair(at, *mapped);
                }
            }
            if (!process.running()) {
                return std::nullopt;  // ended without a window
            }
            poll(&p, 1, 50);
        }
        return std::nullopt;
    }

    // Runs the X events that arrived, so none pile up while a run waits.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            free(event);
        }
    }

private:
    xcb_atom_t intern(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }
    pid_t windowPid(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            pid = static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
        }
        free(reply);
        return pid;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

// VmHWM and VmRSS of a process, in MB.
std::pair<double, double> Memory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    double hwm = 0;
    double rss = 0;
    while (std::getline(status, line)) {
        std::istringstream in(line);
        std::string key;
        double kb = 0;
        in >> key >> kb;
        if (key == "VmHWM:") {
            hwm = kb / 1024;
        } else if (key == "VmRSS:") {
            rss = kb / 1024;
        }
    }
    return {hwm, rss};
}

struct Launch {
    std::unique_ptr<ChildProcess> process = std::make_unique<ChildProcess>();
    std::int64_t start = 0;
    std::optional<std::pair<std::int64_t, xcb_window_t>> shown;
    double ms() const { return shown ? (shown->first - start) * 1e-6 : -1; }
};

Launch LaunchAndWait(MapWatcher& watcher, const std::vector<std::string>& argv, Env env,
                     int outFd = -1) {
    watcher.drain();
    Launch l;
    l.start = NowNanoseconds();
    env["HAMONERA_BENCH_T0_NS"] = std::to_string(l.start);
    l.process->start(argv, Extra(env), {}, outFd);
    l.shown = watcher.waitForWindow(*l.process, 30000);
    return l;
}

struct Series {
    std::vector<double> ms;
    int failed = 0;
    void add(const Launch& l) {
        if (l.shown) {
            ms.push_back(l.ms());
        } else {
            ++failed;
        }
    }
    std::string summary() const {
        if (ms.empty()) {
            return "no window";
        }
        const Summary s = Summarize(ms);
        char text[160];
        std::snprintf(text, sizeof text, "median %7.1f   min %7.1f   max %7.1f  (%zu runs%s)",
                      s.median, s.min, s.max, s.count, failed > 0 ? ", some without a window" : "");
        return text;
    }
};

// Runs startup_steps and gathers its STEP lines: name, then the step's times over the runs.
void GatherSteps(MapWatcher& watcher, const std::string& program, const std::string& mode,
                 const Env& env, int runs, std::vector<std::string>& order,
                 std::map<std::string, std::vector<double>>& steps,
                 std::vector<std::string>& notes) {
    for (int r = 0; r < runs; ++r) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> argv{program};
        if (!mode.empty()) {
            argv.push_back(mode);
        }
        Launch l = LaunchAndWait(watcher, argv, env, out[1]);
        close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        l.process->wait(std::chrono::seconds(30));
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("STEP ", 0) == 0) {
                const std::string rest = line.substr(5);
                const std::size_t bar = rest.find('|');
                const std::string name = rest.substr(0, bar);
                const double ms = std::atof(rest.c_str() + bar + 1);
                if (steps.find(name) == steps.end()) {
                    order.push_back(name);
                }
                steps[name].push_back(ms);
            } else if (line.rfind("NOTE ", 0) == 0 && r == 0) {
                notes.push_back(line.substr(5));
            }
        }
    }
}

void PrintSteps(const char* title, const std::vector<std::string>& order,
                const std::map<std::string, std::vector<double>>& steps,
                const std::vector<std::string>& notes) {
    std::printf("\n%s (median ms of each step):\n", title);
    double total = 0;
    for (const std::string& name : order) {
        const double m = Median(steps.at(name));
        total += m;
        std::printf("  %-62s %8.1f %9.1f\n", name.c_str(), m, total);
    }
    for (const std::string& note : notes) {
        std::printf("  (%s)\n", note.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string screen = "1600x900x24";
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path benchDir = self.parent_path();
    fs::path buildDir = benchDir.parent_path();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            runs = 3;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--build") == 0 && i + 1 < argc) {
            buildDir = argv[++i];
        } else if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
            screen = std::string(argv[++i]) + "x24";
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--quick] [--build DIR] [--screen WxH]\n",
                         argv[0]);
            return 2;
        }
    }
    const std::string program = (buildDir / "hamonera").string();
    const std::string bare = (benchDir / "bare_window").string();
    const std::string stepsProgram = (benchDir / "startup_steps").string();
    const std::string captioned = (benchDir / "captioned_window").string();
    const bool haveCaptioned = access(captioned.c_str(), X_OK) == 0;
    for (const std::string& p : {program, bare}) {
        if (access(p.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "startup_bench: %s is missing\n", p.c_str());
            return 1;
        }
    }
    signal(SIGPIPE, SIG_IGN);

    TempFolder folder;
    if (!folder.ok()) {
        std::fprintf(stderr, "startup_bench: no temporary folder\n");
        return 1;
    }
    VirtualDisplay display(folder.path(), screen);
    if (!display.start()) {
        std::fprintf(stderr, "startup_bench: could not start Xvfb\n");
        return 1;
    }
    MapWatcher watcher;
    if (!watcher.connect(display.name())) {
        std::fprintf(stderr, "startup_bench: could not connect to the X server\n");
        return 1;
    }

    const fs::path serverDir = fs::path(folder.path()) / "server";
    const fs::path silentDir = fs::path(folder.path()) / "silent";
    fs::create_directory(serverDir);
    fs::create_directory(silentDir);
    chmod(serverDir.c_str(), 0700);
    chmod(silentDir.c_str(), 0700);

    SoundServer sound(serverDir.string());
    const bool haveServer = sound.start();
    // Both programs see the same environment, only the sound server differs.
    const Env base{
        {"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", ""}};
    Env withServer = base;
    withServer["XDG_RUNTIME_DIR"] = serverDir.string();
    withServer["PULSE_SERVER"] = sound.address();
    Env withoutServer = base;
    withoutServer["XDG_RUNTIME_DIR"] = silentDir.string();
    withoutServer["PULSE_SERVER"] = "unix:" + (silentDir / "none").string();

    std::printf("Start to window mapped, Xvfb %s, %d runs each after one unmeasured run; ms:\n",
                display.name().c_str(), runs);
    if (!haveServer) {
        std::printf("  (pulseaudio did not start: the with-server runs are skipped)\n");
    }
    Series hamoneraServer, bareServer, hamoneraSilent, bareSilent, captionedServer;
    for (int r = -1; r < runs; ++r) {
        const auto run = [&](const std::string& p, const Env& env, Series& series) {
            const Launch l = LaunchAndWait(watcher, {p}, env);
            l.process->stop();
            if (r >= 0) {
                series.add(l);
            }
        };
        if (haveServer) {
            run(program, withServer, hamoneraServer);
            run(bare, withServer, bareServer);
            if (haveCaptioned) {
                run(captioned, withServer, captionedServer);
            }
        }
        run(program, withoutServer, hamoneraSilent);
        run(bare, withoutServer, bareSilent);
    }
    if (haveServer) {
        std::printf("  %-42s %s\n", "hamonera, sound server", hamoneraServer.summary().c_str());
        std::printf("  %-42s %s\n", "bare window, sound server", bareServer.summary().c_str());
        if (haveCaptioned) {
            std::printf("  %-42s %s\n", "bare window + one line of text, server",
                        captionedServer.summary().c_str());
        }
    }
    std::printf("  %-42s %s\n", "hamonera, no sound server (message box)",
                hamoneraSilent.summary().c_str());
    std::printf("  %-42s %s\n", "bare window, no sound server", bareSilent.summary().c_str());

    // Peak memory: after the first screen, then after playing the melody once (the play button
    // pressed through the X server's test extension).
    double firstScreenMb = 0;
    double afterPlaybackMb = 0;
    double bareMb = 0;
    bool played = false;
    if (haveServer) {
        const Launch b = LaunchAndWait(watcher, {bare}, withServer);
        SleepMs(1000);
        bareMb = Memory(b.process->pid()).first;
        b.process->stop();

        const Launch l = LaunchAndWait(watcher, {program}, withServer);
        if (l.shown) {
            SleepMs(1000);
            watcher.drain();
            firstScreenMb = Memory(l.process->pid()).first;
            // The play button's middle, in the window's own coordinates.
            played = RunCommand({"xdotool", "mousemove", "--window",
                                 std::to_string(l.shown->second), "746", "96", "click", "1"},
                                {{"DISPLAY", display.name()}})
                         .exitCode == 0;
            // Seven notes: 6 x 800 ms and 1600 ms, and some time to spare.
            for (int i = 0; i < 8; ++i) {
                SleepMs(1000);
                watcher.drain();
            }
            afterPlaybackMb = Memory(l.process->pid()).first;
        }
        l.process->stop();
        std::printf("\nPeak memory (VmHWM), MB:\n");
        std::printf("  %-42s %7.1f\n", "bare window", bareMb);
        std::printf("  %-42s %7.1f\n", "hamonera after the first screen", firstScreenMb);
        std::printf("  %-42s %7.1f%s\n", "hamonera after playing the melody", afterPlaybackMb,
                    played ? "" : "  (xdotool could not click: no playback)");
    }

    // Where the time goes.
    if (access(stepsProgram.c_str(), X_OK) == 0) {
        const Env& env = haveServer ? withServer : withoutServer;
        std::vector<std::string> order, notes;
        std::map<std::string, std::vector<double>> steps;
        GatherSteps(watcher, stepsProgram, "", env, runs, order, steps, notes);
        PrintSteps("The program's steps, as main() takes them", order, steps, notes);
        order.clear();
        notes.clear();
        steps.clear();
        GatherSteps(watcher, stepsProgram, "--parts", env, runs, order, steps, notes);
        PrintSteps("The same start taken apart, each piece on its own", order, steps, notes);
        order.clear();
        notes.clear();
        steps.clear();
        GatherSteps(watcher, stepsProgram, "--bare", env, runs, order, steps, notes);
        PrintSteps("The bare window's start in the same steps (same libraries loaded)", order,
                   steps, notes);
    }

    sound.stop();

    const double bareShown = Median(haveServer ? bareServer.ms : bareSilent.ms);
    if (haveServer && !hamoneraServer.ms.empty() && bareShown > 0) {
        const double ours = Median(hamoneraServer.ms);
        std::printf("\nFIGURE startup to window shown|%.1f|ms|bare window %.1f ms|\n", ours,
                    bareShown);
        std::printf("FIGURE startup vs bare window|%.2f|x|bare window %.1f ms|<=1.5\n",
                    ours / bareShown, bareShown);
        if (!captionedServer.ms.empty()) {
            const double text = Median(captionedServer.ms);
            std::printf(
                "FIGURE startup of a window with one line of text vs bare window|%.2f|x|"
                "%.1f ms, bare window %.1f ms|\n",
                text / bareShown, text, bareShown);
        }
    }
    if (!hamoneraSilent.ms.empty() && !bareSilent.ms.empty()) {
        const double ours = Median(hamoneraSilent.ms);
        const double b = Median(bareSilent.ms);
        std::printf(
            "FIGURE startup without sound server (message box)|%.1f|ms|bare window %.1f "
            "ms (%.2fx)|\n",
            ours, b, ours / b);
    }
    if (firstScreenMb > 0) {
        std::printf("FIGURE peak memory after first screen|%.1f|MB|bare window %.1f MB|<=120\n",
                    firstScreenMb, bareMb);
    }
    if (afterPlaybackMb > 0 && played) {
        std::printf("FIGURE peak memory after a playback|%.1f|MB|bare window %.1f MB|<=120\n",
                    afterPlaybackMb, bareMb);
    }
    return 0;
}
