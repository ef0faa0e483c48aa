/*
 * Builds the real output on a second thread; each forwarding call first waits for that thread,
 * then passes through, or acts as an output with no devices when the build gave none.
 */
#include "sound/StartingMidiOutput.h"

namespace hamonera {

StartingMidiOutput::StartingMidiOutput(Factory factory)
    : builder_([this, factory = std::move(factory)] {
          try {
              output_ = factory();
          } catch (...) {
              // An exception leaving a thread's function would end the program, so a failed build
              // becomes a null output.
              output_.reset();
          }
      }) {}

StartingMidiOutput::~StartingMidiOutput() {
    output();
}

MidiOutput* StartingMidiOutput::output() {
    // A thread can be joined only once; callers arriving together wait here until output_ is
    // settled.
    std::call_once(joined_, [this] { builder_.join(); });
    return output_.get();
}

int StartingMidiOutput::deviceCount() {
    MidiOutput* const out = output();
    return out != nullptr ? out->deviceCount() : 0;
}

MidiHandle StartingMidiOutput::openDefault() {
    MidiOutput* const out = output();
    return out != nullptr ? out->openDefault() : 0;
}

void StartingMidiOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    if (MidiOutput* const out = output()) {
        out->sendShortMessage(handle, message);
    }
}

void StartingMidiOutput::close(MidiHandle handle) {
    if (MidiOutput* const out = output()) {
        out->close(handle);
    }
}

}  // namespace hamonera
