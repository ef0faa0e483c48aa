#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/MidiOutput.h"
#include "sound/SoundFontLoading.h"
#include "sound/StreamMeter.h"

namespace hamonera {

class Clock;

// The embedded General MIDI synthesizer: FluidSynth playing the system's GM soundfont.
//
// Live, it plays through a stream of its own on the desktop's sound server (PipeWire's own, see
// PipeWireStream, where a PipeWire server has an audio sink; else PulseAudio's, see PulseStream),
// else through FluidSynth's ALSA driver where there is no server but a sound card
// (AudioStreamChoice). Every message is stamped with the monotonic clock when it
// is sent (a message sent late, with the moment it belongs at) and played at that moment plus
// one fixed latency, by the stream's clock, on the 64-frame block boundary nearest to its frame:
// notes sent at steady times sound at steady times. When each message plays is the
// MessageScheduler's to say, fed with the messages and with the stream's reports; this class
// decodes and plays what it gives. While nothing sounds the stream is corked and nothing
// renders; after a longer silence it is closed.
// When the sound server goes away the output keeps taking messages, which make no sound, and
// plays again once the server is back. A flood of messages is played at most
// kMostMessagesPerBlock a block, and when the ring of messages on their way is full it is new
// notes that are lost, never a note-off of a note that got in.
//
// It counts as one output only when a soundfont loaded and a stream could be had: a soundfont
// file that does not load counts as missing, and the next candidate is tried.
//
// Offline, it has no stream and renders only when asked (render), so its sound can be examined
// where there is no sound card. It counts as one output when a soundfont loaded.
//
// Like every output it never throws: whatever fails leaves an output that counts 0 and ignores
// every message.
class FluidSynthOutput final : public MidiOutput, public StreamMeter {
public:
    enum class Mode { Live, Offline };

    struct Options {
        Mode mode = Mode::Live;
        // Reverb as FluidSynth sets it by default (the chorus is always off); off gives a dry
        // sound.
        bool effects = true;
        // The soundfont to load; empty tries `soundFonts`.
        std::string soundFont;
        // The soundfonts to try in turn; empty tries the system's (SystemSoundFontCandidates).
        std::vector<std::string> soundFonts;
        // Offline only: when set, messages are stamped with this clock and played at their time
        // plus the fixed latency (one period of kPeriodSize frames), as on a stream that cannot
        // say its play position, each render counting as a period that starts at the clock's
        // time of the call. When null, a message takes effect at the start of the next render.
        Clock* scheduleClock = nullptr;
        // Live, the sound server stream's buffer (see kTargetFrames) and how long it stays
        // corked before it is closed; for measuring.
        int targetFrames = kTargetFrames;
        int requestFrames = kRequestFrames;
        int closeAfterMs = kCloseAfterMs;
        bool realtime = true;
        // Live: whether FluidSynth's ALSA driver is tried where there is no sound server.
        bool alsaFallback = true;
        // Live: called on the constructing thread once a sound server stream is had and a
        // candidate looks like a soundfont (SoundFontFileProblem), before the synth is made and
        // the soundfont loaded, which takes tens of milliseconds with a full GM set: from then
        // on the synthesizer counts as an output unless no candidate loads.
        std::function<void()> beforeSoundFontLoad;
    };

    static constexpr double kSampleRate = 48000.0;

    // The sound server stream's buffer. A message plays one fixed latency after it is sent:
    // the stream's whole buffer, the sink's latency and a block of margin, since a frame written
    // when the buffer is full is heard only then. With the latency adjusted
    // (PA_STREAM_ADJUST_LATENCY) the server keeps the target as the whole latency: the sink gets
    // half of what is left beyond twice the request, the stream's buffer the rest; the request
    // is how much the buffer falls before the server asks for more, so it sets how often the
    // audio thread wakes. 9.3/3.3 ms is the shortest target that holds with a real-time audio
    // thread on two loaded cores: a shorter one underruns or drops more notes; a longer one makes
    // every note heard later and saves dropouts only where the thread is not real-time. A click
    // is heard about 11 ms after it. The request alone sets the wake-ups (one every 3.3 ms), so
    // the short target costs no CPU. `audio_bench --buffers` prints the table it is chosen by
    // (bench/README.md).
    static constexpr int kTargetFrames = 448;   // 9.3 ms
    static constexpr int kRequestFrames = 160;  // 3.3 ms
    // How much more the stream keeps written ahead while a melody plays. The server's buffer is
    // refilled only when its main thread passes a request on and then the data back; PulseAudio
    // runs that thread at a raised nice level but not in real time, and on a busy machine it
    // falls behind by more than the buffer's slack of about one request: the buffer runs dry and
    // sound is lost, a note's onset with it now and then. So while a melody plays the stream
    // fills its buffer this much fuller, on its own clock as well as on the server's requests.
    // The melody's messages are sent MessageScheduler::kMostAheadNanoseconds before their
    // moment, so they still come before their frames are rendered unless the window thread
    // wakes more than the difference late (35 ms); a click during a melody is heard this much
    // later. 5 ms: with two busy loops on the program's and server's cores, no dropout in two
    // runs of ten melodies, against 4 to 17 without (bench/README.md); 10 ms saves no more.
    static constexpr double kMelodyAheadFrames = 240;  // 5 ms
    // How long the stream stays corked before it is closed and the server idles too. A corked
    // stream still holds the sink at its short latency, which costs the server about as much as
    // playing (a few hundredths of a core with a null sink); a new stream is heard as soon as
    // an uncorked one (its buffer starts empty). So the stream is closed soon, but not at every
    // pause between a pupil's clicks.
    static constexpr int kCloseAfterMs = 2000;

