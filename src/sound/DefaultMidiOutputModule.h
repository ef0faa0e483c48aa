#pragma once

#include <functional>

#include "sound/MidiOutput.h"

namespace hamonera {

// The default MIDI output (DefaultMidiOutput: the embedded synthesizer, its sound server stream,
// the sequencer's ports) is built into a module of its own, loaded when the output is built: the
// libraries it links (FluidSynth and the many it links in turn, RtMidi, libpulse) then load on
// that thread, beside the window's construction, instead of before main().
inline constexpr const char* kDefaultMidiOutputModule = "libhamonera-sound.so";

// The module's one entry: a new DefaultMidiOutput, owned by the caller, that tells countKnown
// its count before its soundfont loads (see DefaultMidiOutput); never null.
inline constexpr const char* kMakeDefaultMidiOutputEntry = "HamoneraMakeDefaultMidiOutput";
using MakeDefaultMidiOutputFunction = MidiOutput* (*)(const std::function<void(int)>& countKnown);

}  // namespace hamonera
