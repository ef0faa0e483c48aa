#include "sound/SoundFontLoading.h"

#include <fluidsynth.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sound/FluidLog.h"

namespace hamonera {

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
            if (fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) {
                load.attempts.push_back({path, {}});
                return load;
            }
            const std::string said = TakeLastFluidSynthError();
            problem = "FluidSynth could not load it" + (said.empty() ? "" : ": " + said);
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
