#include "sound/MessageScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "sound/MidiMessage.h"
#include "sound/MidiOutput.h"

namespace hamonera {

bool MessageScheduler::push(std::int64_t nowNanoseconds, std::int64_t lateNanoseconds,
                            std::uint32_t message) {
    std::int64_t stamp = nowNanoseconds - std::max(lateNanoseconds, -kMostAheadNanoseconds);
    const std::optional<midi::ChannelMessage> m = midi::Decode(message);
    std::int64_t* keyStamp = nullptr;
    if (m && (midi::StartsNote(*m) || midi::EndsNote(*m))) {
        keyStamp = &keyStamps_[static_cast<std::size_t>(m->channel * 128 + m->data1)];
        stamp = std::max(stamp, *keyStamp);
    } else {
        stamp = std::max(stamp, latestStamp_);
    }
    if (!ring_.push({stamp, message})) {
        return false;
    }
    if (keyStamp != nullptr) {
        *keyStamp = stamp;
    }
    latestStamp_ = std::max(latestStamp_, stamp);
    return true;
}

void MessageScheduler::takeFromRing() {
    while (pendingSize_ < pending_.size()) {
        const StampedMessage* next = ring_.front();
        if (next == nullptr) {
            break;
        }
        // Stamps mostly come in order, so this rarely moves anything.
        std::size_t at = pendingSize_;
        while (at > 0 && pending_[at - 1].sentNanoseconds > next->sentNanoseconds) {
            pending_[at] = pending_[at - 1];
            --at;
        }
        pending_[at] = *next;
        ++pendingSize_;
        pendingCount_.store(pendingSize_);
        ring_.pop();
    }
}

const StampedMessage* MessageScheduler::earliest() {
    takeFromRing();
    return pendingSize_ > 0 ? &pending_[0] : nullptr;
}

void MessageScheduler::dropAll() {
    ring_.dropAll();
    pendingSize_ = 0;
    pendingCount_.store(0);
}

void MessageScheduler::restart(std::int64_t renderedFrames, double latencyFrames,
                               std::int64_t warmUpFrames, bool exact) {
    sampleClock_.restart(renderedFrames, latencyFrames, warmUpFrames, exact);
    startPending_ = true;
}

void MessageScheduler::report(std::int64_t nowNanoseconds, double framesAhead,
                              std::int64_t renderedFrames) {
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
    const StampedMessage* first = earliest();
    if (first == nullptr) {
        return;
    }
    const std::int64_t block = (renderedFrames + blockFrames_ - 1) / blockFrames_ * blockFrames_;
    const double frame = sampleClock_.playFrame(first->sentNanoseconds);
    if (frame < static_cast<double>(block) - blockFrames_ / 2.0) {
        sampleClock_.delay(static_cast<double>(block) - frame);
    }
}

// The messages due by a block play at its start: those whose frame is nearer to it than to the
// next block's start.
std::size_t MessageScheduler::takeDue(std::int64_t frame, std::span<Due> due) {
    if (frame % blockFrames_ != 0) {
        return 0;
    }
    takeFromRing();
    const double start = static_cast<double>(frame);
    std::size_t taken = 0;
    while (taken < due.size() && taken < pendingSize_) {
        const StampedMessage& next = pending_[taken];
        bool stale = false;
        if (sampleClock_.known()) {
            const double at = sampleClock_.playFrame(next.sentNanoseconds);
            if (at >= start + blockFrames_ / 2.0) {
                break;
            }
            stale = (start - at) / rate_ * 1e3 > kStaleNoteMs;
        }
        due[taken] = {next.message, stale};
        ++taken;
    }
    if (taken > 0) {
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(taken),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_), pending_.begin());
        pendingSize_ -= taken;
        pendingCount_.store(pendingSize_);
        // Room was made: what waited in the ring comes in now.
        takeFromRing();
    }
    return taken;
}

std::int64_t MessageScheduler::nextDueFrame(std::int64_t from) {
    const std::int64_t nextBlock = (from / blockFrames_ + 1) * blockFrames_;
    const StampedMessage* next = earliest();
    if (next == nullptr) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (!sampleClock_.known()) {
        return nextBlock;
    }
    // The first block start that the message's frame lies before the middle of.
    const double frame = sampleClock_.playFrame(next->sentNanoseconds) - blockFrames_ / 2.0;
    const auto block = static_cast<std::int64_t>(std::ceil(frame / blockFrames_)) * blockFrames_;
    return std::max(block, nextBlock);
}

}  // namespace hamonera
