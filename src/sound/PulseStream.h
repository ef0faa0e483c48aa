#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sound/AudioStream.h"
#include "sound/RealtimeThread.h"
#include "sound/ServerStreamState.h"
#include "sound/StreamMeter.h"

#include <pulse/mainloop-api.h>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace hamonera {

// The synthesizer's stream on the desktop's sound server (PulseAudio, or PipeWire through
// pipewire-pulse), on libpulse's asynchronous API: a threaded main loop whose thread, real-time
// where the system allows, renders in the stream's write callback.
//
// - It is opened on the first message, corked as soon as the synthesizer is silent (nothing
//   renders then, and the server only keeps the stream), uncorked by the next message, and
//   closed after a longer silence, so that the server idles too; the next message opens it
//   again. Buffered audio is never flushed: frames keep the places the stream's clock gave them.
// - The stream's clock: the server reports, a round trip after the stream opens or uncorks and
//   ten times a second while it plays, how far it has read and how long its sink takes to play
//   it; from that each request knows which frame is being played, and the synthesizer places
//   each message by it (see SampleClock). Prebuffering is off, so that after
//   an underrun the server plays on in time: what came too late is lost, nothing after it moves.
// - Whether the server is there is seen from the context's and the stream's states. When it
//   goes away the synthesizer falls silent; the stream connects again every quarter second, and
//   plays again once the server is back.
// - The sending thread only queues and, when the stream is corked or closed, writes to an
//   eventfd that the main loop watches: it never takes the main loop's lock and never waits for
//   the server, so a frozen or vanished server costs sound, never the window.
class PulseStream final : public AudioStream, public StreamMeter {
public:
    struct Settings {
        double rate = 48000.0;
        // The buffer attributes asked of the server, in frames (see FluidSynthOutput).
        int targetFrames = 480;
        int requestFrames = 240;
        // Corked this long, the stream is closed.
        int closeAfterMs = 3000;
        bool realtime = true;
    };

    // Connects to the default sound server (as PULSE_SERVER or the desktop's configuration say;
    // never one it would start itself), waiting at most `timeout` for it to answer. Null when
    // there is none, or when this process could not make what talking to a server takes (its
    // main loop, thread or connection: short of memory, say); then `failure`, when given, says
    // what failed.
    static std::unique_ptr<PulseStream> Connect(AudioRenderer& renderer, const Settings& settings,
                                                std::chrono::milliseconds timeout,
                                                std::string* failure = nullptr);
    ~PulseStream() override;

    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    void wake() override;
    bool usable() const override;
    const char* name() const override { return "pulseaudio"; }

    // For measuring.
    StreamReport streamReport() const override;

private:
    using State = ServerStreamState;

    PulseStream(AudioRenderer& renderer, const Settings& settings);

    // All below run on the main loop's thread, or under its lock.
    void connectContext();
    void dropContext();
    void openStream();
    void dropStream();
    void fill(std::size_t bytes);
    void requestTiming();
    void takeReport();
    bool serverHasReadSinceLead() const;
    // Writes the first frames of a new or uncorked stream, and asks when the server reads them.
    void writeLead(std::size_t bytes);
    void cork();
    void uncork();
    void armTimer(pa_time_event*& event, std::int64_t microseconds,
                  void (*callback)(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*));
    void disarmTimer(pa_time_event*& event);
    void onContextState();
    void onStreamState();
    void onWake();

    static void ContextStateCallback(pa_context* context, void* self);
    static void StreamStateCallback(pa_stream* stream, void* self);
    static void WriteCallback(pa_stream* stream, std::size_t bytes, void* self);
    static void UnderflowCallback(pa_stream* stream, void* self);
    static void TimingCallback(pa_stream* stream, int success, void* self);
    static void WakeCallback(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events,
                             void* self);
    static void AheadTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                   void* self);
    static void CloseTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                   void* self);
    static void ReconnectTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                       void* self);

    AudioRenderer& renderer_;
    Settings settings_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_io_event* wakeEvent_ = nullptr;
    pa_time_event* closeTimer_ = nullptr;
    pa_time_event* aheadTimer_ = nullptr;  // tops the buffer up while a melody plays
    pa_time_event* reconnectTimer_ = nullptr;
    int wakeFd_ = -1;

    std::atomic<State> state_{State::Connecting};
    std::atomic<RealtimeGrant> grant_{RealtimeGrant::None};
    std::atomic<unsigned> underflows_{0};
    std::atomic<unsigned> opens_{0};
    // The latency each message plays at, as last set, in frames; for measuring.
    std::atomic<double> latencyReport_{0};
    bool askedRealtime_ = false;
    bool connectedOnce_ = false;
    // Why the connection to a server could not even be made here, or empty.
    std::string localFailure_;
    // Connect() waits on these, outside the main loop's lock, for the first answer.
    std::mutex connectLock_;
    std::condition_variable connectChanged_;

    // The stream's clock: frames written since it was opened, whether the synthesizer's clock
    // must start anew before the next render, and a request that waits for the first timing
    // report of a new stream.
    std::int64_t written_ = 0;
    bool clockRestart_ = false;
    bool timingPending_ = false;
    double latencyFrames_ = 0;
    // The latest report of the play position: frame reportFrame_ (on the count of frames
    // written) was played at reportNanoseconds_.
    bool reportValid_ = false;
    enum class Lead { Due, Written, Done };
    Lead leadState_ = Lead::Done;
    double reportFrame_ = 0;
    std::int64_t reportNanoseconds_ = 0;
    std::int64_t lastRequestNanoseconds_ = 0;
    std::uint64_t configuredSinkUsec_ = 0;
    // How far the server had read into the stream when the lead was written, and when.
    std::int64_t leadReadIndex_ = 0;
    std::int64_t leadNanoseconds_ = 0;
};

}  // namespace hamonera
