#pragma once

#include <functional>
#include <memory>

#include "sound/MidiOutput.h"
#include "sound/SoundProbe.h"

namespace hamonera {

// The program's default MIDI output, from its module (see sound/DefaultMidiOutputModule.h).
// Where nothing could sound (see NothingCanSound) it gives null without loading the module;
// otherwise it tells countKnown one output, the built-in synthesizer, before the module loads,
// and the module tells the whole count again before the soundfont loads. Where the module
// cannot be loaded it says why on stderr and gives null: then there is no MIDI output.
std::unique_ptr<MidiOutput> LoadDefaultMidiOutput(const std::function<void(int)>& countKnown);

// How LoadDefaultMidiOutput decides, with the places to probe and the module's load given.
using MidiOutputLoad =
    std::function<std::unique_ptr<MidiOutput>(const std::function<void(int)>& countKnown)>;
std::unique_ptr<MidiOutput> LoadWhereSomethingCouldSound(const SoundProbePlaces& places,
                                                         const std::function<void(int)>& countKnown,
                                                         const MidiOutputLoad& load);

}  // namespace hamonera
