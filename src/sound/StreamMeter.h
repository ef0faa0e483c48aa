#pragma once

#include <string>

namespace hamonera {

// What a live synthesizer's stream tells the benchmarks about itself; nothing in the program
// reads it.
struct StreamReport {
    // How the audio thread is scheduled: "SCHED_FIFO", "RealtimeKit", "none", or "FluidSynth's"
    // for FluidSynth's own driver.
    std::string realtime;
    // "connecting", "closed", "opening", "playing", "corked" (PipeWire's: "inactive") or "gone";
    // empty without a stream.
    std::string state;
    unsigned underflows = 0;
    // How often the stream was opened.
    unsigned opens = 0;
    // The latency each message plays at, as last set.
    double latencyMs = 0;
};

// The benchmarks' view of a stream, or of the synthesizer that plays through one.
class StreamMeter {
public:
    virtual ~StreamMeter() = default;
    virtual StreamReport streamReport() const = 0;
};

}  // namespace hamonera
