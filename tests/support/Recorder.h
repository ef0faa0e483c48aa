#pragma once

// The sound server's sink recorded, each piece placed on the monotonic clock.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Processes.h"

namespace hamonera::test {

class SoundServer;

// The sink's monitor recorded with parec at 48 kHz, mono, 16 bit. Each piece read from parec is
// noted with the time it came in, which places the recording on the monotonic clock.
class Recorder {
public:
    static constexpr double kRate = 48000.0;

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool start(const SoundServer& server, const std::string& logFile);
    // Waits until sound data has come in for a while, so that the monitor delivers.
    bool waitUntilFlowing(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    void stop();

    std::vector<float> samples() const;
    // The monotonic time at which the sink played sample `index`. No piece of sound comes in
    // before it was played, and some come in very soon after: in every quarter second the piece
    // that came soonest (its arrival time less its samples' length) is taken, and a straight
    // line fitted through those gives the time of any sample, so that the sink's clock may run
    // a little fast or slow against the system's (fitted through the pieces of the 1.5 s on
    // either side). Late by about the shortest time parec takes to pass a piece on (well under a
    // millisecond).
    std::optional<std::int64_t> timeOfSample(double index) const;
    // The sample played at a monotonic time (the inverse of timeOfSample).
    std::optional<double> sampleAt(std::int64_t nanoseconds) const;
    // Waits until the recording holds the sample the sink played at the monotonic time
    // `nanoseconds`: on a loaded machine parec may pass its pieces on well after they were
    // played. False when it does not within `timeout`.
    bool waitUntilHeld(std::int64_t nanoseconds,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;
    // The sink's sample rate as the system's clock measures it.
    std::optional<double> measuredRate() const;

private:
    struct Arrival {
        std::int64_t nanoseconds;
        std::size_t samplesSoFar;
    };
    struct Line {
        double at0;        // ns at sample 0
        double perSample;  // ns per sample
    };
    void readLoop(int fd);
    // Through the soonest pieces of the bins within kLocalSeconds of `around` (a sample index),
    // or of all bins when it is negative. Local, because the sink's latency changes when a
    // stream with a shorter one joins or leaves: pieces then come in a little sooner or later
    // after they were played, and a line through all of them would tilt.
    std::optional<Line> fitLine(double around = -1) const;
    static constexpr double kLocalSeconds = 1.5;

    ChildProcess process_;
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<std::int16_t> data_;
    std::vector<Arrival> arrivals_;
    std::string pending_;
};

}  // namespace hamonera::test
