// The private sound server: PulseAudio or PipeWire, started, stopped, frozen and killed.
#include "support/SoundServer.h"

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace hamonera::test {
namespace {

// Where PipeWire's PulseAudio service listens, under the runtime folder; while the server
// settles after a start, elsewhere.
constexpr const char* kSocket = "/pulse/native";
constexpr const char* kSettlingSocket = "/pulse/native-settling";

}  // namespace

SoundServer::Kind SoundServer::KindFromEnvironment() {
    const char* kind = std::getenv("HAMONERA_TEST_SOUND_SERVER");
    return kind != nullptr && std::string(kind) == "pipewire" ? Kind::PipeWire : Kind::PulseAudio;
}

SoundServer::~SoundServer() {
    stop();
}

std::string SoundServer::address() const {
    return kind_ == Kind::PipeWire ? "unix:" + folder_ + (settling_ ? kSettlingSocket : kSocket)
                                   : "unix:" + folder_ + "/native";
}

std::vector<pid_t> SoundServer::pids() const {
    std::vector<pid_t> out;
    for (const ChildProcess* p : {&process_, &pulse_, &sessionManager_}) {
        if (p->pid() > 0) {
            out.push_back(p->pid());
        }
    }
    return out;
}

std::vector<std::pair<std::string, pid_t>> SoundServer::namedPids() const {
    std::vector<std::pair<std::string, pid_t>> out;
    const std::pair<const char*, const ChildProcess*> all[] = {
        {kind_ == Kind::PipeWire ? "pipewire" : "pulseaudio", &process_},
        {"pipewire-pulse", &pulse_},
        {"wireplumber", &sessionManager_}};
    for (const auto& [name, p] : all) {
        if (p->pid() > 0) {
            out.emplace_back(name, p->pid());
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

// PipeWire's PulseAudio service, as pipewire-pulse runs it (pipewire-pulse is the pipewire
// program under another name, reading its own configuration), written here so that only the
// daemon and its modules need be installed: the Debian package that holds pipewire-pulse's
// configuration also enables it for every user at their next login.
constexpr const char* kPipeWirePulseConfig = R"(context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:native-settling" ]
    vm.overrides = { pulse.min.quantum = 1024/48000 }
}
)";

}  // namespace

