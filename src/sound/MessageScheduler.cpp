#include "sound/MessageScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hamonera {

bool MessageScheduler::push(std::int64_t nowNanoseconds, std::int64_t lateNanoseconds,
                            std::uint32_t message) {
    const std::int64_t sent = nowNanoseconds - std::max(lateNanoseconds, -kMostAheadNanoseconds);
    return ring_.push({sent, message});
}

void MessageScheduler::restart(std::int64_t renderedFrames, double latencyFrames,
                               std::int64_t warmUpFrames, bool exact) {
    sampleClock_.restart(renderedFrames, latencyFrames, warmUpFrames, exact);
    startPending_ = true;
}

void MessageScheduler::report(std::int64_t nowNanoseconds, double framesAhead,
                              std::int64_t renderedFrames) {
    reported_ = true;
    reportNanoseconds_ = nowNanoseconds;
    reportFrames_ = renderedFrames;
    sampleClock_.observe(nowNanoseconds, static_cast<double>(renderedFrames) - framesAhead,
                         renderedFrames);
    if (startPending_ && sampleClock_.known()) {
        placeStart(renderedFrames);
    }
}

// A stream that took longer to start (or to be read) than the latency finds its first message
// already late: through PipeWire on a busy machine a new stream may be read later than the
// latency after the message that opened it, which would make the first note of a melody late
// against the rest. That message plays at once, and the clock is delayed by as much for what
// follows it, so that the melody's first interval keeps its length; the next restart returns to
// the fixed latency.
void MessageScheduler::placeStart(std::int64_t renderedFrames) {
    startPending_ = false;
    const StampedMessage* first = ring_.front();
    if (first == nullptr) {
        return;
    }
    const std::int64_t block = (renderedFrames + blockFrames_ - 1) / blockFrames_ * blockFrames_;
    const double frame = sampleClock_.playFrame(first->sentNanoseconds);
    if (frame < static_cast<double>(block) - blockFrames_ / 2.0) {
        sampleClock_.delay(static_cast<double>(block) - frame);
    }
}

// Until the stream's clock is known a message plays at the first block start that is rendered
// once its moment has come, by the time of the latest render: one sent ahead of its moment then
// waits for it rather than playing early.
double MessageScheduler::unknownClockFrame(std::int64_t sentNanoseconds) const {
    if (!reported_) {
        return -std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(reportFrames_) +
           static_cast<double>(sentNanoseconds - reportNanoseconds_) * rate_ * 1e-9;
}

// The messages due by a block play at its start: those whose frame is nearer to it than to the
// next block's start.
std::size_t MessageScheduler::takeDue(std::int64_t frame, std::span<Due> due) {
    if (frame % blockFrames_ != 0) {
        return 0;
    }
    const double start = static_cast<double>(frame);
    std::size_t taken = 0;
    while (const StampedMessage* next = taken < due.size() ? ring_.front() : nullptr) {
        bool stale = false;
        if (sampleClock_.known()) {
            const double at = sampleClock_.playFrame(next->sentNanoseconds);
            if (at >= start + blockFrames_ / 2.0) {
                break;
            }
            stale = (start - at) / rate_ * 1e3 > kStaleNoteMs;
        } else if (unknownClockFrame(next->sentNanoseconds) >= start + blockFrames_ / 2.0) {
            break;
        }
        due[taken++] = {next->message, stale};
        ring_.pop();
    }
    return taken;
}

std::int64_t MessageScheduler::nextDueFrame(std::int64_t from) const {
    const std::int64_t nextBlock = (from / blockFrames_ + 1) * blockFrames_;
    const StampedMessage* next = ring_.front();
    if (next == nullptr) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // The first block start that the message's frame lies before the middle of.
    const double frame = (sampleClock_.known() ? sampleClock_.playFrame(next->sentNanoseconds)
                                               : unknownClockFrame(next->sentNanoseconds)) -
                         blockFrames_ / 2.0;
    if (frame <= static_cast<double>(nextBlock)) {
        return nextBlock;
    }
    const auto block = static_cast<std::int64_t>(std::ceil(frame / blockFrames_)) * blockFrames_;
    return std::max(block, nextBlock);
}

}  // namespace hamonera
