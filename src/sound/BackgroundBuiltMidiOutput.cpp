/*
 * Runs a factory on a thread of its own and forwards calls to the MIDI output it makes, joining
 * that thread before a caller touches the output. mutex_ guards the build's progress, and changed_
 * wakes callers waiting for a count as well as a builder held after telling one. An open answered
 * from the early count is only noted; target makes it later and swaps kOpenHandle for the real
 * handle. The open flags have no lock, so the calls using them must come from one thread.
 */
#include "sound/BackgroundBuiltMidiOutput.h"

namespace hamonera {

BackgroundBuiltMidiOutput::BackgroundBuiltMidiOutput(Factory factory)
    : BackgroundBuiltMidiOutput(
          [factory = std::move(factory)](const CountKnown&) { return factory(); }) {}

BackgroundBuiltMidiOutput::BackgroundBuiltMidiOutput(CountingFactory factory, AfterCount afterCount)
    : held_(afterCount == AfterCount::Hold), builder_([this, factory = std::move(factory)] {
          const CountKnown told = [this](int count) {
              std::unique_lock lock(mutex_);
              toldCount_ = count;
              changed_.notify_all();
              // Waiting releases mutex_, so callers can read the count meanwhile; with GoOn held_
              // is false and this returns at once.
              changed_.wait(lock, [this] { return !held_; });
          };
          try {
              output_ = factory(told);
          } catch (...) {
              // An exception leaving the thread's function would call std::terminate, so a failed
              // build becomes a null output.
              output_.reset();
          }
          bool promised = false;
          {
              const std::lock_guard lock(mutex_);
              promised = toldCount_.value_or(0) > 0;
          }
          // No other thread reaches the output before this one is joined.
          const bool none = promised && (output_ == nullptr || output_->deviceCount() == 0);
          std::function<void()> call;
          {
              const std::lock_guard lock(mutex_);
              built_ = true;
              noneAfterAll_ = none;
              if (none) {
                  // Taken under the lock but run after it, so that the call may lock mutex_
                  // itself. It must not reach output(), which would join the thread it runs on.
                  call = std::move(whenNoneAfterAll_);
              }
              changed_.notify_all();
          }
          if (call) {
              call();
          }
      }) {}

BackgroundBuiltMidiOutput::~BackgroundBuiltMidiOutput() {
    output();
}

MidiOutput* BackgroundBuiltMidiOutput::output() {
    finishBuilding();
    std::call_once(joined_, [this] { builder_.join(); });
    return output_.get();
}

void BackgroundBuiltMidiOutput::finishBuilding() {
    const std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

void BackgroundBuiltMidiOutput::whenNoneAfterAll(std::function<void()> call) {
    {
        const std::lock_guard lock(mutex_);
        // The builder sets built_ under this same lock, so the call is either stored before the
        // builder looks for it or decided here.
        if (!built_) {
            whenNoneAfterAll_ = std::move(call);
            return;
        }
        if (!noneAfterAll_) {
            return;
        }
    }
    if (call) {
        call();
    }
}

std::optional<int> BackgroundBuiltMidiOutput::earlyCount() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return built_ || toldCount_.has_value(); });
    // A told 3 can turn out to be 2 once built, so from then on the output itself is asked.
    return built_ ? std::nullopt : toldCount_;
}

MidiOutput* BackgroundBuiltMidiOutput::target(MidiHandle& handle) {
    MidiOutput* const out = output();
    if (openPending_) {
        openPending_ = false;
        openedLate_ = true;
        lateHandle_ = out != nullptr ? out->openDefault() : 0;
    }
    if (openedLate_ && handle == kOpenHandle) {
        handle = lateHandle_;
    }
    return out;
}

int BackgroundBuiltMidiOutput::deviceCount() {
    if (const std::optional<int> early = earlyCount()) {
        return *early;
    }
    MidiOutput* const out = output();
    return out != nullptr ? out->deviceCount() : 0;
}

MidiHandle BackgroundBuiltMidiOutput::openDefault() {
    if (openPending_) {
        return kOpenHandle;
    }
    if (const std::optional<int> early = earlyCount()) {
        openPending_ = *early != 0;
        return openPending_ ? kOpenHandle : 0;
    }
    MidiOutput* const out = output();
    const MidiHandle handle = out != nullptr ? out->openDefault() : 0;
    // The caller may still hold kOpenHandle from the early open, so that must lead to the newest
    // handle.
    if (openedLate_) {
        lateHandle_ = handle;
    }
    return handle;
}

void BackgroundBuiltMidiOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    if (MidiOutput* const out = target(handle)) {
        out->sendShortMessage(handle, message);
    }
}

void BackgroundBuiltMidiOutput::sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                                                     std::int64_t lateNanoseconds) {
    if (MidiOutput* const out = target(handle)) {
        out->sendLateShortMessage(handle, message, lateNanoseconds);
    }
}

std::int64_t BackgroundBuiltMidiOutput::sendAheadNanoseconds() {
    {
        const std::lock_guard lock(mutex_);
        if (!built_) {
            return kMostEarlyNanoseconds;
        }
    }
    MidiOutput* const out = output();
    return out != nullptr ? out->sendAheadNanoseconds() : kMostEarlyNanoseconds;
}

void BackgroundBuiltMidiOutput::setMelodyPlaying(MidiHandle handle, bool playing) {
    if (MidiOutput* const out = target(handle)) {
        out->setMelodyPlaying(handle, playing);
    }
}

void BackgroundBuiltMidiOutput::close(MidiHandle handle) {
    // target may overwrite handle, and only the caller's own value tells whether the early open
    // ends here.
    const MidiHandle given = handle;
    if (MidiOutput* const out = target(handle)) {
        out->close(handle);
    }
    // Closed, the handles are the output's own again.
    if (given == kOpenHandle) {
        openedLate_ = false;
    }
}

}  // namespace hamonera
