#include "sound/FluidSynthOutput.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "sound/Clock.h"
#include "sound/SoundFontPaths.h"

namespace hamonera {

namespace {

// What FluidSynth's PulseAudio driver logs when a write fails, just before its audio thread
// ends: the sound server has gone away.
constexpr const char kPulseWriteError[] = "Error writing to PulseAudio connection";
std::atomic<unsigned> pulseWriteErrors{0};

// FluidSynth reports through a process-wide log. Its info and debug chatter is dropped; errors
// and warnings go to stderr, each distinct text once, so that an output that fails the same way
// again (a missing sound server, say) does not repeat itself.
void LogOnce(int level, const char* message, void*) {
    static std::mutex* const lock = new std::mutex;
    static std::set<std::string>* const seen = new std::set<std::string>;
    const std::string text = message != nullptr ? message : "";
    if (text.rfind(kPulseWriteError, 0) == 0) {
        pulseWriteErrors.fetch_add(1);
    }
    {
        std::lock_guard<std::mutex> guard(*lock);
        if (!seen->insert(text).second) {
            return;
        }
    }
    const char* kind = level == FLUID_WARN ? "warning" : (level == FLUID_PANIC ? "panic" : "error");
    std::fprintf(stderr, "fluidsynth: %s: %s\n", kind, text.c_str());
}

void InstallLogFunctions() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, LogOnce, nullptr);
        fluid_set_log_function(FLUID_ERR, LogOnce, nullptr);
        fluid_set_log_function(FLUID_WARN, LogOnce, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

void SetInt(fluid_settings_t* settings, const char* name, int value) {
    if (fluid_settings_get_type(settings, name) == FLUID_INT_TYPE) {
        fluid_settings_setint(settings, name, value);
    }
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Whether ALSA has a sound card to play on: a playback device node such as pcmC0D0p. Without
// one, the ALSA driver could only fail, and libasound would say so in a dozen lines.
// Whether the file begins as a soundfont does: a RIFF file of form "sfbk".
bool LooksLikeSoundFont(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char head[12] = {};
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

bool HasAlsaPlaybackDevice() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') {
            return true;
        }
    }
    return false;
}

constexpr const char* kPulseDriver = "pulseaudio";
constexpr const char* kAlsaDriver = "alsa";

// Not a short message (those leave bits 24-31 clear): ends every note on every channel.
constexpr std::uint32_t kAllNotesOff = 0xFFFFFFFFu;

void Play(fluid_synth_t* synth, std::uint32_t message) {
    if (message == kAllNotesOff) {
        fluid_synth_all_notes_off(synth, -1);
        return;
    }
    const int status = static_cast<int>(message & 0xFF);
    const int data1 = static_cast<int>((message >> 8) & 0x7F);
    const int data2 = static_cast<int>((message >> 16) & 0x7F);
    const int channel = status & 0x0F;
    // Results are not looked at: a note-off for a note that is not on fails harmlessly.
    switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth, channel, data1);
            break;
        case 0x90:
            if (data2 == 0) {
                fluid_synth_noteoff(synth, channel, data1);
            } else {
                fluid_synth_noteon(synth, channel, data1, data2);
            }
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth, channel, data1, data2);
            break;
        case 0xB0:
            fluid_synth_cc(synth, channel, data1, data2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth, channel, data1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth, channel, data1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
            break;
        default:
            // A data byte in the status place, or a system message: nothing to play.
            break;
    }
}

struct StampedMessage {
    std::int64_t sentNanoseconds;
    std::uint32_t message;
};

// Messages on their way from the sending thread to the audio thread: one writer, one reader,
// no locks. Only the writer pushes and only the reader looks at the front and pops.
class MessageRing {
public:
    static constexpr std::uint64_t kCapacity = 1024;

    // False when full, which happens only when nothing has been reading for a long while.
    bool push(const StampedMessage& message) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity) {
            return false;
        }
        slots_[tail % kCapacity] = message;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    const StampedMessage* front() const {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &slots_[head % kCapacity];
    }

    void pop() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Only while no reader runs.
    void clear() { head_.store(tail_.load()); }

private:
    std::array<StampedMessage, kCapacity> slots_{};
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
};

double FramesAt(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) * (FluidSynthOutput::kSampleRate * 1e-9);
}

