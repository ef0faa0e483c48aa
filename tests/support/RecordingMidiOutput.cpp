// The recording MIDI output that tests and benchmarks check message by message.
#include "support/RecordingMidiOutput.h"

#include <array>

#include "sound/Clock.h"
#include "sound/MidiMessage.h"

namespace hamonera {

RecordingMidiOutput::RecordingMidiOutput(Clock& clock, int devices)
    : clock_(clock), devices_(devices) {}

MidiHandle RecordingMidiOutput::openDefault() {
    // Without a device the handle is 0, and the failed attempt is still recorded as an Open entry.
    const MidiHandle handle = devices_ > 0 ? kOpenHandle : 0;
    entries_.push_back({Kind::Open, handle, 0, clock_.nowNanoseconds()});
    return handle;
}

void RecordingMidiOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    entries_.push_back({Kind::Message, handle, message, clock_.nowNanoseconds()});
    // Called after the entry is stored, so the callback already finds the message in entries().
    if (afterSend_) {
        afterSend_();
    }
}

void RecordingMidiOutput::sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                                               std::int64_t lateNanoseconds) {
    // With the clock at 5,000,000 ns and a message 2,000,000 ns late, the entry's time is
    // 3,000,000. Entries stay in the order of the calls, so their times need not ascend.
    entries_.push_back({Kind::Message, handle, message, clock_.nowNanoseconds() - lateNanoseconds,
                        lateNanoseconds});
    if (afterSend_) {
        afterSend_();
    }
}

void RecordingMidiOutput::setMelodyPlaying(MidiHandle handle, bool playing) {
    // A count of 3 places the change after the third entry and before the fourth.
    melodyChanges_.push_back({handle, playing, entries_.size()});
}

void RecordingMidiOutput::close(MidiHandle handle) {
    entries_.push_back({Kind::Close, handle, 0, clock_.nowNanoseconds()});
}

std::vector<std::uint32_t> RecordingMidiOutput::messages() const {
    std::vector<std::uint32_t> out;
    for (const Entry& e : entries_) {
        if (e.kind == Kind::Message) {
            out.push_back(e.message);
        }
    }
    return out;
}

int RecordingMidiOutput::closeCount() const {
    int n = 0;
    for (const Entry& e : entries_) {
        n += e.kind == Kind::Close ? 1 : 0;
    }
    return n;
}

std::vector<int> RecordingMidiOutput::startedKeys() const {
    std::vector<int> keys;
    for (std::uint32_t message : messages()) {
        const std::optional<midi::ChannelMessage> m = midi::Decode(message);
        // Messages that Decode() gives no value for are skipped.
        if (m && midi::StartsNote(*m)) {
            keys.push_back(m->data1);
        }
    }
    return keys;
}

int RecordingMidiOutput::noteStartCount() const {
    return static_cast<int>(startedKeys().size());
}

// Counts the notes on each key over all messages, without telling channels apart: two starts and
// one end of key 60 leave 60 in the result once. The keys come out in ascending order, not in the
// order played.
std::vector<int> RecordingMidiOutput::soundingKeys() const {
    std::array<int, 128> on{};
    for (std::uint32_t message : messages()) {
        const std::optional<midi::ChannelMessage> m = midi::Decode(message);
        if (!m) {
            continue;
        }
        if (midi::StartsNote(*m)) {
            // An end with no start before it is ignored, so the count cannot go below zero and
            // swallow a later start.
            ++on[m->data1];
        } else if (midi::EndsNote(*m) && on[m->data1] > 0) {
            --on[m->data1];
        }
    }
    std::vector<int> keys;
    for (int k = 0; k < 128; ++k) {
        for (int n = 0; n < on[k]; ++n) {
            keys.push_back(k);
        }
    }
    return keys;
}

}  // namespace hamonera
