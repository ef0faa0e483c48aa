#pragma once

#include <cstdint>

namespace hamonera {

// A handle to an opened output; 0 stands for none.
using MidiHandle = std::uint32_t;

// The handle every output here gives when it opens: each opens at most one device at a time.
inline constexpr MidiHandle kOpenHandle = 1;

// How long before the moment it belongs at any output takes a message and plays it at that
// moment (see sendLateShortMessage): its sender's waits end up to a millisecond early.
inline constexpr std::int64_t kMostEarlyNanoseconds = 1'000'000;

// What the program needs of a MIDI output: how many outputs there are, opening the default one,
// sending one short message and closing it. A short message carries a channel message in its
// three low bytes: status, first data byte (key), second data byte (velocity).
//
// A message may also be sent late: it belongs at a moment lateNanoseconds before the call (its
// sender woke up that much after the moment it waited for), or, with a negative lateness down
// to minus sendAheadNanoseconds(), that much after it (its sender woke up early). An output that
// plays messages at a fixed latency after their moment places it there; one that plays at once
// just sends it.
//
// Implementations never throw and never end the program: a failed open gives handle 0, and sends
// and closes on a handle that is not open do nothing.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;

    virtual int deviceCount() = 0;
    virtual MidiHandle openDefault() = 0;
    virtual void sendShortMessage(MidiHandle handle, std::uint32_t message) = 0;
    virtual void sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                                      std::int64_t lateNanoseconds) {
        static_cast<void>(lateNanoseconds);
        sendShortMessage(handle, message);
    }
    // How long before its moment a message may be sent and still play at that moment: an output
    // that plays messages by their moment holds one sent early until then, so that a sender
    // that wakes up early for it can be late by as much without its message playing late. One
    // that plays at once takes only kMostEarlyNanoseconds. Never waits.
    virtual std::int64_t sendAheadNanoseconds() { return kMostEarlyNanoseconds; }
    // A melody starts playing on `handle` (its notes timed by the sender's waits), or it ends.
    // An output that plays from a buffer may keep more of its sound ahead while one plays, so
    // that a sound server slow to take its data does not run the buffer dry; a message sent
    // meanwhile with no notice ahead of its moment (a click's own note) is heard later by as
    // much. Never waits for the sound.
    virtual void setMelodyPlaying(MidiHandle handle, bool playing) {
        static_cast<void>(handle);
        static_cast<void>(playing);
    }
    virtual void close(MidiHandle handle) = 0;
};

}  // namespace hamonera
