#pragma once

#include <memory>
#include <string>

#include "sound/MidiOutput.h"

namespace hamonera {

// The program's MIDI output (the embedded synthesizer, the sequencer's ports) lives in a module
// of its own beside the program, so that the synthesizer's many libraries load on a thread while
// the window is built instead of before the program starts. The module gives one function of
// this name and type, which makes the default output.
inline constexpr const char* kSoundModuleFile = "hamonera-sound.so";
inline constexpr const char* kSoundModuleEntry = "hamonera_make_default_midi_output";
using SoundModuleEntry = MidiOutput* (*)();

// Loads the module at path and makes its output. Gives null, having said why on standard error,
// when the module cannot be loaded or cannot make its output. The module stays loaded for the
// life of the process.
std::unique_ptr<MidiOutput> LoadDefaultOutputFromModule(const std::string& path);

}  // namespace hamonera
