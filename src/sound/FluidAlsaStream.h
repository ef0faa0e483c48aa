#pragma once

#include <memory>

#include "sound/AudioStream.h"
#include "sound/StreamMeter.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

namespace hamonera {

// The fallback where there is no sound server but a sound card: FluidSynth's own ALSA driver,
// whose thread asks for one period at a time and never stops. It cannot say which frame the card
// plays, so a message plays one period after it was sent by the earliest requests (see
// SampleClock), and it is never corked.
class FluidAlsaStream final : public AudioStream, public StreamMeter {
public:
    // Null when there is no playback device or the driver does not start. `settings` must
    // outlive the stream; its audio.period-size and audio.periods are used.
    static std::unique_ptr<FluidAlsaStream> Start(AudioRenderer& renderer,
                                                  fluid_settings_t* settings, int periodFrames,
                                                  int warmUpFrames);
    // Whether there is a playback device to try.
    static bool Possible();
    ~FluidAlsaStream() override;

    FluidAlsaStream(const FluidAlsaStream&) = delete;
    FluidAlsaStream& operator=(const FluidAlsaStream&) = delete;

    void wake() override {}
    bool usable() const override { return true; }
    const char* name() const override { return "alsa"; }

    // For measuring: FluidSynth's driver says nothing of itself but that it plays.
    StreamReport streamReport() const override { return {"FluidSynth's", "playing"}; }

private:
    FluidAlsaStream(AudioRenderer& renderer, int periodFrames, int warmUpFrames)
        : renderer_(renderer), periodFrames_(periodFrames), warmUpFrames_(warmUpFrames) {}
    static int Callback(void* self, int len, int nfx, float* fx[], int nout, float* out[]);

    AudioRenderer& renderer_;
    int periodFrames_;
    int warmUpFrames_;
    bool started_ = false;
    fluid_audio_driver_t* driver_ = nullptr;
};

}  // namespace hamonera
