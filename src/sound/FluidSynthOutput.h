#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "sound/MidiOutput.h"

namespace hamonera {

// The embedded General MIDI synthesizer: FluidSynth playing the system's GM soundfont.
//
// Live, it plays through the desktop's sound server (PulseAudio, which PipeWire desktops serve
// too), else straight through ALSA, with a short buffer so that a note starts within about
// 10 ms of its note-on. It counts as one output only when a soundfont loaded and an audio driver
// started.
//
// Offline, it starts no audio driver and renders only when asked (render), so its sound can be
// examined where there is no sound card. It counts as one output when a soundfont loaded.
//
// Like every output it never throws: whatever fails leaves an output that counts 0 and ignores
// every message.
class FluidSynthOutput final : public MidiOutput {
public:
    enum class Mode { Live, Offline };

    struct Options {
        Mode mode = Mode::Live;
        // Reverb and chorus as FluidSynth sets them by default; off gives a dry sound.
        bool effects = true;
        // The soundfont to load; empty loads the first of the system's GM soundfonts that loads.
        std::string soundFont;
    };

    static constexpr double kSampleRate = 48000.0;
    // 256 frames are 5.3 ms at 48 kHz; two of them make the whole ALSA buffer, and the sound
    // server's stream buffer holds one.
    static constexpr int kPeriodSize = 256;
    static constexpr int kPeriods = 2;
    static constexpr MidiHandle kHandle = 1;

    // The program's synthesizer: live, with the default effects.
    FluidSynthOutput();
    explicit FluidSynthOutput(const Options& options);
    ~FluidSynthOutput() override;

    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    // An offline synthesizer, dry unless effects are asked for.
    static std::unique_ptr<FluidSynthOutput> offline(bool effects = false,
                                                     const std::string& soundFont = {});

    // Whether it counts as an output (see above).
    bool available() const;
    // The soundfont that loaded, or empty.
    const std::string& soundFontPath() const;
    // The audio driver that started ("pulseaudio" or "alsa"), or empty.
    const std::string& audioDriverName() const;

    int deviceCount() override;
    MidiHandle openDefault() override;
    // Decodes the status byte and the two data bytes and plays them. A note-on with velocity 0
    // ends the note. Other channel messages go to the synth as such; system messages are ignored.
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    // Releases every note still on and stops taking messages.
    void close(MidiHandle handle) override;

    // Offline only: renders the next frames into left and right (as many as the shorter of the
    // two holds), taking in every message sent before the call. Messages sent between two calls
    // take effect at the start of the second, so small calls give fine timing. Gives false, with
    // the buffers cleared, when nothing could be rendered.
    bool render(std::span<float> left, std::span<float> right);

private:
    struct Synth;
    std::unique_ptr<Synth> synth_;
};

}  // namespace hamonera
