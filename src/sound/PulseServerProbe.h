#pragma once

#include <chrono>

#include "sound/AudioStreamChoice.h"

namespace hamonera {

// Which PulseAudio server answers (as PULSE_SERVER or the runtime folder say), asked for its name
// on a connection of its own that is closed at once: PulseAudio itself, PipeWire's
// pipewire-pulse, or none when no server answers within `timeout` (one is never started for
// this). Blocks the calling thread for at most `timeout`.
PulseServerKind AskPulseServer(std::chrono::milliseconds timeout);

}  // namespace hamonera
