#include "sound/FluidSynthOutput.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "sound/AudioStream.h"
#include "sound/AudioStreamChoice.h"
#include "sound/Clock.h"
#include "sound/FluidAlsaStream.h"
#include "sound/FluidLog.h"
#include "sound/MessageRing.h"
#include "sound/MessageScheduler.h"
#include "sound/MidiMessage.h"
#include "sound/PipeWireStream.h"
#include "sound/PulseServerProbe.h"
#include "sound/PulseStream.h"
#include "sound/SoundFontPaths.h"
#include "sound/SoundServerStream.h"
#include "sound/SteadyClock.h"

namespace hamonera {

namespace {

// Not a short message (those leave bits 24-31 clear): ends every note on every channel.
constexpr std::uint32_t kAllNotesOff = 0xFFFFFFFFu;

// How long the first answer of a sound server may take before it counts as not there.
constexpr std::chrono::milliseconds kConnectTimeout{2000};
// How long the PulseAudio server may take to say its name before the choice goes on without it.
// A server answers within a few milliseconds.
constexpr std::chrono::milliseconds kPulseProbeTimeout{500};

// Says on stderr why the synthesizer could not be made, where the cause is this process's own
// (memory, threads) rather than a missing sound server or soundfont.
void ReportNotMade(const std::string& why) {
    std::fputs(("hamonera: the embedded synthesizer could not be made: " + why + "\n").c_str(),
               stderr);
}

void SetInt(fluid_settings_t* settings, const char* name, int value) {
    if (fluid_settings_get_type(settings, name) == FLUID_INT_TYPE) {
        fluid_settings_setint(settings, name, value);
    }
}

// Plays one message on the synth; a stale one starts no note.
void Play(fluid_synth_t* synth, std::uint32_t message, bool stale) {
    if (message == kAllNotesOff) {
        fluid_synth_all_notes_off(synth, -1);
        return;
    }
    const std::optional<midi::ChannelMessage> m = midi::Decode(message);
    if (!m) {
        return;
    }
    // Results are not looked at: a note-off for a note that is not on fails harmlessly.
    switch (m->kind) {
        case midi::Kind::NoteOff:
            fluid_synth_noteoff(synth, m->channel, m->data1);
            break;
        case midi::Kind::NoteOn:
            if (m->data2 == 0) {
                fluid_synth_noteoff(synth, m->channel, m->data1);
            } else if (!stale) {
                fluid_synth_noteon(synth, m->channel, m->data1, m->data2);
            }
            break;
        case midi::Kind::KeyPressure:
            fluid_synth_key_pressure(synth, m->channel, m->data1, m->data2);
            break;
        case midi::Kind::ControlChange:
            fluid_synth_cc(synth, m->channel, m->data1, m->data2);
            break;
        case midi::Kind::ProgramChange:
            fluid_synth_program_change(synth, m->channel, m->data1);
            break;
        case midi::Kind::ChannelPressure:
            fluid_synth_channel_pressure(synth, m->channel, m->data1);
            break;
        case midi::Kind::PitchBend:
            fluid_synth_pitch_bend(synth, m->channel, m->data1 | (m->data2 << 7));
            break;
    }
}

}  // namespace

// The synthesizer itself: FluidSynth and the scheduler of the messages on their way to it. It
// renders on the stream's thread, or offline on the caller's.
class FluidSynthOutput::Synth final : public AudioRenderer {
public:
    ~Synth() override {
        // The stream's thread renders the synth: stop it first.
        stream.reset();
        if (synth != nullptr) {
            delete_fluid_synth(synth);
        }
        if (settings != nullptr) {
            delete_fluid_settings(settings);
        }
    }

    void start(const Options& options);

