#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "sound/AudioStream.h"
#include "sound/AudioStreamChoice.h"

namespace hamonera {

// What a sound server's stream is made with (see FluidSynthOutput::Options).
struct SoundServerStreamSettings {
    double rate = 48000.0;
    // The PulseAudio stream's buffer, in frames.
    int targetFrames = 480;
    int requestFrames = 240;
    // Silent this long, the stream is closed.
    int closeAfterMs = 3000;
    bool realtime = true;
};

// The stream of a sound server of that kind (PipeWire or PulseAudio), connected, waiting at most
// `timeout` for the server's first answer; null when there is no such server (for PipeWire:
// none with an audio sink), or this process could not make the connection (then `failure`, when
// given, says why, where the cause is the process's own).
std::unique_ptr<AudioStream> ConnectSoundServerStream(AudioStreamKind kind, AudioRenderer& renderer,
                                                      const SoundServerStreamSettings& settings,
                                                      std::chrono::milliseconds timeout,
                                                      std::string* failure);

}  // namespace hamonera
