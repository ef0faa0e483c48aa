#pragma once

#include <functional>
#include <memory>

#include "sound/MidiOutput.h"

namespace hamonera {

// The program's default MIDI output, from its module (see sound/DefaultMidiOutputModule.h),
// telling countKnown its count before the soundfont loads. Where nothing could sound (see
// NothingCanSound) it gives null without loading the module; where the module cannot be loaded
// it says why on stderr and gives null: then there is no MIDI output.
std::unique_ptr<MidiOutput> LoadDefaultMidiOutput(const std::function<void(int)>& countKnown);

}  // namespace hamonera
