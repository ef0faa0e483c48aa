#pragma once

#include <cstdint>
#include <optional>

namespace hamonera::midi {

// A short MIDI message as the program passes it around: a channel message in the three low
// bytes of a 32-bit value, the status byte lowest, then the first data byte (the key for notes),
// then the second (the velocity). The top byte is 0.

// The kinds of channel message, by the high nibble of their status byte.
enum class Kind : std::uint8_t {
    NoteOff = 0x80,
    NoteOn = 0x90,
    KeyPressure = 0xA0,
    ControlChange = 0xB0,
    ProgramChange = 0xC0,
    ChannelPressure = 0xD0,
    PitchBend = 0xE0,
};

struct ChannelMessage {
    Kind kind;
    int channel;  // 0..15
    int data1;    // 0..127
    int data2;    // 0..127; 0 for the kinds with one data byte
};

constexpr std::uint32_t Encode(Kind kind, int channel, int data1, int data2 = 0) {
    return static_cast<std::uint32_t>(static_cast<int>(kind) | (channel & 0x0F)) |
           (static_cast<std::uint32_t>(data1 & 0x7F) << 8) |
           (static_cast<std::uint32_t>(data2 & 0x7F) << 16);
}

// The channel message in a short message; empty when its status byte is not one (a data byte in
// the status place, a system message) or bits above the three low bytes are set.
constexpr std::optional<ChannelMessage> Decode(std::uint32_t message) {
    const int status = static_cast<int>(message & 0xFF);
    if ((message >> 24) != 0 || status < 0x80 || status >= 0xF0) {
        return std::nullopt;
    }
    return ChannelMessage{static_cast<Kind>(status & 0xF0), status & 0x0F,
                          static_cast<int>((message >> 8) & 0x7F),
                          static_cast<int>((message >> 16) & 0x7F)};
}

// How many data bytes follow the status byte on the wire.
constexpr int DataBytes(Kind kind) {
    return (kind == Kind::ProgramChange || kind == Kind::ChannelPressure) ? 1 : 2;
}

// A note-on with velocity 0 ends its note as a note-off does.
constexpr bool StartsNote(const ChannelMessage& m) {
    return m.kind == Kind::NoteOn && m.data2 > 0;
}
constexpr bool EndsNote(const ChannelMessage& m) {
    return m.kind == Kind::NoteOff || (m.kind == Kind::NoteOn && m.data2 == 0);
}

}  // namespace hamonera::midi