    void clockRestarted(double latencyFrames, std::int64_t warmUpFrames, bool exact) override {
        scheduler.restart(renderedFrames, latencyFrames, warmUpFrames, exact);
    }
    bool render(const RenderTiming& timing, int frames, float* left, float* right,
                int stride) override;
    bool hasQueued() const override { return !scheduler.empty(); }
    double extraAheadFrames() const override {
        return mode == Mode::Live && melodyPlaying.load(std::memory_order_relaxed)
                   ? kMelodyAheadFrames
                   : 0.0;
    }
    void soundLost() override {
        scheduler.dropAll();
        fluid_synth_all_sounds_off(synth, -1);
    }

    bool admit(std::uint32_t message);
    void playDue();

    Mode mode = Mode::Live;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::unique_ptr<AudioStream> stream;
    SoundFontLoad load;
    bool ready = false;
    bool open = false;

    // Scheduled play: the live path, and offline with a schedule clock.
    SteadyClock steadyClock;
    Clock* clock = nullptr;  // stamps messages; null plays them at once
    MessageScheduler scheduler{kSampleRate, kBlockFrames};
    // The rendering thread's.
    std::int64_t renderedFrames = 0;
    std::int64_t quietFrames = 0;
    std::array<MessageScheduler::Due, kMostMessagesPerBlock> due{};
    // Set by the sending thread, read by the stream's.
    std::atomic<bool> melodyPlaying{false};
    // The sending thread's: for each channel and key, how many note-ons were refused and have
    // not yet been matched by a note-off (see admit).
    std::array<std::uint16_t, 16 * 128> refusedNoteOns{};
};

// Whether a message goes into the ring. When the ring fills (the audio thread stalled, or a new
// stream not yet read) the messages that are lost must be new notes, never the note-off of a
// note that got in, which would sound on. So a note-on is let in only while the ring keeps room
// for kNoteOffRoom more messages, and a note-off that matches a note-on refused here is dropped
// with it rather than taking that room.
bool FluidSynthOutput::Synth::admit(std::uint32_t message) {
    const std::optional<midi::ChannelMessage> m = midi::Decode(message);
    if (!m || !(midi::StartsNote(*m) || midi::EndsNote(*m))) {
        return true;
    }
    std::uint16_t& refused = refusedNoteOns[static_cast<std::size_t>(m->channel * 128 + m->data1)];
    if (midi::StartsNote(*m)) {
        if (scheduler.size() + kNoteOffRoom < MessageRing::kCapacity) {
            return true;
        }
        refused = static_cast<std::uint16_t>(std::min(refused + 1, 0xFFFF));
        return false;
    }
    if (refused > 0) {
        --refused;
        return false;
    }
    return true;
}

void FluidSynthOutput::Synth::start(const Options& options) {
    mode = options.mode;
    std::vector<std::string> candidates;
    if (!options.soundFont.empty()) {
        candidates = {options.soundFont};
    } else if (!options.soundFonts.empty()) {
        candidates = options.soundFonts;
    } else {
        candidates = SystemSoundFontCandidates();
    }
    // With no soundfont installed there is nothing to try, and nothing to say.
    if (std::none_of(candidates.begin(), candidates.end(), IsRegularFile)) {
        return;
    }

    // Live, the sound server first, as desktops route all sound through it: PipeWire's own
    // stream, else PulseAudio's (see AudioStreamChoice); without a way to be heard the synth and
    // its soundfont are not worth making. The stream renders nothing before its first message,
    // so the synth may come after it. FluidSynth's ALSA driver starts once the soundfont is
    // loaded.
    const bool live = mode == Mode::Live;
    std::optional<AudioStreamKind> chosen;
    if (live) {
        const SoundServerStreamSettings server{kSampleRate, options.targetFrames,
                                               options.requestFrames, options.closeAfterMs,
                                               options.realtime};
        std::string failure;
        chosen = ChooseAudioStream(
            AudioStreamOrder(std::getenv(kAudioStreamVariable),
                             [] { return AskPulseServer(kPulseProbeTimeout); }),
            [&](AudioStreamKind kind) {
                if (kind == AudioStreamKind::Alsa) {
                    return options.alsaFallback && FluidAlsaStream::Possible();
                }
                stream = ConnectSoundServerStream(kind, *this, server, kConnectTimeout, &failure);
                return stream != nullptr;
            });
        if (!chosen) {
            // No server and no sound card is the usual reason, and the window says so. A
            // failure of this process's own is told too, as the window's message does not fit it.
            if (!failure.empty()) {
                ReportNotMade(failure);
            }
            return;
        }
    }

    // With a stream, only the synth and the load are left (a few and a few tens of
    // milliseconds): whoever waits for the count need not wait for them too.
    if (stream != nullptr && options.beforeSoundFontLoad &&
        std::any_of(candidates.begin(), candidates.end(),
                    [](const std::string& path) { return SoundFontFileProblem(path).empty(); })) {
        options.beforeSoundFontLoad();
    }

    InstallFluidSynthLog();
    settings = new_fluid_settings();
    if (settings == nullptr) {
        ReportNotMade("out of memory");
        stream.reset();
        return;
    }
    // Samples are read from the soundfont when a preset needs them, not all at the start: the
    // full GM sets are large and the program sounds one instrument.
    SetInt(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    if (!options.effects) {
        SetInt(settings, "synth.reverb.active", 0);
    }
    // No chorus: every note is on the first channel at the default controllers, whose chorus
    // send is 0, and the pianos of the usual soundfonts add none, so the chorus would only
    // process silence, a tenth or more of what rendering a melody costs.
    SetInt(settings, "synth.chorus.active", 0);
    SetInt(settings, "audio.period-size", kPeriodSize);
    SetInt(settings, "audio.periods", kPeriods);
    synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        // With these settings only a lack of memory stops FluidSynth from making a synth.
        ReportNotMade("out of memory");
        stream.reset();
        return;
    }

    load = LoadFirstSoundFont(synth, candidates);
    if (const std::string said = DescribeSoundFontLoad(load); !said.empty()) {
        std::fputs(said.c_str(), stderr);
    }
    if (!load.loaded()) {
        stream.reset();
        return;
    }

    if (live) {
        clock = &steadyClock;
        if (chosen == AudioStreamKind::Alsa) {
            stream = FluidAlsaStream::Start(*this, settings, kPeriodSize, kWarmUpFrames);
        }
        if (stream == nullptr) {
            return;
        }
    } else {
        clock = options.scheduleClock;
        clockRestarted(kPeriodSize, kWarmUpFrames, false);
    }
    ready = true;
}

// Plays the messages due at the frame about to be rendered.
void FluidSynthOutput::Synth::playDue() {
    const std::size_t count = scheduler.takeDue(renderedFrames, due);
    for (std::size_t i = 0; i < count; ++i) {
        Play(synth, due[i].message, due[i].stale);
    }
}

// Renders up to the end or to the frame at which the next queued message plays, in one call:
// each call into FluidSynth costs a few system calls of its own (its OpenMP region), so a
// request is rendered in as few calls as its messages allow. FluidSynth renders in blocks of
// kBlockFrames on the same count as renderedFrames, and a message sent between two calls takes
// effect at the start of its next block, where the scheduler plays every message.
bool FluidSynthOutput::Synth::render(const RenderTiming& timing, int frames, float* left,
                                     float* right, int stride) {
    scheduler.report(timing.nowNanoseconds, timing.framesAhead, renderedFrames);
    float peak = 0.0f;
    int done = 0;
    while (done < frames) {
        playDue();
        const std::int64_t until =
            std::min(scheduler.nextDueFrame(renderedFrames), renderedFrames + (frames - done));
        const int step = static_cast<int>(until - renderedFrames);
        fluid_synth_write_float(synth, step, left, done * stride, stride, right, done * stride,
                                stride);
        for (int i = done * stride; i < (done + step) * stride; i += stride) {
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        done += step;
        renderedFrames += step;
    }
    const bool quiet =
        peak < kQuietLevel && scheduler.empty() && fluid_synth_get_active_voice_count(synth) == 0;
    quietFrames = quiet ? quietFrames + frames : 0;
    return quietFrames >= static_cast<std::int64_t>(kQuietMs * kSampleRate / 1000);
}

FluidSynthOutput::FluidSynthOutput() : FluidSynthOutput(Options{}) {}

FluidSynthOutput::FluidSynthOutput(const Options& options) : synth_(std::make_unique<Synth>()) {
    synth_->start(options);
}

FluidSynthOutput::~FluidSynthOutput() = default;

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::offline(bool effects,
                                                            const std::string& soundFont) {
    Options options;
    options.mode = Mode::Offline;
    options.effects = effects;
    options.soundFont = soundFont;
    return std::make_unique<FluidSynthOutput>(options);
}

bool FluidSynthOutput::available() const {
    return synth_->ready;
}

std::string FluidSynthOutput::soundFontPath() const {
    return synth_->load.path();
}

const SoundFontLoad& FluidSynthOutput::soundFontLoad() const {
    return synth_->load;
}

std::string FluidSynthOutput::audioDriverName() const {
    return synth_->ready && synth_->stream != nullptr ? synth_->stream->name() : "";
}

int FluidSynthOutput::deviceCount() {
    return synth_->ready ? 1 : 0;
}

MidiHandle FluidSynthOutput::openDefault() {
    if (!synth_->ready) {
        return 0;
    }
    synth_->open = true;
    return kOpenHandle;
}

void FluidSynthOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    sendLateShortMessage(handle, message, 0);
}

void FluidSynthOutput::sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                                            std::int64_t lateNanoseconds) {
    Synth& s = *synth_;
    if (handle != kOpenHandle || !s.open || message == kAllNotesOff) {
        return;
    }
    if (s.clock == nullptr) {
        Play(s.synth, message, false);
        return;
    }
    // While the sound server is gone messages make no sound.
    if (s.stream != nullptr && !s.stream->usable()) {
        return;
    }
    if (!s.admit(message)) {
        return;
    }
    if (s.scheduler.push(s.clock->nowNanoseconds(), lateNanoseconds, message) &&
        s.stream != nullptr) {
        s.stream->wake();
    }
}

