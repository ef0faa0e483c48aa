#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/AudioStream.h"
#include "sound/RealtimeThread.h"
#include "sound/ServerStreamState.h"
#include "sound/StreamMeter.h"

#include <spa/utils/hook.h>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_stream;
struct spa_source;
struct spa_dict;
struct pw_proxy;

namespace hamonera {

// The synthesizer's stream on a PipeWire server, spoken to natively: a pw_stream on a
// pw_thread_loop, whose process callback renders on PipeWire's data thread (real-time where the
// system allows), one graph cycle at a time.
//
// - It is opened when the server answers (inactive) or on the first message, made inactive as
//   soon as the synthesizer is silent (nothing renders then, and the graph runs without it),
//   active again at the next message, and closed after a longer silence, so that the server
//   forgets it; the next message opens it again.
// - The stream's clock: each cycle PipeWire says when the cycle started and how far its first
//   frame is from the device (pw_stream_get_time_n); the synthesizer places each message by it
//   (see SampleClock), one fixed latency after it was sent: the cycle's length and that delay.
// - The server's audio sinks are watched while it is connected. A sink suspended while it ran
//   and resumed (a desktop's sound settings, `pactl suspend-sink`, a client taking the device)
//   can leave a link from a stream linked through it paused for good: the stream renders on and
//   is not heard (PipeWire 0.3.65). So when such a sink resumes, the stream is replaced by a new
//   one, which links afresh; a sink that idled into suspension is resumed by the stream itself
//   and needs nothing.
// - Whether the server is there is seen from the core's errors and the stream's state. When it
//   goes away the synthesizer falls silent; the core connects again every quarter second, and
//   the stream plays again once the server is back.
// - The sending thread only queues and, when the stream is inactive or closed, signals an event
//   of the thread loop: it never takes the loop's lock and never waits for the server, so a
//   frozen or vanished server costs sound, never the window.
class PipeWireStream final : public AudioStream, public StreamMeter {
public:
    struct Settings {
        double rate = 48000.0;
        // Inactive this long, the stream is closed.
        int closeAfterMs = 3000;
        bool realtime = true;
    };

    // Connects to the PipeWire server (as PIPEWIRE_REMOTE or XDG_RUNTIME_DIR say) and lists its
    // objects, waiting at most `timeout` for the list. Null when no server answers, or when it
    // has no audio sink (a PipeWire that runs for video only): then the PulseAudio stream is the
    // one to try.
    static std::unique_ptr<PipeWireStream> Connect(AudioRenderer& renderer,
                                                   const Settings& settings,
                                                   std::chrono::milliseconds timeout);
    ~PipeWireStream() override;

    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    void wake() override;
    bool usable() const override;
    const char* name() const override { return "pipewire"; }

    // For measuring.
    StreamReport streamReport() const override;
    using State = ServerStreamState;
    State state() const { return state_.load(); }
    RealtimeGrant realtime() const { return grant_.load(); }
    unsigned opens() const { return opens_.load(); }
    // The latency each message plays at, as last set, in frames.
    double latencyFrames() const { return latencyReport_.load(); }

private:
    PipeWireStream(AudioRenderer& renderer, const Settings& settings);

    // All below run on the thread loop's thread, or under its lock; process() on the data
    // thread.
    bool connectCore(bool listObjects);
    void dropCore();
    void openStream(bool active);
    void dropStream();
    void activate();
    void process();
    void onCoreDone(std::uint32_t id, int seq);
    void onCoreError(std::uint32_t id, int res);
    void onGlobal(std::uint32_t id, const char* type, const spa_dict* props);
    void onGlobalRemoved(std::uint32_t id);
    struct WatchedSink;
    void watchSink(std::uint32_t id);
    void onSinkState(WatchedSink& sink, int state);
    void replaceStream();
    void onStreamState(int state);
    void onSilent();
    void onLost();
    void onWake();
    void onCloseTimer();
    void onReconnectTimer();
    void armTimer(spa_source* timer, std::int64_t milliseconds);

    AudioRenderer& renderer_;
    Settings settings_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    spa_hook streamListener_{};
    spa_source* wakeEvent_ = nullptr;
    spa_source* silentEvent_ = nullptr;
    spa_source* lostEvent_ = nullptr;
    spa_source* closeTimer_ = nullptr;
    spa_source* reconnectTimer_ = nullptr;
    // The server's audio sinks, each bound to hear its state; dropped with the core.
    std::vector<std::unique_ptr<WatchedSink>> sinks_;

    std::atomic<State> state_{State::Connecting};
    std::atomic<RealtimeGrant> grant_{RealtimeGrant::None};
    std::atomic<unsigned> opens_{0};
    std::atomic<double> latencyReport_{0};
    bool connectedOnce_ = false;
    // The first listing of the server's objects: its sync's number, whether it is over and
    // whether it found an audio sink.
    int listSeq_ = -1;
    bool listing_ = false;
    bool listed_ = false;
    bool audioSink_ = false;
    int readySeq_ = -1;

    // Between the data thread and the loop's: the clock starts anew at the next cycle; the
    // latest cycle was silent; how many cycles were not.
    std::atomic<bool> clockRestart_{false};
    std::atomic<bool> silent_{false};
    std::atomic<std::uint64_t> soundingCycles_{0};
    bool askedRealtime_ = false;  // the data thread's
};

}  // namespace hamonera
