#include "sound/FluidSynthOutput.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "sound/SoundFontPaths.h"

namespace hamonera {

namespace {

// FluidSynth reports through a process-wide log. Its info and debug chatter is dropped; errors
// and warnings go to stderr, each distinct text once, so that an output that fails the same way
// again (a missing sound server, say) does not repeat itself.
void LogOnce(int level, const char* message, void*) {
    static std::mutex* const lock = new std::mutex;
    static std::set<std::string>* const seen = new std::set<std::string>;
    const std::string text = message != nullptr ? message : "";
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

// The sound server first, as desktops route all sound through it; ALSA where there is none.
constexpr const char* kAudioDrivers[] = {"pulseaudio", "alsa"};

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

    ~Synth() {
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
    bool startAudioDriver();
    bool loadSoundFont(const std::vector<std::string>& candidates);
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
    SetInt(settings, "audio.period-size", kPeriodSize);
    SetInt(settings, "audio.periods", kPeriods);
    // Keeps the sound server's buffer for the stream at one period instead of letting it grow.
    SetInt(settings, "audio.pulseaudio.adjust-latency", 0);

    synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        return;
    }
    // Without a way to be heard the soundfont is not worth loading.
    if (mode == Mode::Live && !startAudioDriver()) {
        return;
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

bool FluidSynthOutput::Synth::startAudioDriver() {
    for (const char* name : kAudioDrivers) {
        if (fluid_settings_setstr(settings, "audio.driver", name) != FLUID_OK) {
            continue;
        }
        driver = new_fluid_audio_driver(settings, synth);
        if (driver != nullptr) {
            driverName = name;
            return true;
        }
    }
    return false;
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
    return synth_->soundFont;
}

const std::string& FluidSynthOutput::audioDriverName() const {
    return synth_->driverName;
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
    if (handle != kHandle || !synth_->open) {
        return;
    }
    fluid_synth_t* const synth = synth_->synth;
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

void FluidSynthOutput::close(MidiHandle handle) {
    if (handle != kHandle || !synth_->open) {
        return;
    }
    synth_->open = false;
    fluid_synth_all_notes_off(synth_->synth, -1);
}

bool FluidSynthOutput::render(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    const bool rendered =
        synth_->mode == Mode::Offline && synth_->synth != nullptr && frames > 0 &&
        fluid_synth_write_float(synth_->synth, static_cast<int>(frames), left.data(), 0, 1,
                                right.data(), 0, 1) == FLUID_OK;
    if (!rendered) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    return rendered;
}

}  // namespace hamonera
