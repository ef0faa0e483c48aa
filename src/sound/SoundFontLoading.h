#pragma once

#include <string>
#include <vector>

typedef struct _fluid_synth_t fluid_synth_t;

namespace hamonera {

// One soundfont file tried: loaded when `problem` is empty, else why not.
struct SoundFontAttempt {
    std::string path;
    std::string problem;
};

// Why a file cannot be a soundfont, from what a glance shows (it is not there, it is empty, it
// does not begin as a RIFF file of form "sfbk"), or empty when it may be one. Reads 12 bytes.
std::string SoundFontFileProblem(const std::string& path);

// Loads the first of the candidates that loads into the synth, in their order: one that fails
// counts as missing and the next is tried. Every attempt is kept, the one that loaded last.
struct SoundFontLoad {
    std::vector<SoundFontAttempt> attempts;
    bool loaded() const { return !attempts.empty() && attempts.back().problem.empty(); }
    std::string path() const { return loaded() ? attempts.back().path : std::string(); }
};
SoundFontLoad LoadFirstSoundFont(fluid_synth_t* synth, const std::vector<std::string>& candidates);

// What stderr is told when a file failed (each failure, and which one loaded after them), or
// empty when the first candidate loaded.
std::string DescribeSoundFontLoad(const SoundFontLoad& load);

}  // namespace hamonera
