#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sound/MessageRing.h"
#include "sound/SampleClock.h"

namespace hamonera {

// When each message sent to the synthesizer plays, on its count of rendered frames: the one
// place that decides it, for whichever stream renders the synthesizer.
//
// - A message goes in with the moment it was sent and how late it is (see
//   MidiOutput::sendLateShortMessage): it is stamped with the moment it belongs at, never more
//   than kMostAheadNanoseconds after the send.
// - The stream's reports go in: when its clock starts anew, the latency a message plays at; at
//   the start of each render, which frame it hears at that moment (see SampleClock). A message
//   plays at its stamp plus the latency by the stream's clock.
// - Out come the messages that play at a frame, and the next frame at which one does. Messages
//   play at the synthesizer's block starts, each on the block start nearest to its frame, or on
//   the next one when that is already rendered; until the stream's clock is known, at the first
//   block start rendered once their moment has come (at once, but for one sent ahead of it). One
//   found more than kStaleNoteMs late when its turn comes is marked stale: a burst of stale notes
//   is worse than none.
// - A stream that starts after its first message's place delays the messages from then to its
//   next start by as much (up to SampleClock::kMostDelayNanoseconds), so that they keep their
//   distance from the first.
//
// Threads: push, empty and size are the sending thread's (empty and size either thread's); all
// the rest is the rendering thread's, one call at a time. The two meet only in the lock-free
// ring, so the sender never waits.
class MessageScheduler {
public:
    // A message that plays now, and whether it is stale (a note it would start is not started).
    struct Due {
        std::uint32_t message;
        bool stale;
    };

    // A message this late when its turn comes (the audio thread or the server stalled) is still
    // played, except that a note it would start is not.
    static constexpr double kStaleNoteMs = 250.0;

    // How long before its moment a message may be sent and still play there. The window thread
    // sends what follows a wait (a note's end, the melody's next note) this long before the
    // wait's end, and a loaded machine may wake that thread 10-35 ms after it asked: the message
    // then still comes before its frames are rendered. Anything sent after it waits its turn,
    // so a click during the last this long of a melody's note is heard up to this much later.
    static constexpr std::int64_t kMostAheadNanoseconds = 40'000'000;

    // Frames are counted at `rate` a second; messages play on block starts `blockFrames` apart.
    MessageScheduler(double rate, int blockFrames) : rate_(rate), blockFrames_(blockFrames) {}

    // Sending thread: queues `message`, sent at `nowNanoseconds` and belonging
    // `lateNanoseconds` before it. False when the queue is full; the message is lost then.
    bool push(std::int64_t nowNanoseconds, std::int64_t lateNanoseconds, std::uint32_t message);
    bool empty() const { return ring_.empty(); }
    std::size_t size() const { return ring_.size(); }

    // The stream's clock starts anew at frame `renderedFrames`: from the next report on, a
    // message plays `latencyFrames` after its stamp, by reports taken once `warmUpFrames` more
    // frames were rendered; `exact` as in SampleClock::restart.
    void restart(std::int64_t renderedFrames, double latencyFrames, std::int64_t warmUpFrames,
                 bool exact);
    // A render starts at frame `renderedFrames`: at `nowNanoseconds` the stream hears the frame
    // `framesAhead` before it.
    void report(std::int64_t nowNanoseconds, double framesAhead, std::int64_t renderedFrames);

    // Takes the messages that play at `frame`, in the order they were sent, at most as many as
    // `due` holds (the rest play at the next block start), into `due`; how many. None unless
    // `frame` is a block start.
    std::size_t takeDue(std::int64_t frame, std::span<Due> due);
    // The first block start after `from` at which a queued message plays; the largest count
    // when nothing is queued.
    std::int64_t nextDueFrame(std::int64_t from) const;

    // Drops every queued message.
    void dropAll() { ring_.dropAll(); }

private:
    // The first render by a known clock after a restart (see placeStart in the .cpp).
    void placeStart(std::int64_t renderedFrames);
    // Where a message sent at that moment plays while the clock is not known.
    double unknownClockFrame(std::int64_t sentNanoseconds) const;

    double rate_;
    int blockFrames_;
    MessageRing ring_;
    // The rendering thread's.
    SampleClock sampleClock_{rate_};
    bool startPending_ = false;  // the clock restarted and has not been known since
    // The latest render's start: its time, and the frames rendered before it.
    bool reported_ = false;
    std::int64_t reportNanoseconds_ = 0;
    std::int64_t reportFrames_ = 0;
};

}  // namespace hamonera
