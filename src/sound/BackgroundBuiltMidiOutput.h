#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sound/MidiOutput.h"

namespace hamonera {

// A MIDI output that is built on a thread of its own, so that starting a synthesizer (its driver,
// its sound server connection) runs beside the window's construction instead of before it. Every
// call first waits until the output is built, so the calls see exactly what the built output
// would have given them, in the same order.
//
// A factory that throws or gives nothing leaves an output that counts 0 and ignores everything.
class BackgroundBuiltMidiOutput final : public MidiOutput {
public:
    using Factory = std::function<std::unique_ptr<MidiOutput>()>;

    explicit BackgroundBuiltMidiOutput(Factory factory);
    ~BackgroundBuiltMidiOutput() override;

    BackgroundBuiltMidiOutput(const BackgroundBuiltMidiOutput&) = delete;
    BackgroundBuiltMidiOutput& operator=(const BackgroundBuiltMidiOutput&) = delete;

    // The built output (null if there is none), after waiting for it.
    MidiOutput* output();

    int deviceCount() override;
    MidiHandle openDefault() override;
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    void sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                              std::int64_t lateNanoseconds) override;
    void close(MidiHandle handle) override;
    std::int64_t mostEarlyNanoseconds() override;

private:
    std::unique_ptr<MidiOutput> output_;
    std::thread builder_;
    std::once_flag joined_;
};

}  // namespace hamonera
