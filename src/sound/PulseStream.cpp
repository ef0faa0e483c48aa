#include "sound/PulseStream.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace hamonera {

namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
constexpr std::int64_t kReconnectMicroseconds = 250'000;
// Latency beyond the stream's buffer and the sink's: what the stream's clock may be off by when
// it places a message (its report of the play position and the wake-up of this thread may each
// be a little late), and how late a message may reach a just-filled buffer and still be played
// in its place. Half a synthesizer block: a whole one makes every note heard later and brings
// onsets no closer to their places, idle or under load (bench/README.md).
constexpr double kMarginFrames = 32;

constexpr const char* kStreamName = "Hamonera synthesizer";

// The first frames of a new or uncorked stream, before its clock is taken again: 2 ms.
constexpr int kLeadFrames = 96;

// How long after the lead the stream waits for the server to start reading it. PulseAudio reads
// it at once; PipeWire only at its next graph cycle, and until then reports the stream's start
// as being heard now, which would place the first note early against the rest. The buffer holds
// only the lead meanwhile, so a long wait would make that note late instead: past 10 ms the
// stream goes on by the report it has.
constexpr std::int64_t kFirstReadWaitNanoseconds = 10'000'000;

// How often, while it plays, the stream asks the server where it is: the sound card's clock
// may run apart from the system's by a few hundred parts per million, some tens of
// microseconds in this time.
constexpr std::int64_t kReportIntervalNanoseconds = 100'000'000;

// The least the stream writes on its own clock while it keeps more ahead: one synthesizer
// block, so that a timer that comes just after a request does not render a few frames alone.
constexpr double kLeastTopUpFrames = 64;

// What errno says, in the words a reader of the terminal looks for when it is a lack of memory.
// libpulse makes a context fail only when the memory for its samples cannot be mapped, and
// does not always leave errno set: no error then is one of memory too.
std::string ErrorText(int error) {
    return error == ENOMEM || error == 0 ? std::string("out of memory") : std::strerror(error);
}

}  // namespace

PulseStream::PulseStream(AudioRenderer& renderer, const Settings& settings)
    : renderer_(renderer), settings_(settings) {}

std::unique_ptr<PulseStream> PulseStream::Connect(AudioRenderer& renderer, const Settings& settings,
                                                  std::chrono::milliseconds timeout,
                                                  std::string* failure) {
    std::unique_ptr<PulseStream> stream(new PulseStream(renderer, settings));
    PulseStream& s = *stream;
    auto failed = [failure](const char* what) {
        if (failure != nullptr) {
            *failure = what + (": " + ErrorText(errno));
        }
        return nullptr;
    };
    s.wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.wakeFd_ < 0) {
        return failed("its wake-up descriptor");
    }
    s.loop_ = pa_threaded_mainloop_new();
    if (s.loop_ == nullptr) {
        return failed("the sound server's main loop");
    }
    pa_threaded_mainloop_set_name(s.loop_, "hamonera-audio");
    s.api_ = pa_threaded_mainloop_get_api(s.loop_);
    if (pa_threaded_mainloop_start(s.loop_) < 0) {
        pa_threaded_mainloop_free(s.loop_);
        s.loop_ = nullptr;
        return failed("the audio thread");
    }
    pa_threaded_mainloop_lock(s.loop_);
    s.wakeEvent_ = s.api_->io_new(s.api_, s.wakeFd_, PA_IO_EVENT_INPUT, &WakeCallback, &s);
    s.connectContext();
    pa_threaded_mainloop_unlock(s.loop_);

    // The answer comes within a few milliseconds from a running server, and at once where there
    // is none; a server that does not answer at all counts as none.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (s.state_.load() == State::Connecting && std::chrono::steady_clock::now() < until) {
        std::unique_lock<std::mutex> guard(s.connectLock_);
        s.connectChanged_.wait_for(guard, std::chrono::milliseconds(5));
    }
    if (s.state_.load() != State::Closed && s.state_.load() != State::Opening) {
        if (failure != nullptr) {
            pa_threaded_mainloop_lock(s.loop_);
            *failure = s.localFailure_;
            pa_threaded_mainloop_unlock(s.loop_);
        }
        return nullptr;
    }
    return stream;
}

