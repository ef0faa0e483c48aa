#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sound/MidiMessage.h"
#include "sound/MidiOutput.h"

namespace hamonera {

class Clock;
class EventPump;

// The program's one path to sound: the MIDI output handle and single notes with timed waits
// that keep the window alive.
class NotePlayer {
public:
    // Note-on on the first channel for key 60 (middle C) at velocity 127, 0x007F3C90, and the
    // same with velocity 0, which ends the note; a semitone adds 256 x semitone to either.
    static constexpr std::uint32_t kNoteOnBase = midi::Encode(midi::Kind::NoteOn, 0, 60, 127);
    static constexpr std::uint32_t kNoteOffBase = midi::Encode(midi::Kind::NoteOn, 0, 60, 0);
    static_assert(kNoteOnBase == 0x007F3C90 && kNoteOffBase == 0x00003C90);

    static constexpr std::uint32_t NoteOnMessage(std::int16_t semitone) {
        return kNoteOnBase + 256u * static_cast<std::uint32_t>(semitone);
    }
    static constexpr std::uint32_t NoteOffMessage(std::int16_t semitone) {
        return kNoteOffBase + 256u * static_cast<std::uint32_t>(semitone);
    }

    // How many notes may wait inside one another. A handler that runs during a note's wait may
    // sound a note of its own, which waits in turn; each such level holds a stretch of stack. A
    // note that would start deeper is struck and released at once, without waiting, so however
    // fast clicks come the stack stays bounded.
    static constexpr int kMaxNestedNotes = 64;

    // Keeping time on a busy machine. What follows a wait at once (its note-off, the next
    // note-on, the next wait) belongs at the moment the wait was due to end: it is sent with its
    // lateness against that moment, and the next wait counts from that moment, so that notes
    // keep their places and a melody its length.
    // - A wait ends the output's sendAheadNanoseconds() before its due end, so that what follows
    //   is sent early (a negative lateness) and the output holds it until its moment: this
    //   thread, woken late by a busy machine, is then still in time by as much. An output that
    //   plays at once takes only kEarlyNanoseconds: the window's event loop sleeps in whole
    //   milliseconds, rounded down.
    // - Woken later than its due end, it is late: what follows is placed back up to
    //   kCatchUpNanoseconds late, if sent within kFollowOnNanoseconds of the wait's end with no
    //   window events run since; anything else counts from now. Before the due end (a wait that
    //   ended early), what follows with no window events run since belongs at the due end, sent
    //   however long after the wait's end.
    static constexpr std::int64_t kCatchUpNanoseconds = 20'000'000;
    static constexpr std::int64_t kFollowOnNanoseconds = 2'000'000;
    static constexpr std::int64_t kEarlyNanoseconds = kMostEarlyNanoseconds;

    NotePlayer(MidiOutput& output, Clock& clock, EventPump& pump);

    // The number of outputs as a signed 16-bit value (the low 16 bits of the count).
    std::int16_t outputDeviceCount();
    // Opens the default output into midiOutHandle. Opened at most once.
    void openOutput();
    // Ends every note still sounding, then closes the output (also when it was never opened).
    void closeOutput();

    // Note-on, a wait of durationMs while window events run, then the matching note-off. The
    // wait counts from the moment the note-on belongs at, not from when handing it over
    // returned: a thread that loses the CPU as it wakes the output's does not lengthen the note.
    // With kMaxNestedNotes notes already waiting, the note-off follows the note-on at once.
    void playNote(std::int16_t semitone, std::int16_t durationMs);
    // Waits ms milliseconds, running the window's events all the while; returns at once for
    // ms <= 0, and runs the events at least once otherwise. The milliseconds count from now, or
    // from the due end of the wait just before when this one follows it at once; the wait ends
    // up to the output's sendAheadNanoseconds() (at least kEarlyNanoseconds) before its due end.
    void waitMilliseconds(std::int32_t ms);

    // While one lives, the output is told that a melody plays (MidiOutput::setMelodyPlaying):
    // from before its first note-on until after its last note-off. Melodies may nest (one
    // played during another's wait); the output hears when the first starts and the last ends.
    class Melody {
    public:
        explicit Melody(NotePlayer& player);
        ~Melody();
        Melody(const Melody&) = delete;
        Melody& operator=(const Melody&) = delete;

    private:
        NotePlayer& player_;
    };

    // How many playNote calls are under way right now (nested notes count each).
    int soundingNoteCount() const { return static_cast<int>(sounding_.size()); }
    // Whether a note started now would wait its length.
    bool noteCanWait() const { return soundingNoteCount() < kMaxNestedNotes; }

    MidiHandle midiOutHandle = 0;

private:
    // How late it is now against the end of the wait just finished, when what comes now still
    // follows that wait (see kCatchUpNanoseconds).
    std::optional<std::int64_t> latenessAfterWait();
    // Sends `message` and returns the moment it belongs at: the due end of the wait it follows
    // at once, or the clock's reading just before it was handed to the output.
    std::int64_t send(std::uint32_t message);
    // Waits until `ms` milliseconds after `start`, as waitMilliseconds does.
    void waitFrom(std::int64_t start, std::int32_t ms);

    MidiOutput& output_;
    Clock& clock_;
    EventPump& pump_;
    bool opened_ = false;
    int melodies_ = 0;                    // Melody scopes alive
    std::vector<std::int16_t> sounding_;  // semitones of the notes between note-on and note-off
    // The last wait's due end and when it did end; cleared whenever window events run.
    std::optional<std::int64_t> waitDueEnd_;
    std::int64_t waitEndedAt_ = 0;
    // How long before its due end that wait ended at the earliest.
    std::int64_t waitAhead_ = kEarlyNanoseconds;
};

}  // namespace hamonera