// The synthesizer's sample clock against the monotonic clock, as the audio thread sees it.
//
// A period is rendered in one burst whenever the sound server asks for it, so the count of
// rendered frames moves a period at a time and the moment of each burst wanders. What stays put
// is the earliest a burst can come: frames - time x rate is largest for the bursts that came
// earliest. The largest such offset of the last half second places a message's send time on the
// sample clock; a message sent at time t plays at frame t x rate + offset + one period, which
// lies in a period not rendered yet when it was sent. Over half a second the earliest bursts
// come within a small fraction of a millisecond of each other, and the window lets the offset
// follow a sound card whose clock runs apart from the system's, and the server falling behind
// for good when the stream ran dry.
class SampleClock {
public:
    void restart(std::int64_t frames, int latencyFrames) {
        known_ = false;
        startFrames_ = frames;
        latencyFrames_ = latencyFrames;
        head_ = size_ = 0;
    }

    // At the start of every period: the time and the frames rendered before it.
    void observe(std::int64_t nowNanoseconds, std::int64_t frames) {
        // The first bursts of a stream fill the server's buffer ahead of time: not the line.
        if (frames - startFrames_ < FluidSynthOutput::kWarmUpFrames) {
            return;
        }
        // The window's largest offset is at its front; each newer entry is smaller than the
        // one before it (a larger newcomer makes the smaller ones irrelevant).
        const double offset = static_cast<double>(frames) - FramesAt(nowNanoseconds);
        while (size_ > 0 && at(size_ - 1).offset <= offset) {
            --size_;
        }
        if (size_ == kCapacity) {
            pop();
        }
        at(size_++) = {nowNanoseconds, offset};
        while (at(0).nanoseconds < nowNanoseconds - kWindowNanoseconds) {
            pop();
        }
        known_ = true;
    }

    bool known() const { return known_; }

    double playFrame(std::int64_t sentNanoseconds) const {
        return FramesAt(sentNanoseconds) + at(0).offset + latencyFrames_;
    }

private:
    struct Entry {
        std::int64_t nanoseconds;
        double offset;
    };
    static constexpr std::int64_t kWindowNanoseconds = 500'000'000;
    // More than half a second of the shortest periods (64 frames).
    static constexpr std::size_t kCapacity = 512;

    Entry& at(std::size_t i) { return entries_[(head_ + i) % kCapacity]; }
    const Entry& at(std::size_t i) const { return entries_[(head_ + i) % kCapacity]; }
    void pop() {
        head_ = (head_ + 1) % kCapacity;
        --size_;
    }

    bool known_ = false;
    std::int64_t startFrames_ = 0;
    int latencyFrames_ = FluidSynthOutput::kPeriodSize;
    std::array<Entry, kCapacity> entries_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// How often, at most, a live output whose sound server went away tries to connect again, and
// how long its audio thread must have been silent before its driver counts as ended.
constexpr std::int64_t kReconnectIntervalNanoseconds = 1'000'000'000;
constexpr std::int64_t kSilentDriverNanoseconds = 50'000'000;

}  // namespace

struct FluidSynthOutput::Synth {
    Mode mode = Mode::Live;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    std::string soundFont;
    std::string driverName;
    bool ready = false;
    bool open = false;
    int periodSize = kPeriodSize;

    // Scheduled play: the live path, and offline with a schedule clock.
    SteadyClock steadyClock;
    Clock* clock = nullptr;  // stamps messages; null plays them at once
    MessageRing ring;
    SampleClock sampleClock;          // audio thread
    std::int64_t renderedFrames = 0;  // audio thread, and the sender while no driver runs

    // Live: watching the driver from the sending thread.
    std::atomic<std::int64_t> lastPeriodNanoseconds{0};
    unsigned writeErrorsAtStart = 0;
    std::int64_t lastConnectNanoseconds = 0;

    // Live, the soundfont loads on this thread while the window is being built; everything
    // that needs it waits for it first (in practice it is long done by the first click).
    std::thread loader;
    void awaitSoundFont() {
        if (loader.joinable()) {
            loader.join();
        }
    }

