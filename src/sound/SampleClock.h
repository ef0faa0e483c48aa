#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hamonera {

// Where a message sent at a moment of the monotonic clock is to be played on the synthesizer's
// count of rendered frames: at its send time plus one fixed latency, by the audio stream's clock.
//
// At the start of each render the stream says which frame, on the same count, it hears at that
// moment (a sound server reports its play position; a driver that does not is taken to hear the
// render's first frame then, its latency being its whole buffer). Each such report gives an
// offset between the two clocks, frames less time x rate. Reports come late now and then (a
// busy machine, a server that wakes in bursts), which makes the offset smaller, never larger:
// the largest offset of the last half second is the line. Over half a second the earliest
// reports lie within a small fraction of a millisecond of each other, and the window lets the
// line follow a sound card whose clock runs apart from the system's, and a server that fell
// behind for good.
class SampleClock {
public:
    explicit SampleClock(double rate) : rate_(rate) {}

    // Forgets every report. From the frame count `frames` on, reports are taken once `warmUp`
    // more frames were rendered (the first periods of some drivers fill their buffer ahead of
    // time and are not the line); each message plays `latencyFrames` after its send time.
    // `exact`: the reports are the server's own account of its play position, never late, so
    // the newest is the line (after an underrun or a rewind the server's line moves, and the
    // next report says so); otherwise the largest offset of the last half second is.
    void restart(std::int64_t frames, double latencyFrames, std::int64_t warmUp,
                 bool exact = false);

    // A report at the start of a render: at `nowNanoseconds` frame `heardFrame` is heard, when
    // `renderedFrames` frames were rendered before this render.
    void observe(std::int64_t nowNanoseconds, double heardFrame, std::int64_t renderedFrames);

    // Whether a report has been taken since the last restart.
    bool known() const { return size_ > 0; }

    // The frame at which a message sent at `sentNanoseconds` plays; only when known().
    double playFrame(std::int64_t sentNanoseconds) const {
        return framesAt(sentNanoseconds) + at(0).offset + latencyFrames_;
    }

    // The monotonic time at which a frame is heard; only when known().
    std::int64_t timeOfFrame(double frame) const {
        return static_cast<std::int64_t>((frame - at(0).offset) / rate_ * 1e9);
    }

    double latencyFrames() const { return latencyFrames_; }

    // Until the next restart, every message plays `frames` later: for a stream that started
    // later than its first message's place, so that the messages after it keep their distance
    // from it. A delay of more than kMostDelayNanoseconds is not taken (that first message is
    // then late on its own). A PipeWire stream made active again on a loaded machine was heard
    // 26-41 ms later than its latency; every message until the stream next idles plays that much
    // later then, a click's note too.
    void delay(double frames);

    static constexpr std::int64_t kMostDelayNanoseconds = 50'000'000;

    static constexpr std::int64_t kWindowNanoseconds = 500'000'000;

private:
    struct Entry {
        std::int64_t nanoseconds;
        double offset;
    };
    // More than half a second of the shortest renders (64 frames at 48 kHz).
    static constexpr std::size_t kCapacity = 512;

    double framesAt(std::int64_t nanoseconds) const {
        return static_cast<double>(nanoseconds) * (rate_ * 1e-9);
    }
    Entry& at(std::size_t i) { return entries_[(head_ + i) % kCapacity]; }
    const Entry& at(std::size_t i) const { return entries_[(head_ + i) % kCapacity]; }
    void pop() {
        head_ = (head_ + 1) % kCapacity;
        --size_;
    }

    double rate_;
    double latencyFrames_ = 0;
    bool exact_ = false;
    std::int64_t takenFrom_ = 0;
    std::array<Entry, kCapacity> entries_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace hamonera
