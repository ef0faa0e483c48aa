#include "sound/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "sound/AudioStreamChoice.h"

namespace hamonera {

namespace {

constexpr std::uint32_t kFrameBytes = 2 * sizeof(float);
constexpr std::int64_t kReconnectMs = 250;

// The graph cycle the stream asks for. A message plays one cycle and the device's delay after it
// is sent (a message sent just after a cycle started waits for the next one), so the cycle is
// most of the latency. 256 frames (5.3 ms) held without an xrun on two loaded cores; 128 held on
// an idle machine and 64 was the shortest that did, but a shorter cycle wakes every client of
// the graph more often and buys little once a click takes a few milliseconds to reach the
// program anyway. The server may run a longer cycle when another client asks for one: the
// latency is then taken from the cycle the stream is given.
constexpr const char* kNodeLatency = "256/48000";

constexpr const char* kStreamName = "Hamonera synthesizer";
// The node's name, as pw-dump and pw-top show it.
constexpr const char* kNodeName = "hamonera.synthesizer";

template <typename Events>
const Events& Table(void (*fill)(Events&)) {
    static const Events events = [fill] {
        Events e{};
        fill(e);
        return e;
    }();
    return events;
}

std::int64_t MonotonicNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timespec AfterMs(std::int64_t milliseconds) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec = static_cast<long>(milliseconds % 1000 * 1'000'000);
    return t;
}

}  // namespace

// A sink bound for its state: the last state it told, and whether it was suspended while it ran.
struct PipeWireStream::WatchedSink {
    PipeWireStream* owner = nullptr;
    std::uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    int state = PW_NODE_STATE_CREATING;
    bool suspendedRunning = false;
};

PipeWireStream::PipeWireStream(AudioRenderer& renderer, const Settings& settings)
    : renderer_(renderer), settings_(settings) {}

