#include "sound/SoundFontLoading.h"

#include <fluidsynth.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sound/FluidLog.h"

namespace hamonera {

namespace {

// General MIDI's percussion channel (10th): no preset is selected on it at the start, as the
// program plays only the first channel; a program change on it selects one.
constexpr int kDrumChannel = 9;

}  // namespace

std::string SoundFontFileProblem(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return "no such file";
    }
    if (!std::filesystem::is_regular_file(status)) {
        return "not a regular file";
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return "cannot be read";
    }
    if (size == 0) {
        return "empty file";
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return std::string("cannot be opened: ") + std::strerror(errno);
    }
    char head[12] = {};
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    if (!read || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0) {
        return "not a soundfont (no RIFF sfbk header)";
    }
    return {};
}

SoundFontLoad LoadFirstSoundFont(fluid_synth_t* synth, const std::vector<std::string>& candidates) {
    InstallFluidSynthLog();
    SoundFontLoad load;
    for (const std::string& path : candidates) {
        std::string problem = SoundFontFileProblem(path);
        if (problem.empty()) {
            TakeLastFluidSynthError();
            // Loaded without selecting presets on every channel (which would read the samples
            // of the drum kit and of each channel's preset at once); then the piano, bank 0
            // preset 0, on the melodic channels, the first of which the program plays. Samples
            // are read when a preset is selected (dynamic sample loading).
            const int id = fluid_synth_sfload(synth, path.c_str(), 0);
            if (id != FLUID_FAILED) {
                bool selected = true;
                for (int channel = 0; channel < 16 && selected; ++channel) {
                    if (channel != kDrumChannel) {
                        selected = fluid_synth_program_select(synth, channel, id, 0, 0) == FLUID_OK;
                    }
                }
                if (selected) {
                    load.attempts.push_back({path, {}});
                    return load;
                }
                fluid_synth_sfunload(synth, id, 1);
                problem = "it has no piano (bank 0, preset 0)";
            } else {
                const std::string said = TakeLastFluidSynthError();
                problem = "FluidSynth could not load it" + (said.empty() ? "" : ": " + said);
            }
        }
        load.attempts.push_back({path, problem});
    }
    return load;
}

std::string DescribeSoundFontLoad(const SoundFontLoad& load) {
    if (load.attempts.size() == 1 && load.loaded()) {
        return {};
    }
    std::string text;
    for (const SoundFontAttempt& a : load.attempts) {
        if (!a.problem.empty()) {
            text += "hamonera: soundfont " + a.path + " not loaded: " + a.problem + "\n";
        }
    }
    if (load.loaded()) {
        text += "hamonera: using soundfont " + load.path() + "\n";
    } else if (load.attempts.empty()) {
        text += "hamonera: no soundfont to load\n";
    } else {
        text += "hamonera: no soundfont could be loaded: no embedded synthesizer\n";
    }
    return text;
}

}  // namespace hamonera
