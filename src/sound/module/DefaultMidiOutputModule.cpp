// The entry of the module that holds the default MIDI output (see DefaultMidiOutputModule.h).
#include "sound/DefaultMidiOutputModule.h"

#include "sound/DefaultMidiOutput.h"

extern "C" __attribute__((visibility("default"))) hamonera::MidiOutput*
HamoneraMakeDefaultMidiOutput(const std::function<void(int)>& countKnown) {
    return new hamonera::DefaultMidiOutput(hamonera::FluidSynthOutput::Options{}, countKnown);
}

// The entry's type is the one the program looks it up as.
static_assert(std::is_same_v<decltype(&HamoneraMakeDefaultMidiOutput),
                             hamonera::MakeDefaultMidiOutputFunction>);