PulseStream::~PulseStream() {
    if (loop_ != nullptr) {
        pa_threaded_mainloop_lock(loop_);
        disarmTimer(closeTimer_);
        disarmTimer(reconnectTimer_);
        dropStream();
        dropContext();
        if (wakeEvent_ != nullptr) {
            api_->io_free(wakeEvent_);
            wakeEvent_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void PulseStream::wake() {
    if (ServerStreamAsleep(state_.load())) {
        const std::uint64_t one = 1;
        // Never blocks: the eventfd is non-blocking and its counter cannot fill up.
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

StreamReport PulseStream::streamReport() const {
    StreamReport report = ServerStreamReport(state_.load(), "corked", grant_.load(), opens_.load(),
                                             latencyReport_.load() / settings_.rate * 1e3);
    report.underflows = underflows_.load();
    return report;
}

bool PulseStream::usable() const {
    return ServerStreamUsable(state_.load());
}

void PulseStream::connectContext() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Hamonera");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "io.github.hamonera.Hamonera");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "io.github.hamonera.Hamonera");
    context_ = pa_context_new_with_proplist(api_, "Hamonera", props);
    const int error = errno;
    pa_proplist_free(props);
    if (context_ == nullptr) {
        // Only this process can make a context fail to be made: the memory it maps for the
        // samples it exchanges with a server.
        localFailure_ = "the sound server's connection: " + ErrorText(error);
        onContextState();
        return;
    }
    pa_context_set_state_callback(context_, &ContextStateCallback, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        onContextState();
    }
}

void PulseStream::dropContext() {
    if (context_ == nullptr) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseStream::onContextState() {
    const pa_context_state_t st =
        context_ != nullptr ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (st == PA_CONTEXT_READY) {
        if (settings_.realtime && !askedRealtime_) {
            askedRealtime_ = true;
            grant_.store(MakeThisThreadRealtime());
        }
        connectedOnce_ = true;
        state_.store(State::Closed);
        connectChanged_.notify_all();
        if (renderer_.hasQueued()) {
            openStream();
        }
        return;
    }
    if (st != PA_CONTEXT_FAILED && st != PA_CONTEXT_TERMINATED) {
        return;
    }
    // The server went away (or was never there).
    const State was = state_.load();
    dropStream();
    dropContext();
    if (ServerStreamOpen(was)) {
        renderer_.soundLost();
    }
    state_.store(State::Gone);
    connectChanged_.notify_all();
    if (connectedOnce_) {
        armTimer(reconnectTimer_, kReconnectMicroseconds, &ReconnectTimerCallback);
    }
}

void PulseStream::openStream() {
    if (context_ == nullptr || stream_ != nullptr) {
        return;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(settings_.rate), 2};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(context_, kStreamName, &spec, nullptr, props);
    pa_proplist_free(props);
    if (stream_ == nullptr) {
        return;
    }
    pa_stream_set_state_callback(stream_, &StreamStateCallback, this);
    pa_stream_set_write_callback(stream_, &WriteCallback, this);
    pa_stream_set_underflow_callback(stream_, &UnderflowCallback, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(settings_.targetFrames * kFrameBytes);
    attr.prebuf = 0;
    attr.minreq = static_cast<std::uint32_t>(settings_.requestFrames * kFrameBytes);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // The server's latency is adjusted to the target (see FluidSynthOutput::kTargetFrames). No
    // automatic timing updates: the stream asks for them itself, only while it plays.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    written_ = 0;
    timingPending_ = false;
    reportValid_ = false;
    state_.store(State::Opening);
    opens_.fetch_add(1);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        dropStream();
        state_.store(State::Closed);
    }
}

void PulseStream::dropStream() {
    disarmTimer(closeTimer_);
    disarmTimer(aheadTimer_);
    if (stream_ == nullptr) {
        return;
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseStream::onStreamState() {
    if (stream_ == nullptr) {
        return;
    }
    const pa_stream_state_t st = pa_stream_get_state(stream_);
    if (st == PA_STREAM_READY) {
        state_.store(State::Playing);
        clockRestart_ = true;
        reportValid_ = false;
        leadState_ = Lead::Due;
        requestTiming();
        return;
    }
    if (st != PA_STREAM_FAILED && st != PA_STREAM_TERMINATED) {
        return;
    }
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        // The server dropped the stream but is there: the next message opens another.
        dropStream();
        renderer_.soundLost();
        state_.store(State::Closed);
    }
    // Otherwise the context says so in a moment, and that ends the stream too.
}

void PulseStream::requestTiming() {
    if (stream_ == nullptr || timingPending_) {
        return;
    }
    pa_operation* op = pa_stream_update_timing_info(stream_, &TimingCallback, this);
    if (op != nullptr) {
        timingPending_ = true;
        lastRequestNanoseconds_ = static_cast<std::int64_t>(pa_rtclock_now()) * 1000;
        pa_operation_unref(op);
    }
}

// The server's report of the stream: how far it has read into the stream's buffer and how long
// its sink takes to play what it read, at a moment of its own clock (the wall clock, which it
// shares with this process), placed here on the monotonic clock. The frame being played then is
// the one read less the sink's latency; from it, frames follow at the nominal rate until the
// next report.
void PulseStream::takeReport() {
    const pa_timing_info* info = stream_ != nullptr ? pa_stream_get_timing_info(stream_) : nullptr;
    if (info == nullptr || info->read_index_corrupt || info->write_index_corrupt) {
        return;
    }
    timeval wall{};
    pa_gettimeofday(&wall);
    const std::int64_t monotonic = static_cast<std::int64_t>(pa_rtclock_now()) * 1000;
    const std::int64_t age =
        static_cast<std::int64_t>(pa_timeval_age(&info->timestamp)) * 1000;  // wall now - then
    reportNanoseconds_ = monotonic - age;
    reportFrame_ = static_cast<double>(info->read_index) / kFrameBytes -
                   static_cast<double>(info->sink_usec) * settings_.rate * 1e-6;
    reportValid_ = true;
    configuredSinkUsec_ = info->configured_sink_usec;
}

// Whether the latest report shows the server reading past where it was when the lead was
// written, or the wait for that is over.
bool PulseStream::serverHasReadSinceLead() const {
    const pa_timing_info* info = stream_ != nullptr ? pa_stream_get_timing_info(stream_) : nullptr;
    const std::int64_t now = static_cast<std::int64_t>(pa_rtclock_now()) * 1000;
    return info == nullptr || info->read_index > leadReadIndex_ ||
           now - leadNanoseconds_ >= kFirstReadWaitNanoseconds;
}

void PulseStream::fill(std::size_t) {
    if (stream_ == nullptr || state_.load() != State::Playing) {
        return;
    }
    // A new or uncorked stream waits for its first report of the play position, a round trip.
    if (!reportValid_) {
        requestTiming();
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(pa_rtclock_now()) * 1000;
    if (now - lastRequestNanoseconds_ > kReportIntervalNanoseconds) {
        requestTiming();
    }
    if (clockRestart_) {
        clockRestart_ = false;
        // The longest a frame written now waits to be heard: the server's buffer for the stream
        // and its sink's latency.
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        const double buffer =
            attr != nullptr ? static_cast<double>(attr->tlength) / kFrameBytes : 0.0;
        const double sink = static_cast<double>(configuredSinkUsec_) * settings_.rate * 1e-6;
        latencyFrames_ = buffer + sink + kMarginFrames;
        latencyReport_.store(latencyFrames_);
        renderer_.clockRestarted(latencyFrames_, 0, false);
    }
    // Where a new or uncorked stream's first frames are heard is only known once the server has
    // them: it rewinds its sink to play them at once (an underrun ends). So it gets a short lead
    // first, and the rest once the server has reported reading it.
    if (leadState_ == Lead::Written) {
        return;
    }
    std::size_t left = pa_stream_writable_size(stream_);
    if (left == static_cast<std::size_t>(-1)) {
        return;
    }
    if (leadState_ == Lead::Due) {
        writeLead(std::min(left, static_cast<std::size_t>(kLeadFrames) * kFrameBytes));
        return;
    }
    const double heard =
        reportFrame_ + static_cast<double>(now - reportNanoseconds_) * settings_.rate * 1e-9;
    // The server's own account: its buffer and its sink's latency.
    const double bufferFrames = latencyFrames_ - kMarginFrames;
    // While a melody plays the stream keeps more written ahead than the server asks for, and
    // tops it up on a timer of its own as often as the server asks, so that a server late with
    // its requests still has sound to play (see FluidSynthOutput::kMelodyAheadFrames).
    if (const double extra = renderer_.extraAheadFrames(); extra > 0) {
        const double topUp =
            std::floor(bufferFrames + extra - (static_cast<double>(written_) - heard));
        if (topUp >= kLeastTopUpFrames && topUp * kFrameBytes > static_cast<double>(left)) {
            left = static_cast<std::size_t>(topUp) * kFrameBytes;
        }
        armTimer(aheadTimer_,
                 static_cast<std::int64_t>(settings_.requestFrames * 1e6 / settings_.rate),
                 &AheadTimerCallback);
    }
    bool silent = false;
    while (left >= kFrameBytes) {
        void* data = nullptr;
        std::size_t bytes = left;
        if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) {
            break;
        }
        bytes = std::min(bytes, left);
        bytes -= bytes % kFrameBytes;
        if (bytes == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        const int frames = static_cast<int>(bytes / kFrameBytes);
        const RenderTiming timing{now, static_cast<double>(written_) - heard};
        auto* out = static_cast<float*>(data);
        silent = renderer_.render(timing, frames, out, out + 1, 2);
        if (pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            break;
        }
        written_ += frames;
        left -= bytes;
    }
    // Corked, the stream keeps what it holds, and plays it first when uncorked: the next
    // click's note would wait behind the extra kept for a melody. So the stream corks only once
    // what it holds is back within its buffer.
    if (silent && static_cast<double>(written_) - heard <= bufferFrames + settings_.requestFrames) {
        cork();
    }
}

// The lead is silence, and the synthesizer renders nothing for it: a report taken before the
// server read anything of the stream is no measure of where its frames are heard. Through
// PipeWire such a report is off by up to a graph cycle either way; a note due during the lead,
// sent a while before a slow open, would be placed by it, and a line too late would stay for the
// sample clock's half second and make the first notes late. Nothing sounds at a stream's start
// anyway: it is corked or closed only after a silence, and a stream the server dropped starts
// with every sound ended. So the sample clock takes its first report once the server has read
// the lead, and a message due during the lead plays on the first block after it.
void PulseStream::writeLead(std::size_t bytes) {
    // An uncorked stream may still hold a full buffer and take nothing yet: then what it holds
    // is the lead.
    bytes -= bytes % kFrameBytes;
    void* data = nullptr;
    std::size_t granted = bytes;
    if (bytes > 0 && pa_stream_begin_write(stream_, &data, &granted) == 0 && data != nullptr) {
        bytes = std::min(bytes, granted - granted % kFrameBytes);
        std::memset(data, 0, bytes);
        if (bytes > 0 && pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0) {
            written_ += static_cast<std::int64_t>(bytes / kFrameBytes);
        } else {
            pa_stream_cancel_write(stream_);
        }
    }
    leadState_ = Lead::Written;
    leadNanoseconds_ = static_cast<std::int64_t>(pa_rtclock_now()) * 1000;
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    leadReadIndex_ = info != nullptr ? info->read_index : 0;
    timingPending_ = false;  // a report asked for before the lead says nothing of it
    requestTiming();
}

void PulseStream::cork() {
    state_.store(State::Idle);
    disarmTimer(aheadTimer_);
    pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
    if (op != nullptr) {
        pa_operation_unref(op);
    }
    armTimer(closeTimer_, static_cast<std::int64_t>(settings_.closeAfterMs) * 1000,
             &CloseTimerCallback);
    // A message queued while the state changed found the stream still playing and did not
    // wake it: play it now.
    if (renderer_.hasQueued()) {
        uncork();
    }
}

void PulseStream::uncork() {
    disarmTimer(closeTimer_);
    // What the server still holds is kept: it plays first, in its place.
    pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (op != nullptr) {
        pa_operation_unref(op);
    }
    clockRestart_ = true;
    // The report from before the cork says nothing of the time since.
    reportValid_ = false;
    leadState_ = Lead::Due;
    state_.store(State::Playing);
    requestTiming();
}

void PulseStream::onWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    switch (state_.load()) {
        case State::Idle:
            uncork();
            break;
        case State::Closed:
            openStream();
            break;
        default:
            break;
    }
}

void PulseStream::armTimer(pa_time_event*& event, std::int64_t microseconds,
                           void (*callback)(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                            void*)) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(microseconds));
    if (event != nullptr) {
        api_->time_restart(event, &when);
    } else {
        event = api_->time_new(api_, &when, callback, this);
    }
}

void PulseStream::disarmTimer(pa_time_event*& event) {
    if (event != nullptr) {
        api_->time_free(event);
        event = nullptr;
    }
}

void PulseStream::ContextStateCallback(pa_context*, void* self) {
    static_cast<PulseStream*>(self)->onContextState();
}

void PulseStream::StreamStateCallback(pa_stream*, void* self) {
    static_cast<PulseStream*>(self)->onStreamState();
}

void PulseStream::WriteCallback(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseStream*>(self)->fill(bytes);
}

void PulseStream::UnderflowCallback(pa_stream*, void* self) {
    static_cast<PulseStream*>(self)->underflows_.fetch_add(1);
}

void PulseStream::TimingCallback(pa_stream*, int success, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    s->timingPending_ = false;
    if (s->stream_ == nullptr) {
        return;
    }
    if (!success) {
        // Without the report the stream goes on by the one it had.
        if (s->leadState_ == Lead::Written) {
            s->leadState_ = Lead::Done;
            s->fill(0);
        }
        return;
    }
    const bool first = !s->reportValid_;
    if (s->leadState_ == Lead::Written && !s->serverHasReadSinceLead()) {
        s->requestTiming();
        return;
    }
    s->takeReport();
    if (s->leadState_ == Lead::Written) {
        s->leadState_ = Lead::Done;
        s->fill(0);
    } else if (first && s->reportValid_) {
        s->fill(0);
    }
}

void PulseStream::WakeCallback(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                               void* self) {
    static_cast<PulseStream*>(self)->onWake();
}

void PulseStream::CloseTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                     void* self) {
    auto* s = static_cast<PulseStream*>(self);
    s->disarmTimer(s->closeTimer_);
    if (s->state_.load() != State::Idle) {
        return;
    }
    s->dropStream();
    s->state_.store(State::Closed);
    if (s->renderer_.hasQueued()) {
        s->openStream();
    }
}

void PulseStream::AheadTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                     void* self) {
    auto* s = static_cast<PulseStream*>(self);
    s->disarmTimer(s->aheadTimer_);
    s->fill(0);
}

void PulseStream::ReconnectTimerCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                         void* self) {
    auto* s = static_cast<PulseStream*>(self);
    s->disarmTimer(s->reconnectTimer_);
    if (s->context_ == nullptr) {
        s->state_.store(State::Connecting);
        s->connectContext();
    }
}

}  // namespace hamonera
