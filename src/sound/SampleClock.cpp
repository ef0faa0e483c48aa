#include "sound/SampleClock.h"

namespace hamonera {

void SampleClock::restart(std::int64_t frames, double latencyFrames, std::int64_t warmUp,
                          bool exact) {
    latencyFrames_ = latencyFrames;
    exact_ = exact;
    takenFrom_ = frames + warmUp;
    head_ = size_ = 0;
}

void SampleClock::delay(double frames) {
    if (frames >= 0 && frames <= framesAt(kMostDelayNanoseconds)) {
        latencyFrames_ += frames;
    }
}

void SampleClock::observe(std::int64_t nowNanoseconds, double heardFrame,
                          std::int64_t renderedFrames) {
    if (renderedFrames < takenFrom_) {
        return;
    }
    // The window's largest offset is at its front; each newer entry is smaller than the one
    // before it (a larger newcomer makes the smaller ones irrelevant).
    const double offset = heardFrame - framesAt(nowNanoseconds);
    if (exact_) {
        head_ = 0;
        size_ = 1;
        at(0) = {nowNanoseconds, offset};
        return;
    }
    while (size_ > 0 && at(size_ - 1).offset <= offset) {
        --size_;
    }
    if (size_ == kCapacity) {
        pop();
    }
    at(size_++) = {nowNanoseconds, offset};
    while (at(0).nanoseconds < nowNanoseconds - kWindowNanoseconds) {
        pop();
    }
}

}  // namespace hamonera