    ~Synth() {
        awaitSoundFont();
        // The audio thread reads the synth: stop it first.
        if (driver != nullptr) {
            delete_fluid_audio_driver(driver);
        }
        if (synth != nullptr) {
            delete_fluid_synth(synth);
        }
        if (settings != nullptr) {
            delete_fluid_settings(settings);
        }
    }

    void start(const Options& options);
    bool startAudioDriver(const char* name);
    bool loadSoundFont(const std::vector<std::string>& candidates);
    void superviseDriver(std::int64_t now);
    void renderPeriod(std::int64_t now, int frames, float* left, float* right);
    static int AudioCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
};

void FluidSynthOutput::Synth::start(const Options& options) {
    mode = options.mode;
    const std::vector<std::string> candidates = options.soundFont.empty()
                                                    ? InstalledSystemSoundFonts()
                                                    : std::vector<std::string>{options.soundFont};
    if (std::none_of(candidates.begin(), candidates.end(), IsFile)) {
        return;
    }

    InstallLogFunctions();
    settings = new_fluid_settings();
    if (settings == nullptr) {
        return;
    }
    // Samples are read from the soundfont when a preset needs them, not all at the start: the
    // full GM sets are large and the program sounds one instrument.
    SetInt(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    if (!options.effects) {
        SetInt(settings, "synth.reverb.active", 0);
        SetInt(settings, "synth.chorus.active", 0);
    }
    periodSize = options.periodSize;
    SetInt(settings, "audio.period-size", periodSize);
    SetInt(settings, "audio.periods", kPeriods);
    // Keeps the sound server's buffer for the stream at one period instead of letting it grow.
    SetInt(settings, "audio.pulseaudio.adjust-latency", 0);

    synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        return;
    }
    if (mode == Mode::Live) {
        clock = options.immediate ? nullptr : &steadyClock;
        // Without a way to be heard the soundfont is not worth loading. The sound server first,
        // as desktops route all sound through it; ALSA where there is none but a sound card.
        if (!startAudioDriver(kPulseDriver) &&
            !(HasAlsaPlaybackDevice() && startAudioDriver(kAlsaDriver))) {
            return;
        }
    } else {
        clock = options.scheduleClock;
        sampleClock.restart(0, periodSize);
    }
    if (mode == Mode::Live) {
        // Loading a full GM soundfont takes longer than building the window, so it goes on
        // beside it; the output counts once a driver runs and a soundfont file is there.
        const auto first = std::find_if(candidates.begin(), candidates.end(), IsFile);
        if (LooksLikeSoundFont(*first)) {
            loader = std::thread([this, candidates] {
                if (!loadSoundFont(candidates)) {
                    std::fprintf(stderr, "hamonera: no soundfont could be loaded\n");
                }
            });
            ready = true;
            return;
        }
    }
    if (!loadSoundFont(candidates)) {
        if (driver != nullptr) {
            delete_fluid_audio_driver(driver);
            driver = nullptr;
            driverName.clear();
        }
        return;
    }
    ready = true;
}

bool FluidSynthOutput::Synth::startAudioDriver(const char* name) {
    if (fluid_settings_setstr(settings, "audio.driver", name) != FLUID_OK) {
        return false;
    }
    // No audio thread runs here: its state is the sender's to reset.
    ring.clear();
    sampleClock.restart(renderedFrames, periodSize);
    writeErrorsAtStart = pulseWriteErrors.load();
    lastPeriodNanoseconds.store(steadyClock.nowNanoseconds());
    driver = new_fluid_audio_driver2(settings, &Synth::AudioCallback, this);
    if (driver == nullptr) {
        return false;
    }
    driverName = name;
    return true;
}

bool FluidSynthOutput::Synth::loadSoundFont(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        if (IsFile(path) && fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) {
            soundFont = path;
            return true;
        }
    }
    return false;
}

