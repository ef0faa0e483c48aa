#include "sound/BackgroundBuiltMidiOutput.h"

namespace hamonera {

BackgroundBuiltMidiOutput::BackgroundBuiltMidiOutput(Factory factory)
    : builder_([this, factory = std::move(factory)] {
          try {
              output_ = factory();
          } catch (...) {
              output_.reset();
          }
      }) {}

BackgroundBuiltMidiOutput::~BackgroundBuiltMidiOutput() {
    output();
}

MidiOutput* BackgroundBuiltMidiOutput::output() {
    std::call_once(joined_, [this] { builder_.join(); });
    return output_.get();
}

int BackgroundBuiltMidiOutput::deviceCount() {
    MidiOutput* const out = output();
    return out != nullptr ? out->deviceCount() : 0;
}

MidiHandle BackgroundBuiltMidiOutput::openDefault() {
    MidiOutput* const out = output();
    return out != nullptr ? out->openDefault() : 0;
}

void BackgroundBuiltMidiOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    if (MidiOutput* const out = output()) {
        out->sendShortMessage(handle, message);
    }
}

void BackgroundBuiltMidiOutput::sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                                                     std::int64_t lateNanoseconds) {
    if (MidiOutput* const out = output()) {
        out->sendLateShortMessage(handle, message, lateNanoseconds);
    }
}

void BackgroundBuiltMidiOutput::close(MidiHandle handle) {
    if (MidiOutput* const out = output()) {
        out->close(handle);
    }
}

std::int64_t BackgroundBuiltMidiOutput::mostEarlyNanoseconds() {
    MidiOutput* const out = output();
    return out != nullptr ? out->mostEarlyNanoseconds() : kMostEarlyNanoseconds;
}

}  // namespace hamonera
