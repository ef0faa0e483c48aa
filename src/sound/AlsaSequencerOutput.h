#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/MidiOutput.h"

class RtMidiOut;

namespace hamonera {

// The output ports of the ALSA sequencer (hardware synths, USB MIDI, software synths that offer
// a sequencer port), through RtMidi. "Midi Through" passes messages on without sounding and is
// not counted. Opening takes the first counted port.
//
// Where the machine has no sequencer the ports are simply 0; nothing here throws.
class AlsaSequencerOutput final : public MidiOutput {
public:
    // Connects to the sequencer and lists its output ports.
    AlsaSequencerOutput();
    ~AlsaSequencerOutput() override;

    AlsaSequencerOutput(const AlsaSequencerOutput&) = delete;
    AlsaSequencerOutput& operator=(const AlsaSequencerOutput&) = delete;

    // Whether a port of this name can make sound, as far as its name tells.
    static bool CountsAsOutput(const std::string& portName);

    // The names of the counted ports, in the sequencer's order.
    const std::vector<std::string>& portNames() const { return names_; }

    int deviceCount() override;
    MidiHandle openDefault() override;
    // Sends the message's status byte and its data bytes: one for program change and channel
    // pressure, two for every other channel message (a note-on goes out as status, key,
    // velocity). Other status values are not channel messages and are not sent.
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    void close(MidiHandle handle) override;

private:
    std::unique_ptr<RtMidiOut> out_;
    std::vector<unsigned int> ports_;  // sequencer port numbers of the counted ports
    std::vector<std::string> names_;
    bool open_ = false;
};

}  // namespace hamonera