    // FluidSynth's ALSA driver (the fallback) and offline scheduling: a message plays one
    // period after it was sent, by the earliest periods.
    static constexpr int kPeriodSize = 512;
    static constexpr int kPeriods = 2;
    // Messages take effect on the synthesizer's 64-frame block boundaries.
    static constexpr int kBlockFrames = 64;
    // Frames rendered, from the start of a driver that cannot say its play position, before its
    // sample clock counts as known; until then messages take effect at the next period.
    static constexpr int kWarmUpFrames = 9600;
    // The most messages played at one block's start; the rest wait for the next block.
    // FluidSynth queues what each message does to its voices until its next block, in a queue
    // of a fixed size, and past that size drops some of it, which can leave a note sounding on:
    // a ring full of a flood, played in one block, goes past it. 64 messages stay far below
    // that, and more than a few are never due at once but in such a flood.
    static constexpr int kMostMessagesPerBlock = 64;
    // Room in the message ring that note-ons may not take: more than the notes that can be
    // sounding at once (the note player holds at most 64), so that a full ring never refuses
    // the note-off of a note it took.
    static constexpr std::size_t kNoteOffRoom = 128;
    // Silence: nothing sounding, nothing queued, and the rendered sound below this level (about
    // -100 dBFS, under what 16 bits can carry) for kQuietMs: then the stream is corked.
    static constexpr float kQuietLevel = 1e-5f;
    static constexpr int kQuietMs = 50;

    // The program's synthesizer: live, with the default reverb.
    FluidSynthOutput();
    explicit FluidSynthOutput(const Options& options);
    ~FluidSynthOutput() override;

    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    // An offline synthesizer, dry unless the reverb is asked for.
    static std::unique_ptr<FluidSynthOutput> offline(bool effects = false,
                                                     const std::string& soundFont = {});

    // Whether it counts as an output (see above).
    bool available() const;
    // The soundfont that loaded, or empty.
    std::string soundFontPath() const;
    // Every soundfont file tried, in order, and why each that failed did.
    const SoundFontLoad& soundFontLoad() const;
    // The stream it plays through ("pipewire", "pulseaudio" or "alsa"), or empty.
    std::string audioDriverName() const;

    int deviceCount() override;
    MidiHandle openDefault() override;
    // Decodes the status byte and the two data bytes and plays them. A note-on with velocity 0
    // ends the note. Other channel messages go to the synth as such; system messages are ignored.
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    // Stamped lateNanoseconds before now (up to MessageScheduler::kMostAheadNanoseconds after
    // now), so it plays where it belongs while that moment's frames are still to be rendered,
    // and otherwise as soon as it can.
    void sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                              std::int64_t lateNanoseconds) override;
    // MessageScheduler::kMostAheadNanoseconds where messages are stamped; offline without a
    // schedule clock, where they play at the next render, the least.
    std::int64_t sendAheadNanoseconds() override;
    // Live, the sound server stream keeps kMelodyAheadFrames more written ahead while a melody
    // plays.
    void setMelodyPlaying(MidiHandle handle, bool playing) override;
    // Releases every note still on and stops taking messages.
    void close(MidiHandle handle) override;

    // Offline only: renders the next frames into left and right (as many as the shorter of the
    // two holds), taking in every message sent before the call. Without a schedule clock,
    // messages sent between two calls take effect at the start of the second, so small calls give
    // fine timing. Gives false, with the buffers cleared, when nothing could be rendered.
    bool render(std::span<float> left, std::span<float> right);

    // For measuring, live: what its stream reports of itself.
    StreamReport streamReport() const override;

private:
    class Synth;
    std::unique_ptr<Synth> synth_;
};

}  // namespace hamonera
