#include "sound/NotePlayer.h"

#include "sound/Clock.h"
#include "sound/EventPump.h"

namespace hamonera {

NotePlayer::NotePlayer(MidiOutput& output, Clock& clock, EventPump& pump)
    : output_(output), clock_(clock), pump_(pump) {}

std::int16_t NotePlayer::outputDeviceCount() {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(output_.deviceCount() & 0xFFFF));
}

void NotePlayer::openOutput() {
    if (opened_) {
        return;
    }
    opened_ = true;
    midiOutHandle = output_.openDefault();
}

void NotePlayer::closeOutput() {
    // A note interrupted by quitting would hang on an external synth: end it first, innermost
    // note first, with the same message that would have ended it.
    while (!sounding_.empty()) {
        output_.sendShortMessage(midiOutHandle, NoteOffMessage(sounding_.back()));
        sounding_.pop_back();
    }
    output_.close(midiOutHandle);
}

void NotePlayer::playNote(std::int16_t semitone, std::int16_t durationMs) {
    // Past the bound the note is only struck: its note-off follows at once, so it is heard as a
    // short strike and nothing is left to sound on after the clicks stop. Holding it for its
    // length instead would need a later note-off that nothing here is waiting to send.
    const bool wait = noteCanWait();
    output_.sendShortMessage(midiOutHandle, NoteOnMessage(semitone));
    sounding_.push_back(semitone);
    if (wait) {
        waitMilliseconds(durationMs);
    }
    sounding_.pop_back();
    output_.sendShortMessage(midiOutHandle, NoteOffMessage(semitone));
}

void NotePlayer::waitMilliseconds(std::int32_t ms) {
    const std::int64_t span = static_cast<std::int64_t>(ms) * 1'000'000;
    const std::int64_t start = clock_.nowNanoseconds();
    std::int64_t now = start;
    // The test looks at the reading taken before the latest pump, so time spent in handlers run
    // by the pump counts towards the wait, and the wait ends at the first test that finds it over.
    while (now - start < span) {
        now = clock_.nowNanoseconds();
        pump_.pumpEvents(start + span);
    }
}

}  // namespace hamonera
