// The private sound server, the program under test, and the places of the controls tests press.
#include "support/AudioRig.h"

#include <array>
#include <fstream>
#include <sstream>

#include "window/WindowLayout.h"

namespace hamonera::test {

bool SoundServer::start(bool debugLog) {
    const std::string socket = folder_ + "/native";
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
            return settle();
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
bool SoundServer::settle() {
    if (!silence_.start({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000",
                         "--channels=1", "--latency-msec=10", "--client-name=silence", "/dev/zero"},
                        clientEnvironment(), folder_ + "/pacat.log")) {
        return false;
    }
    const std::int64_t until = NowNanoseconds() + 5'000'000'000;
    while (NowNanoseconds() < until) {
        const CommandResult inputs =
            RunCommand({"pactl", "list", "short", "sink-inputs"}, clientEnvironment());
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

void SoundServer::kill9() {
    process_.kill9();
    silence_.stop();
}

void SoundServer::stop() {
    silence_.stop();
    process_.stop();
}

Environment SoundServer::clientEnvironment() const {
    return {{"PULSE_SERVER", address()}, {"XDG_RUNTIME_DIR", folder_}, {"HOME", folder_}};
}

int SoundServer::underrunsLogged() const {
    std::ifstream in(log());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.find("nderrun") != std::string::npos &&
            line.find("FluidSynth") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

bool Program::start(const std::string& path, const VirtualDisplay& display,
                    const SoundServer& server, const std::string& logFile) {
    display_ = display.name();
    Environment env = server.clientEnvironment();
    env.emplace_back("DISPLAY", display_);
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    bus_.start({{"DISPLAY", display_}});  // its own session bus, else none: never one of libdbus's
    env.push_back(bus_.clientVariable());
    return process_.start({path}, env, logFile);
}

bool Program::waitForWindow(std::chrono::milliseconds timeout) {
    const Environment env{{"DISPLAY", display_}};
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    while (NowNanoseconds() < until && process_.running()) {
        const CommandResult found =
            RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid())}, env);
        std::istringstream ids(found.output);
        std::string id;
        if (found.exitCode == 0 && (ids >> id)) {
            const CommandResult geometry = RunCommand({"xdotool", "getwindowgeometry", id}, env);
            const std::size_t at = geometry.output.find("Position: ");
            if (at != std::string::npos) {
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

Point NoteButton(int k) {
    const layout::Rect at = layout::NoteButtonPlace(k);
    return {at.x + at.w / 2, at.y + at.h / 2};
}

}  // namespace hamonera::test
