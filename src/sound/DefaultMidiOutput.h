#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sound/FluidSynthOutput.h"
#include "sound/MidiOutput.h"

namespace hamonera {

class AlsaSequencerOutput;

// The program's MIDI output: the embedded synthesizer when it can be heard, and the ALSA
// sequencer's output ports. The count is one for the embedded synthesizer, when it is available,
// plus the ports; opening takes the embedded synthesizer, else the first port.
//
// Where there is neither a sound server nor a sound card nor a sequencer, it counts 0, gives
// handle 0 and ignores every message; finding that out takes a few milliseconds.
class DefaultMidiOutput final : public MidiOutput {
public:
    DefaultMidiOutput();
    // With the embedded synthesizer built as asked (a soundfont list for a test, say).
    explicit DefaultMidiOutput(const FluidSynthOutput::Options& synthOptions);
    // Tells countKnown, before the embedded synthesizer loads its soundfont, the count it will
    // have if the load succeeds (see FluidSynthOutput::Options::beforeSoundFontLoad); where it
    // is not told, only the built output knows its count.
    DefaultMidiOutput(FluidSynthOutput::Options synthOptions,
                      const std::function<void(int)>& countKnown);
    ~DefaultMidiOutput() override;

    DefaultMidiOutput(const DefaultMidiOutput&) = delete;
    DefaultMidiOutput& operator=(const DefaultMidiOutput&) = delete;

    bool hasEmbeddedSynth() const { return synth_ != nullptr; }
    // Whether the output opened is the embedded synthesizer (false before opening).
    bool playsOnEmbeddedSynth() const;

    int deviceCount() override;
    MidiHandle openDefault() override;
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    void sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                              std::int64_t lateNanoseconds) override;
    // The opened output's.
    std::int64_t sendAheadNanoseconds() override;
    void setMelodyPlaying(MidiHandle handle, bool playing) override;
    void close(MidiHandle handle) override;

private:
    std::unique_ptr<AlsaSequencerOutput> ports_;
    std::unique_ptr<FluidSynthOutput> synth_;  // null when it could not be heard
    MidiOutput* target_ = nullptr;             // the opened output
    MidiHandle targetHandle_ = 0;
};

}  // namespace hamonera