bool SoundServer::startPipeWire(bool silence, int silenceLatencyMs) {
    const std::string config = folder_ + "/config/pipewire";
    std::error_code error;
    std::filesystem::create_directories(config + "/pipewire.conf.d", error);
    std::ofstream(config + "/pipewire.conf.d/null-sink.conf") << kPipeWireNullSink;
    std::ofstream(config + "/hamonera-pulse.conf") << kPipeWirePulseConfig;
    const std::string bus = "unix:path=" + folder_ + "/bus";
    const Environment env{{"HOME", folder_},
                          {"XDG_RUNTIME_DIR", folder_},
                          {"XDG_CONFIG_HOME", folder_ + "/config"},
                          {"DBUS_SESSION_BUS_ADDRESS", bus},
                          {"PIPEWIRE_LOG_SYSTEMD", "false"}};
    if (!bus_.running() &&
        !bus_.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                    env, folder_ + "/dbus.log")) {
        problem_ = "dbus-daemon did not start";
        return false;
    }
    const std::int64_t busUntil = NowNanoseconds() + 5'000'000'000;
    while (!SocketTakesConnections(folder_ + "/bus") && NowNanoseconds() < busUntil) {
        SleepMs(10);
    }
    // The daemon and pipewire-pulse report each client of the graph that was too slow for a
    // cycle (an info message of their nodes): a cycle whose sound is lost at the sink or to the
    // recorder.
    Environment serverEnv = env;
    serverEnv.push_back({"PIPEWIRE_DEBUG", "2,pw.node:3"});
    if (!process_.start({"pipewire"}, serverEnv, log())) {
        problem_ = "pipewire did not start";
        return false;
    }
    SleepMs(200);
    if (!sessionManager_.start({"wireplumber"}, env, folder_ + "/wireplumber.log") ||
        !pulse_.start({"pipewire", "-c", "hamonera-pulse.conf"}, serverEnv, log())) {
        problem_ = "wireplumber or pipewire-pulse did not start";
        return false;
    }
    // PipeWire's PulseAudio service listens where the program does not look until the sink is
    // settled: settling suspends and resumes the sink, and pipewire-pulse of PipeWire 0.3.65 never
    // again mixes a stream that was linked through that (the program's, reconnecting at once
    // after a restart). The socket is then moved to where clients look; it goes on listening.
    settling_ = true;
    const std::string settlingSocket = folder_ + kSettlingSocket;
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    bool ready = false;
    problem_ = "no socket taking connections or no null sink within 10 s";
    while (NowNanoseconds() < until) {
        if (!process_.running() || !pulse_.running()) {
            problem_ = !process_.running() ? "pipewire ended" : "pipewire-pulse ended";
            break;
        }
        if (SocketTakesConnections(settlingSocket) &&
            RunCommand({"pactl", "list", "short", "sinks"}, clientEnvironment())
                    .output.find("null") != std::string::npos) {
            ready = !silence || settle(silenceLatencyMs);
            break;
        }
        SleepMs(20);
    }
    settling_ = false;
    if (!ready) {
        return false;
    }
    if (std::rename(settlingSocket.c_str(), (folder_ + kSocket).c_str()) != 0) {
        problem_ = std::string("its socket could not be moved into place: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool SoundServer::start(bool debugLog, bool silence, int silenceLatencyMs) {
    if (kind_ == Kind::PipeWire) {
        // On a loaded machine a private PipeWire now and then does not come up: what failed is
        // said, and it is started once more.
        for (int attempt = 1;; ++attempt) {
            if (startPipeWire(silence, silenceLatencyMs)) {
                return true;
            }
            std::fprintf(stderr, "the PipeWire server did not start: %s%s\n", problem_.c_str(),
                         attempt == 1 ? "; starting it again" : "");
            if (attempt == 2) {
                return false;
            }
            kill9();
        }
    }
    const std::string socket = folder_ + "/native";
    // Shared memory on, as a desktop's server has it: audio and the server's requests then pass
    // through shared memory rather than the socket, which is what clients pay for on a desktop.
    std::vector<std::string> argv{
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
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
//
// A server that has only just started may refuse the stream (pipewire-pulse answers an I/O error
// now and then while its session manager is still setting up): then it is asked again.
bool SoundServer::settle(int latencyMs) {
    const std::vector<std::string> argv{"pacat",
                                        "--playback",
                                        "--raw",
                                        "--format=s16le",
                                        "--rate=48000",
                                        "--channels=1",
                                        "--latency-msec=" + std::to_string(latencyMs),
                                        "--client-name=silence",
                                        "/dev/zero"};
    // On a loaded machine PipeWire's session manager may take several seconds after a restart
    // to link the stream.
    const std::int64_t until = NowNanoseconds() + 15'000'000'000;
    while (NowNanoseconds() < until) {
        if (!silence_.running()) {
            if (!silence_.start(argv, clientEnvironment(), folder_ + "/pacat.log")) {
                problem_ = "the stream of silence did not start";
                return false;
            }
            // The stream of silence paces the sink as the recorder's does; it keeps up too.
            RaiseToRealtimeWherePermitted(silence_.pid());
        }
        const CommandResult inputs =
            RunCommand({"pactl", "list", "short", "sink-inputs"}, clientEnvironment());
        if (inputs.exitCode == 0 && !inputs.output.empty()) {
            // Asked again while the server refuses it (as when it answers the stream an error).
            while (!suspendAndResumeSink()) {
                if (NowNanoseconds() >= until) {
                    problem_ = "the sink could not be suspended and resumed within 15 s";
                    return false;
                }
                SleepMs(50);
            }
            return true;
        }
        SleepMs(10);
    }
    problem_ = "the stream of silence was not linked within 15 s";
    return false;
}

bool SoundServer::suspendAndResumeSink() {
    return RunCommand({"pactl", "suspend-sink", "null", "1"}, clientEnvironment()).exitCode == 0 &&
           RunCommand({"pactl", "suspend-sink", "null", "0"}, clientEnvironment()).exitCode == 0;
}

bool SoundServer::sinkSuspended() const {
    return RunCommand({"pactl", "list", "short", "sinks"}, clientEnvironment())
               .output.find("SUSPENDED") != std::string::npos;
}

void SoundServer::kill9() {
    pulse_.kill9();
    sessionManager_.kill9();
    process_.kill9();
    silence_.stop();
}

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

int SoundServer::dropoutsLogged() const {
    std::ifstream in(log());
    std::string line;
    int count = 0;
    const auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
    while (std::getline(in, line)) {
        if ((has("nderrun") && has("Hamonera")) || has("client too slow") ||
            (has("client missed") && has("wakeups"))) {
            ++count;
        }
    }
    return count;
}

}  // namespace hamonera::test