std::unique_ptr<PipeWireStream> PipeWireStream::Connect(AudioRenderer& renderer,
                                                        const Settings& settings,
                                                        std::chrono::milliseconds timeout) {
    pw_init(nullptr, nullptr);
    std::unique_ptr<PipeWireStream> stream(new PipeWireStream(renderer, settings));
    PipeWireStream& s = *stream;
    s.loop_ = pw_thread_loop_new("hamonera-audio", nullptr);
    if (s.loop_ == nullptr) {
        return nullptr;
    }
    pw_loop* loop = pw_thread_loop_get_loop(s.loop_);
    // PipeWire 0.3 loads its real-time module (which makes the data thread real-time) only
    // with client-rt.conf; later versions have no such file and load it with client.conf.
    if (settings.realtime) {
        s.context_ = pw_context_new(
            loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    }
    if (s.context_ == nullptr) {
        s.context_ = pw_context_new(loop, nullptr, 0);
    }
    if (s.context_ == nullptr) {
        return nullptr;
    }
    s.wakeEvent_ = pw_loop_add_event(
        loop, [](void* self, std::uint64_t) { static_cast<PipeWireStream*>(self)->onWake(); }, &s);
    s.silentEvent_ = pw_loop_add_event(
        loop, [](void* self, std::uint64_t) { static_cast<PipeWireStream*>(self)->onSilent(); },
        &s);
    s.lostEvent_ = pw_loop_add_event(
        loop, [](void* self, std::uint64_t) { static_cast<PipeWireStream*>(self)->onLost(); }, &s);
    s.closeTimer_ = pw_loop_add_timer(
        loop, [](void* self, std::uint64_t) { static_cast<PipeWireStream*>(self)->onCloseTimer(); },
        &s);
    s.reconnectTimer_ = pw_loop_add_timer(
        loop,
        [](void* self, std::uint64_t) { static_cast<PipeWireStream*>(self)->onReconnectTimer(); },
        &s);
    if (s.wakeEvent_ == nullptr || s.silentEvent_ == nullptr || s.lostEvent_ == nullptr ||
        s.closeTimer_ == nullptr || s.reconnectTimer_ == nullptr ||
        pw_thread_loop_start(s.loop_) < 0) {
        return nullptr;
    }

    // A refused connection fails at once; a running server lists its objects within a few
    // milliseconds, and one that does not answer at all counts as none.
    pw_thread_loop_lock(s.loop_);
    bool found = false;
    if (s.connectCore(true)) {
        timespec until{};
        pw_thread_loop_get_time(
            s.loop_, &until, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
        while (!s.listed_ && pw_thread_loop_timed_wait_full(s.loop_, &until) == 0) {
        }
        found = s.listed_ && s.audioSink_ && s.core_ != nullptr;
    }
    pw_thread_loop_unlock(s.loop_);
    return found ? std::move(stream) : nullptr;
}

PipeWireStream::~PipeWireStream() {
    if (loop_ != nullptr) {
        pw_thread_loop_lock(loop_);
        dropStream();
        dropCore();
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_loop* loop = pw_thread_loop_get_loop(loop_);
        for (spa_source* source :
             {wakeEvent_, silentEvent_, lostEvent_, closeTimer_, reconnectTimer_}) {
            if (source != nullptr) {
                pw_loop_destroy_source(loop, source);
            }
        }
        if (context_ != nullptr) {
            pw_context_destroy(context_);
        }
        pw_thread_loop_destroy(loop_);
    }
}

void PipeWireStream::wake() {
    if (ServerStreamAsleep(state_.load())) {
        // An eventfd write: never blocks, and takes no lock.
        pw_loop_signal_event(pw_thread_loop_get_loop(loop_), wakeEvent_);
    }
}

StreamReport PipeWireStream::streamReport() const {
    return ServerStreamReport(state_.load(), "inactive", grant_.load(), opens_.load(),
                              latencyReport_.load() / settings_.rate * 1e3);
}

bool PipeWireStream::usable() const {
    return ServerStreamUsable(state_.load());
}

bool PipeWireStream::connectCore(bool listObjects) {
    pw_properties* props =
        pw_properties_new(PW_KEY_APP_NAME, "Hamonera", PW_KEY_APP_ID, "io.github.hamonera.Hamonera",
                          PW_KEY_APP_ICON_NAME, "io.github.hamonera.Hamonera", nullptr);
    core_ = pw_context_connect(context_, props, 0);
    if (core_ == nullptr) {
        state_.store(State::Gone);
        return false;
    }
    sinks_.clear();
    static const auto& coreEvents = Table<pw_core_events>([](pw_core_events& e) {
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = [](void* self, std::uint32_t id, int seq) {
            static_cast<PipeWireStream*>(self)->onCoreDone(id, seq);
        };
        e.error = [](void* self, std::uint32_t id, int, int res, const char*) {
            static_cast<PipeWireStream*>(self)->onCoreError(id, res);
        };
    });
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    static const auto& registryEvents = Table<pw_registry_events>([](pw_registry_events& e) {
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                      const spa_dict* props) {
            static_cast<PipeWireStream*>(self)->onGlobal(id, type, props);
        };
        e.global_remove = [](void* self, std::uint32_t id) {
            static_cast<PipeWireStream*>(self)->onGlobalRemoved(id);
        };
    });
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (registry_ == nullptr) {
        dropCore();
        return false;
    }
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    if (listObjects) {
        listing_ = true;
        listSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    }
    // The server has the connection once it answers this.
    readySeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    return true;
}

void PipeWireStream::dropCore() {
    for (const std::unique_ptr<WatchedSink>& sink : sinks_) {
        spa_hook_remove(&sink->listener);
        pw_proxy_destroy(sink->proxy);
    }
    sinks_.clear();
    if (registry_ != nullptr) {
        spa_hook_remove(&registryListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
    }
    if (core_ != nullptr) {
        spa_hook_remove(&coreListener_);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
}

void PipeWireStream::onGlobal(std::uint32_t id, const char* type, const spa_dict* props) {
    if (type != nullptr && std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && props != nullptr &&
        IsPipeWireAudioSink(spa_dict_lookup(props, PW_KEY_MEDIA_CLASS))) {
        if (listing_) {
            audioSink_ = true;
        }
        watchSink(id);
    }
}

void PipeWireStream::onGlobalRemoved(std::uint32_t id) {
    std::erase_if(sinks_, [id](const std::unique_ptr<WatchedSink>& sink) {
        if (sink->id != id) {
            return false;
        }
        spa_hook_remove(&sink->listener);
        pw_proxy_destroy(sink->proxy);
        return true;
    });
}

void PipeWireStream::watchSink(std::uint32_t id) {
    auto sink = std::make_unique<WatchedSink>();
    sink->owner = this;
    sink->id = id;
    sink->proxy = static_cast<pw_proxy*>(
        pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (sink->proxy == nullptr) {
        return;
    }
    static const auto& nodeEvents = Table<pw_node_events>([](pw_node_events& e) {
        e.version = PW_VERSION_NODE_EVENTS;
        e.info = [](void* data, const pw_node_info* info) {
            if (info != nullptr && (info->change_mask & PW_NODE_CHANGE_MASK_STATE) != 0) {
                auto* sink = static_cast<WatchedSink*>(data);
                sink->owner->onSinkState(*sink, info->state);
            }
        };
    });
    pw_node_add_listener(reinterpret_cast<pw_node*>(sink->proxy), &sink->listener, &nodeEvents,
                         sink.get());
    sinks_.push_back(std::move(sink));
}

// A sink suspended while it ran (rather than after it idled) is marked; when it resumes, the
// stream that may have been linked through the suspension is replaced.
void PipeWireStream::onSinkState(WatchedSink& sink, int state) {
    const int was = sink.state;
    sink.state = state;
    if (state == PW_NODE_STATE_SUSPENDED) {
        if (was == PW_NODE_STATE_RUNNING) {
            sink.suspendedRunning = true;
        }
        return;
    }
    if (was == PW_NODE_STATE_SUSPENDED && sink.suspendedRunning) {
        sink.suspendedRunning = false;
        replaceStream();
    }
}

// A new stream in the old one's place, active if the old one was or a message waits.
void PipeWireStream::replaceStream() {
    const State s = state_.load();
    if (stream_ == nullptr || !ServerStreamOpen(s)) {
        return;
    }
    const bool active = s != State::Idle || renderer_.hasQueued();
    dropStream();
    state_.store(State::Closed);
    openStream(active);
}

void PipeWireStream::onCoreDone(std::uint32_t id, int seq) {
    if (id != PW_ID_CORE) {
        return;
    }
    if (listing_ && seq == listSeq_) {
        listing_ = false;
        listed_ = true;
        pw_thread_loop_signal(loop_, false);
    }
    if (seq == readySeq_ && state_.load() == State::Connecting) {
        state_.store(State::Closed);
        // A new stream is heard only once the session manager has linked it, which takes it
        // 10-30 ms on a busy machine: more than a message may be late and still keep its
        // distance from the next (SampleClock::delay). Just started, the program is about to
        // play, so the first stream is opened at once, inactive, and closed as after any silence
        // when nothing comes; later ones wait for a message.
        if ((!connectedOnce_ && audioSink_) || renderer_.hasQueued()) {
            openStream(renderer_.hasQueued());
        }
        connectedOnce_ = true;
    }
}

void PipeWireStream::onCoreError(std::uint32_t id, int res) {
    // An error of the core itself is the connection's (-EPIPE when the server went away); the
    // stream's own errors end the stream only (onStreamState). The core is dropped outside its
    // own callback.
    if (id == PW_ID_CORE && (res == -EPIPE || state_.load() == State::Connecting || listing_)) {
        pw_loop_signal_event(pw_thread_loop_get_loop(loop_), lostEvent_);
    }
}

// The server went away (or never answered).
void PipeWireStream::onLost() {
    if (core_ == nullptr) {
        return;
    }
    const State was = state_.load();
    dropStream();
    dropCore();
    if (ServerStreamOpen(was)) {
        renderer_.soundLost();
    }
    state_.store(State::Gone);
    if (listing_) {
        listing_ = false;
        listed_ = true;
        pw_thread_loop_signal(loop_, false);
    }
    if (connectedOnce_) {
        armTimer(reconnectTimer_, kReconnectMs);
    }
}

void PipeWireStream::onReconnectTimer() {
    if (core_ == nullptr) {
        state_.store(State::Connecting);
        if (!connectCore(false)) {
            armTimer(reconnectTimer_, kReconnectMs);
        }
    }
}

void PipeWireStream::openStream(bool active) {
    if (core_ == nullptr || stream_ != nullptr) {
        return;
    }
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_NODE_NAME, kNodeName, PW_KEY_NODE_DESCRIPTION, kStreamName, PW_KEY_NODE_LATENCY,
        kNodeLatency, nullptr);
    stream_ = pw_stream_new(core_, kStreamName, props);
    if (stream_ == nullptr) {
        return;
    }
    static const auto& streamEvents = Table<pw_stream_events>([](pw_stream_events& e) {
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char*) {
            static_cast<PipeWireStream*>(self)->onStreamState(state);
        };
        e.process = [](void* self) { static_cast<PipeWireStream*>(self)->process(); };
    });
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = static_cast<std::uint32_t>(settings_.rate);
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    std::uint8_t buffer[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS |
        (active ? 0 : PW_STREAM_FLAG_INACTIVE));
    silent_.store(false);
    clockRestart_.store(true);
    state_.store(active ? State::Opening : State::Idle);
    opens_.fetch_add(1);
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        dropStream();
        state_.store(State::Closed);
        return;
    }
    if (!active) {
        armTimer(closeTimer_, settings_.closeAfterMs);
    }
}

void PipeWireStream::dropStream() {
    armTimer(closeTimer_, 0);
    if (stream_ == nullptr) {
        return;
    }
    // Destroying the stream takes it off the data thread first: process() is not running and
    // will not run again once this returns.
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
}

void PipeWireStream::onStreamState(int state) {
    if (stream_ == nullptr) {
        return;
    }
    if (state == PW_STREAM_STATE_STREAMING && state_.load() == State::Opening) {
        state_.store(State::Playing);
        // Cycles that were silent before this told so to no avail: a stream opened in a note's
        // tail (replacing another) would otherwise stay active for good.
        onSilent();
        return;
    }
    if (state != PW_STREAM_STATE_ERROR) {
        return;
    }
    if (core_ != nullptr && state_.load() != State::Gone) {
        // The server dropped the stream but is there: the next message opens another. Should the
        // server be gone instead, the core's error says so in a moment, and ends it too.
        dropStream();
        renderer_.soundLost();
        state_.store(State::Closed);
    }
}

// The data thread, once a graph cycle: renders the frames the cycle asks for. The cycle's
// timing gives the stream's clock: at `now`, the cycle's start, the first frame rendered here is
// `delay` (the graph's and the device's) plus what is still queued from before away from being
// heard.
void PipeWireStream::process() {
    if (!askedRealtime_) {
        askedRealtime_ = true;
        // PipeWire's real-time module raises its data thread where the desktop allows it.
        grant_.store(ThisThreadRealtimePolicy());
    }
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (b == nullptr) {
        return;
    }
    spa_data& data = b->buffer->datas[0];
    if (data.data == nullptr || data.chunk == nullptr) {
        pw_stream_queue_buffer(stream_, b);
        return;
    }
    std::uint32_t frames = data.maxsize / kFrameBytes;
    if (b->requested > 0) {
        frames = std::min(frames, static_cast<std::uint32_t>(b->requested));
    }
    pw_time time{};
    pw_stream_get_time_n(stream_, &time, sizeof time);
    double ahead = static_cast<double>(time.buffered) + static_cast<double>(time.queued);
    if (time.rate.denom > 0) {
        ahead += static_cast<double>(time.delay) * time.rate.num * settings_.rate / time.rate.denom;
    }
    const std::int64_t now = time.now > 0 ? time.now : MonotonicNanoseconds();
    if (clockRestart_.exchange(false)) {
        // The longest a message waits to be heard: a whole cycle (it may come just after one
        // started) and the delay of the cycle's first frame. Each cycle's report is the
        // server's own time of that cycle, so a message sent at any moment of a cycle falls in
        // the next one, never in frames already rendered, and plays on the block start nearest
        // its frame, which lies in that cycle too: no margin is needed beyond the cycle.
        const double latency = frames + ahead;
        latencyReport_.store(latency);
        renderer_.clockRestarted(latency, 0, false);
    }
    auto* out = static_cast<float*>(data.data);
    const bool silent = renderer_.render({now, ahead}, static_cast<int>(frames), out, out + 1, 2);
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(kFrameBytes);
    data.chunk->size = frames * kFrameBytes;
    b->size = frames;
    pw_stream_queue_buffer(stream_, b);
    if (!silent) {
        soundingCycles_.fetch_add(1);
        silent_.store(false);
    } else if (!silent_.exchange(true)) {
        pw_loop_signal_event(pw_thread_loop_get_loop(loop_), silentEvent_);
    }
}

// The synthesizer fell silent: the stream goes inactive, unless a cycle sounded since or a
// message came meanwhile (it found the stream still playing and did not wake it).
void PipeWireStream::onSilent() {
    if (stream_ == nullptr || state_.load() != State::Playing || !silent_.load()) {
        return;
    }
    const std::uint64_t sounding = soundingCycles_.load();
    state_.store(State::Idle);
    pw_stream_set_active(stream_, false);
    armTimer(closeTimer_, settings_.closeAfterMs);
    if (renderer_.hasQueued() || soundingCycles_.load() != sounding) {
        activate();
    }
}

void PipeWireStream::activate() {
    armTimer(closeTimer_, 0);
    silent_.store(false);
    // The time the stream was inactive is not on its clock.
    clockRestart_.store(true);
    state_.store(State::Playing);
    pw_stream_set_active(stream_, true);
}

void PipeWireStream::onWake() {
    switch (state_.load()) {
        case State::Idle:
            activate();
            break;
        case State::Closed:
            openStream(true);
            break;
        default:
            break;
    }
}

void PipeWireStream::onCloseTimer() {
    if (state_.load() != State::Idle) {
        return;
    }
    dropStream();
    state_.store(State::Closed);
    if (renderer_.hasQueued()) {
        openStream(true);
    }
}

// Arms a one-shot timer, or disarms it with 0.
void PipeWireStream::armTimer(spa_source* timer, std::int64_t milliseconds) {
    if (timer == nullptr) {
        return;
    }
    timespec value = AfterMs(milliseconds);
    timespec interval{};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer, milliseconds > 0 ? &value : nullptr,
                         &interval, false);
}

}  // namespace hamonera
