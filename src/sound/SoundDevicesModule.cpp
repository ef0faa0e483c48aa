// The sound module's one entry: the program's default MIDI output.
#include <new>

#include "sound/DefaultMidiOutput.h"
#include "sound/SoundModule.h"

extern "C" __attribute__((visibility("default"))) hamonera::MidiOutput*
hamonera_make_default_midi_output() {
    static_assert(
        std::is_same_v<decltype(&hamonera_make_default_midi_output), hamonera::SoundModuleEntry>);
    try {
        return new hamonera::DefaultMidiOutput();
    } catch (...) {
        return nullptr;
    }
}