// The PulseAudio driver's thread ends when the sound server goes away, and says so in the log
// just before. Once it has said so and has stopped asking for periods, its driver is deleted
// (which joins a thread that has already returned) and, from then on, each message tries to
// connect again if the last try was a second ago or more. Without a server the try fails at
// once; while there is no driver, messages are dropped.
void FluidSynthOutput::Synth::superviseDriver(std::int64_t now) {
    if (mode != Mode::Live || driverName != kPulseDriver) {
        return;
    }
    if (driver != nullptr) {
        if (pulseWriteErrors.load() == writeErrorsAtStart ||
            now - lastPeriodNanoseconds.load() < kSilentDriverNanoseconds) {
            return;
        }
        delete_fluid_audio_driver(driver);
        driver = nullptr;
        // Whatever was sounding stopped with the server; nothing of it should come back.
        fluid_synth_all_sounds_off(synth, -1);
        lastConnectNanoseconds = now - kReconnectIntervalNanoseconds;
    }
    if (now - lastConnectNanoseconds < kReconnectIntervalNanoseconds) {
        return;
    }
    lastConnectNanoseconds = now;
    startAudioDriver(kPulseDriver);
}

// One audio period: the messages due in it are played on the 64-frame block boundary nearest to
// their frame, between blocks rendered one at a time.
void FluidSynthOutput::Synth::renderPeriod(std::int64_t now, int frames, float* left,
                                           float* right) {
    lastPeriodNanoseconds.store(now, std::memory_order_relaxed);
    sampleClock.observe(now, renderedFrames);
    int done = 0;
    while (done < frames) {
        const int phase = static_cast<int>(renderedFrames % kBlockFrames);
        if (phase == 0) {
            const double blockStart = static_cast<double>(renderedFrames);
            while (const StampedMessage* next = ring.front()) {
                if (sampleClock.known() &&
                    sampleClock.playFrame(next->sentNanoseconds) >= blockStart + kBlockFrames / 2) {
                    break;
                }
                Play(synth, next->message);
                ring.pop();
            }
        }
        const int step = std::min(kBlockFrames - phase, frames - done);
        fluid_synth_write_float(synth, step, left + done, 0, 1, right + done, 0, 1);
        done += step;
        renderedFrames += step;
    }
}

int FluidSynthOutput::Synth::AudioCallback(void* data, int len, int, float*[], int nout,
                                           float* out[]) {
    auto* self = static_cast<Synth*>(data);
    if (nout < 2 || len <= 0) {
        return FLUID_OK;
    }
    self->renderPeriod(self->steadyClock.nowNanoseconds(), len, out[0], out[1]);
    return FLUID_OK;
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

const std::string& FluidSynthOutput::soundFontPath() const {
    synth_->awaitSoundFont();
    return synth_->soundFont;
}

const std::string& FluidSynthOutput::audioDriverName() const {
    return synth_->driverName;
}

bool FluidSynthOutput::hasAudioDriver() const {
    return synth_->driver != nullptr;
}

int FluidSynthOutput::deviceCount() {
    return synth_->ready ? 1 : 0;
}

MidiHandle FluidSynthOutput::openDefault() {
    if (!synth_->ready) {
        return 0;
    }
    synth_->open = true;
    return kHandle;
}

void FluidSynthOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    Synth& s = *synth_;
    if (handle != kHandle || !s.open || message == kAllNotesOff) {
        return;
    }
    s.awaitSoundFont();
    if (s.clock == nullptr) {
        Play(s.synth, message);
        return;
    }
    const std::int64_t now = s.clock->nowNanoseconds();
    if (s.mode == Mode::Live) {
        s.superviseDriver(now);
        if (s.driver == nullptr) {
            return;
        }
    }
    s.ring.push({now, message});
}

void FluidSynthOutput::close(MidiHandle handle) {
    Synth& s = *synth_;
    if (handle != kHandle || !s.open) {
        return;
    }
    s.open = false;
    // In turn after the messages still on their way, so that none of them starts a note again.
    const bool queued = s.clock != nullptr && (s.mode == Mode::Offline || s.driver != nullptr) &&
                        s.ring.push({s.clock->nowNanoseconds(), kAllNotesOff});
    if (!queued) {
        Play(s.synth, kAllNotesOff);
    }
}

bool FluidSynthOutput::render(std::span<float> left, std::span<float> right) {
    Synth& s = *synth_;
    const std::size_t frames = std::min(left.size(), right.size());
    bool rendered = s.mode == Mode::Offline && s.synth != nullptr && frames > 0;
    if (rendered && s.clock != nullptr) {
        s.renderPeriod(s.clock->nowNanoseconds(), static_cast<int>(frames), left.data(),
                       right.data());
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

}  // namespace hamonera
