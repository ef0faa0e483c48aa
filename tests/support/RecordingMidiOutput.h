#pragma once

// The recording MIDI output that tests and benchmarks check message by message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sound/MidiOutput.h"

namespace hamonera {

class Clock;

// An output that makes no sound and keeps every call it was given with the clock's time, so a
// run can be checked message by message. Notes stay on until told, like an external synth.
class RecordingMidiOutput final : public MidiOutput {
public:
    enum class Kind { Open, Message, Close };
    struct Entry {
        Kind kind;
        MidiHandle handle;
        std::uint32_t message;         // for Message
        std::int64_t timeNanoseconds;  // for a late message, the moment it belongs at
        std::int64_t lateNanoseconds = 0;
    };

    RecordingMidiOutput(Clock& clock, int devices = 1);

    int deviceCount() override { return devices_; }
    MidiHandle openDefault() override;
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    void sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                              std::int64_t lateNanoseconds) override;
    std::int64_t sendAheadNanoseconds() override { return ahead_; }
    void setMelodyPlaying(MidiHandle handle, bool playing) override;
    void close(MidiHandle handle) override;

    // From now on it says it holds a message sent this long before its moment until then, as an
    // output that plays messages by their moment does.
    void holdAhead(std::int64_t ns) { ahead_ = ns; }
    // Runs `f` after each message is recorded, before the send returns: for a sender that loses
    // the CPU as it hands a message over.
    void afterEachSend(std::function<void()> f) { afterSend_ = std::move(f); }

    const std::vector<Entry>& entries() const { return entries_; }
    // Each time it was told that a melody plays or ended: on which handle, and after how many
    // entries.
    struct MelodyChange {
        MidiHandle handle;
        bool playing;
        std::size_t afterEntries;
        bool operator==(const MelodyChange&) const = default;
    };
    const std::vector<MelodyChange>& melodyChanges() const { return melodyChanges_; }
    std::vector<std::uint32_t> messages() const;
    int closeCount() const;
    // The keys (0..127) of the messages that start a note, in the order they were sent.
    std::vector<int> startedKeys() const;
    // How many messages started a note.
    int noteStartCount() const;
    // Keys (0..127) that have had a note start without a note end since, a key once for each
    // note of it still sounding.
    std::vector<int> soundingKeys() const;
    void clear() { entries_.clear(); }

private:
    Clock& clock_;
    int devices_;
    std::vector<Entry> entries_;
    std::vector<MelodyChange> melodyChanges_;
    std::function<void()> afterSend_;
    std::int64_t ahead_ = kMostEarlyNanoseconds;
};

}  // namespace hamonera
