/*
 * Translates one common settings struct into the settings of the chosen server's own stream class,
 * then lets that class connect within the timeout.
 */
#include "sound/SoundServerStream.h"

#include "sound/PipeWireStream.h"
#include "sound/PulseStream.h"

namespace hamonera {

std::unique_ptr<AudioStream> ConnectSoundServerStream(AudioStreamKind kind, AudioRenderer& renderer,
                                                      const SoundServerStreamSettings& settings,
                                                      std::chrono::milliseconds timeout,
                                                      std::string* failure) {
    if (kind == AudioStreamKind::PipeWire) {
        // targetFrames and requestFrames are left out, since they size the PulseAudio stream's
        // buffer.
        PipeWireStream::Settings pipeWire;
        pipeWire.rate = settings.rate;
        pipeWire.closeAfterMs = settings.closeAfterMs;
        pipeWire.realtime = settings.realtime;
        return PipeWireStream::Connect(renderer, pipeWire, timeout);
    }
    if (kind == AudioStreamKind::PulseAudio) {
        PulseStream::Settings pulse;
        pulse.rate = settings.rate;
        pulse.targetFrames = settings.targetFrames;
        pulse.requestFrames = settings.requestFrames;
        pulse.closeAfterMs = settings.closeAfterMs;
        pulse.realtime = settings.realtime;
        return PulseStream::Connect(renderer, pulse, timeout, failure);
    }
    // A kind with no sound server stream gives the same null as a server that is not there, and
    // leaves failure untouched.
    return nullptr;
}

}  // namespace hamonera
