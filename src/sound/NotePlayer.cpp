#include "sound/NotePlayer.h"

#include <algorithm>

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

NotePlayer::Melody::Melody(NotePlayer& player) : player_(player) {
    if (player_.melodies_++ == 0) {
        player_.output_.setMelodyPlaying(player_.midiOutHandle, true);
    }
}

NotePlayer::Melody::~Melody() {
    if (--player_.melodies_ == 0) {
        player_.output_.setMelodyPlaying(player_.midiOutHandle, false);
    }
}

void NotePlayer::playNote(std::int16_t semitone, std::int16_t durationMs) {
    // Past the bound the note is only struck: its note-off follows at once, so it is heard as a
    // short strike and nothing is left to sound on after the clicks stop. Holding it for its
    // length instead would need a later note-off that nothing here is waiting to send.
    const bool wait = noteCanWait();
    const std::int64_t struck = send(NoteOnMessage(semitone));
    sounding_.push_back(semitone);
    if (wait) {
        waitFrom(struck, durationMs);
    }
    sounding_.pop_back();
    send(NoteOffMessage(semitone));
}

void NotePlayer::waitMilliseconds(std::int32_t ms) {
    if (ms <= 0) {
        return;
    }
    waitFrom(latenessAfterWait().has_value() ? *waitDueEnd_ : clock_.nowNanoseconds(), ms);
}

void NotePlayer::waitFrom(std::int64_t start, std::int32_t ms) {
    const std::int64_t span = static_cast<std::int64_t>(ms) * 1'000'000;
    if (span <= 0) {
        return;
    }
    const std::int64_t end = start + span;
    const std::int64_t ahead = std::max(output_.sendAheadNanoseconds(), kEarlyNanoseconds);
    // The pump may return up to kEarlyNanoseconds before its deadline.
    const std::int64_t wakeAt = end - ahead + kEarlyNanoseconds;
    std::int64_t now = 0;
    // The test looks at the reading taken before the latest pump, so time spent in handlers run
    // by the pump counts towards the wait, and the wait ends at the first test that finds it over.
    do {
        now = clock_.nowNanoseconds();
        // A handler run by the pump starts its notes at its own moment.
        waitDueEnd_.reset();
        pump_.pumpEvents(wakeAt);
    } while (now < end - ahead);
    waitDueEnd_ = end;
    waitAhead_ = ahead;
    waitEndedAt_ = clock_.nowNanoseconds();
}

std::optional<std::int64_t> NotePlayer::latenessAfterWait() {
    if (!waitDueEnd_) {
        return std::nullopt;
    }
    const std::int64_t now = clock_.nowNanoseconds();
    const std::int64_t late = now - *waitDueEnd_;
    // Before the due end, what follows still belongs there, however long after the wait's end it
    // comes: counted from now it would start early, over the note before.
    if (late < -waitAhead_ || late > kCatchUpNanoseconds ||
        (late > 0 && now - waitEndedAt_ > kFollowOnNanoseconds)) {
        waitDueEnd_.reset();
        return std::nullopt;
    }
    return late;
}

std::int64_t NotePlayer::send(std::uint32_t message) {
    const std::optional<std::int64_t> late = latenessAfterWait();
    const std::int64_t moment = late.has_value() ? *waitDueEnd_ : clock_.nowNanoseconds();
    if (late.value_or(0) != 0) {
        output_.sendLateShortMessage(midiOutHandle, message, *late);
    } else {
        output_.sendShortMessage(midiOutHandle, message);
    }
    return moment;
}

}  // namespace hamonera
