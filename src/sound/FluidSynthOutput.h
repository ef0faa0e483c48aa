#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "sound/MidiOutput.h"

namespace hamonera {

class Clock;

// The embedded General MIDI synthesizer: FluidSynth playing the system's GM soundfont.
//
// Live, it plays through the desktop's sound server (PulseAudio, which PipeWire desktops serve
// too), else straight through ALSA. Every message is stamped with the monotonic clock when it is
// sent and played at that moment plus one fixed latency (one period) on the synthesizer's own
// sample clock, so notes sent at steady times sound at steady times, whatever moment inside an
// audio period they arrive at. It counts as one output only when a soundfont loaded and an audio
// driver started. When the sound server goes away the output keeps taking messages (they make no
// sound); on a later note it connects again, at most once a second, and plays on when the server
// is back.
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
        // Offline only: when set, messages are stamped with this clock and played at their time
        // plus the fixed latency, exactly as the live synthesizer plays them, each render counting
        // as one audio period that starts at the clock's time of the call. When null, a message
        // takes effect at the start of the next render.
        Clock* scheduleClock = nullptr;
        // Live only, for measuring: the audio period in frames (also the latency), and whether
        // messages go to the synthesizer at once instead, to sound from wherever the next period
        // happens to start.
        int periodSize = kPeriodSize;
        bool immediate = false;
    };

    static constexpr double kSampleRate = 48000.0;
    // 512 frames are 10.7 ms at 48 kHz. FluidSynth asks the sound server for a stream buffer of
    // one period, and a message plays one period after it was sent: a note leaves the
    // synthesizer within 11 ms of its note-on and is heard about 19 ms after it. Shorter periods
    // shrink that buffer too: with 256 frames it runs dry now and then even on an idle machine,
    // with 384 frames (heard after 14 ms) still once in a while.
    static constexpr int kPeriodSize = 512;
    static constexpr int kPeriods = 2;
    // Messages take effect on the synthesizer's 64-frame block boundaries.
    static constexpr int kBlockFrames = 64;
    // Rendered frames, from the start of an audio driver, before its sample clock counts as known;
    // until then messages take effect at the next period.
    static constexpr int kWarmUpFrames = 9600;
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
    // Live: whether an audio driver is running now (false after the sound server went away, until
    // the output connects again).
    bool hasAudioDriver() const;

    int deviceCount() override;
    MidiHandle openDefault() override;
    // Decodes the status byte and the two data bytes and plays them. A note-on with velocity 0
    // ends the note. Other channel messages go to the synth as such; system messages are ignored.
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    // Releases every note still on and stops taking messages.
    void close(MidiHandle handle) override;

    // Offline only: renders the next frames into left and right (as many as the shorter of the
    // two holds), taking in every message sent before the call. Without a schedule clock,
    // messages sent between two calls take effect at the start of the second, so small calls give
    // fine timing. Gives false, with the buffers cleared, when nothing could be rendered.
    bool render(std::span<float> left, std::span<float> right);

private:
    struct Synth;
    std::unique_ptr<Synth> synth_;
};

}  // namespace hamonera