void FluidSynthOutput::setMelodyPlaying(MidiHandle handle, bool playing) {
    Synth& s = *synth_;
    if (handle == kOpenHandle && s.open) {
        s.melodyPlaying.store(playing);
    }
}

std::int64_t FluidSynthOutput::sendAheadNanoseconds() {
    return synth_->clock != nullptr ? MessageScheduler::kMostAheadNanoseconds
                                    : kMostEarlyNanoseconds;
}

void FluidSynthOutput::close(MidiHandle handle) {
    Synth& s = *synth_;
    if (handle != kOpenHandle || !s.open) {
        return;
    }
    s.open = false;
    s.melodyPlaying.store(false);
    // In turn after the messages still on their way, so that none of them starts a note again.
    if (s.clock != nullptr && s.scheduler.push(s.clock->nowNanoseconds(), 0, kAllNotesOff)) {
        if (s.stream != nullptr) {
            s.stream->wake();
        }
        return;
    }
    // FluidSynth's calls lock the synth for themselves: this waits at most for one block.
    fluid_synth_all_notes_off(s.synth, -1);
}

bool FluidSynthOutput::render(std::span<float> left, std::span<float> right) {
    Synth& s = *synth_;
    const std::size_t frames = std::min(left.size(), right.size());
    bool rendered = s.mode == Mode::Offline && s.ready && frames > 0;
    if (rendered && s.clock != nullptr) {
        s.render({s.clock->nowNanoseconds(), 0.0}, static_cast<int>(frames), left.data(),
                 right.data(), 1);
    } else if (rendered) {
        rendered = fluid_synth_write_float(s.synth, static_cast<int>(frames), left.data(), 0, 1,
                                           right.data(), 0, 1) == FLUID_OK;
    }
    if (!rendered) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    return rendered;
}

StreamReport FluidSynthOutput::streamReport() const {
    const auto* meter = dynamic_cast<const StreamMeter*>(synth_->stream.get());
    return meter != nullptr ? meter->streamReport() : StreamReport{};
}

}  // namespace hamonera
