/*
 * Lets FluidSynth's ALSA driver pull sound from an AudioRenderer: Start gives the driver Callback
 * with the stream as its data, and each callback renders one request into the driver's left and
 * right buffers.
 */
#include "sound/FluidAlsaStream.h"

#include <fluidsynth.h>

#include "sound/AlsaProbe.h"
#include "sound/SteadyClock.h"

namespace hamonera {

bool FluidAlsaStream::Possible() {
    return HasAlsaPlaybackDevice();
}

std::unique_ptr<FluidAlsaStream> FluidAlsaStream::Start(AudioRenderer& renderer,
                                                        fluid_settings_t* settings,
                                                        int periodFrames, int warmUpFrames) {
    if (!HasAlsaPlaybackDevice() ||
        fluid_settings_setstr(settings, "audio.driver", "alsa") != FLUID_OK) {
        return nullptr;
    }
    std::unique_ptr<FluidAlsaStream> stream(
        new FluidAlsaStream(renderer, periodFrames, warmUpFrames));
    // The driver's thread may call back before this returns, so the stream is complete by now and
    // Callback does not use driver_.
    stream->driver_ = new_fluid_audio_driver2(settings, &Callback, stream.get());
    if (stream->driver_ == nullptr) {
        return nullptr;
    }
    return stream;
}

FluidAlsaStream::~FluidAlsaStream() {
    if (driver_ != nullptr) {
        // Deleting the driver ends its callbacks while the members they read still exist.
        delete_fluid_audio_driver(driver_);
    }
}

int FluidAlsaStream::Callback(void* data, int len, int, float*[], int nout, float* out[]) {
    auto* self = static_cast<FluidAlsaStream*>(data);
    if (nout < 2 || len <= 0) {
        return FLUID_OK;
    }
    if (!self->started_) {
        self->started_ = true;
        self->renderer_.clockRestarted(self->periodFrames_, self->warmUpFrames_, false);
    }
    SteadyClock clock;
    self->renderer_.render({clock.nowNanoseconds(), 0.0}, len, out[0], out[1], 1);
    return FLUID_OK;
}

}  // namespace hamonera
