#pragma once

// A private sound server for a test: PulseAudio with only a null sink, or PipeWire speaking the
// same protocol. Every process is started here, known by its id, and stopped by it when its
// object goes (also when a test fails half way); each also dies with the test process should that
// end first.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/Processes.h"

namespace hamonera::test {

// PulseAudio with a null sink ("null") and nothing else, listening on <folder>/native for anyone
// (auth-anonymous), never exiting when idle. The folder doubles as its runtime folder and home.
//
// A stream of silence (pacat from /dev/zero) plays into the sink all the while and keeps it in
// short blocks, as a sound card plays: without a client that asks for a short latency, a null
// sink renders two seconds at a time and a stream that joins is not heard until they are over.
class SoundServer {
public:
    // PulseAudio, or PipeWire (pipewire, wireplumber and PipeWire's PulseAudio service, a second
    // pipewire run as pipewire-pulse is, with a private session bus and a null sink of its own)
    // speaking the same protocol on <folder>/pulse/native, and its own on <folder>/pipewire-0.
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
    // The sink suspended and resumed at once (pactl suspend-sink), as a desktop's sound settings
    // or a client asking for the device does, while its streams stay linked.
    bool suspendAndResumeSink();
    // The stream of silence stopped: the sink then idles when nothing else plays, and PipeWire's
    // session manager suspends it after a few seconds of that.
    void stopSilence() { silence_.stop(); }
    // Whether the server says its sink is suspended.
    bool sinkSuspended() const;
    bool running() { return process_.running(); }
    // The process that mixes (pulseaudio, or pipewire), and every process of the server.
    pid_t pid() const { return process_.pid(); }
    std::vector<pid_t> pids() const;
    // The same, each with what it is: "pulseaudio", or "pipewire", "pipewire-pulse" and
    // "wireplumber".
    std::vector<std::pair<std::string, pid_t>> namedPids() const;
    Kind kind() const { return kind_; }
    const char* name() const { return kind_ == Kind::PipeWire ? "PipeWire" : "PulseAudio"; }

    std::string address() const;
    std::string log() const { return folder_ + "/pulseaudio.log"; }
    // What a client of this server needs in its environment.
    Environment clientEnvironment() const;
    // Lines of the log that report sound lost because the server or a client could not keep up
    // on a loaded machine: the program's playback stream running dry (PulseAudio), or a client
    // of the graph too slow for a cycle or missing one (PipeWire: the program's stream, the
    // recorder or the stream of silence, whose cycle then goes without it).
    int dropoutsLogged() const;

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
    // While PipeWire's PulseAudio service settles, its clients reach it at another socket.
    bool settling_ = false;
    // What failed in the last start that failed.
    std::string problem_;
};

}  // namespace hamonera::test
