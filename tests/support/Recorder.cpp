// The sound server's sink recorded, each piece placed on the monotonic clock.
#include "support/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/SoundServer.h"

namespace hamonera::test {

// Stops parec and joins the reader, since destroying a std::thread that is still joinable ends the
// program.
Recorder::~Recorder() {
    stop();
}

bool Recorder::start(const SoundServer& server, const std::string& logFile) {
    stop();
    int fds[2];
    // Close-on-exec keeps other child processes from inheriting the pipe: a stray copy of the
    // write end would keep readLoop from ever seeing its end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const std::vector<std::string> argv{"parec",          "--device=null.monitor",
                                        "--format=s16le", "--rate=48000",
                                        "--channels=1",   "--latency-msec=2"};
    const bool started = process_.start(argv, server.clientEnvironment(), logFile, fds[1]);
    // Closed here whether or not parec started, so that the read end reports end of file once
    // parec is gone.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    // A recorder that waits for the CPU loses what the sink played meanwhile (the server drops
    // what it cannot hand on), which would read as sound the program did not make.
    RaiseToRealtimeWherePermitted(process_.pid());
    {
        // The old reader was joined by stop() above and the new one starts below, so sample 0 is
        // the first sample of this run.
        std::lock_guard<std::mutex> guard(lock_);
        data_.clear();
        arrivals_.clear();
        pending_.clear();
    }
    // The read end now belongs to the reader thread, and readLoop closes it.
    reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
    return true;
}

void Recorder::readLoop(int fd) {
    RaiseToRealtimeWherePermitted(0);
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // Taken before the lock, so that waiting for a caller who holds it does not count as
        // arrival time.
        const std::int64_t now = NowNanoseconds();
        std::lock_guard<std::mutex> guard(lock_);
        pending_.append(buffer.data(), static_cast<std::size_t>(n));
        // A read may end in the middle of a sample: 4095 bytes give 2047 samples, and the odd byte
        // stays in pending_ to begin the next piece.
        const std::size_t whole = pending_.size() / 2;
        for (std::size_t i = 0; i < whole; ++i) {
            std::int16_t v;
            std::memcpy(&v, pending_.data() + 2 * i, 2);
            data_.push_back(v);
        }
        pending_.erase(0, 2 * whole);
        // The count includes this piece, so the time is paired with the piece's end, not its
        // start.
        arrivals_.push_back({now, data_.size()});
    }
    close(fd);
}

// Needs 4800 samples in all and a piece less than 50 ms old; gives up early when parec has ended.
bool Recorder::waitUntilFlowing(std::chrono::milliseconds timeout) {
    const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
    // A tenth of a second of sound, the last of it fresh.
    while (NowNanoseconds() < until) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (data_.size() >= static_cast<std::size_t>(kRate / 10) && !arrivals_.empty() &&
                NowNanoseconds() - arrivals_.back().nanoseconds < 50'000'000) {
                return true;
            }
        }
        if (!process_.running()) {
            return false;
        }
        SleepMs(10);
    }
    return false;
}

// parec has to end first: its end closes the pipe, which lets readLoop leave its loop, and joining
// before that would block. The recording stays readable until the next start().
void Recorder::stop() {
    process_.stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

std::vector<float> Recorder::samples() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<float> x(data_.size());
    // Maps -32768 to -1.0 and 32767 to just under 1.0.
    std::transform(data_.begin(), data_.end(), x.begin(),
                   [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
    return x;
}

std::optional<Recorder::Line> Recorder::fitLine(double around) const {
    std::vector<std::pair<double, double>> points;  // (sample, ns) of the soonest piece per bin
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A quarter second is 12000 samples.
        const auto bin = static_cast<std::size_t>(kRate / 4);
        for (const Arrival& a : arrivals_) {
            const double s = static_cast<double>(a.samplesSoFar);
            const double t = static_cast<double>(a.nanoseconds);
            const std::size_t b = a.samplesSoFar / bin;
            if (b >= points.size()) {
                // Infinity lets the first arrival in a bin win the comparison below, and marks
                // bins that no piece ended in, which are erased after the loop.
                points.resize(b + 1, {0.0, std::numeric_limits<double>::infinity()});
            }
            auto& [ps, pt] = points[b];
            // Compares delays, not times: sample 48000 at 1.010 s is 10 ms behind its length,
            // sample 50400 at 1.052 s only 2 ms, so the second is kept for bin 4.
            if (t - s / kRate * 1e9 < pt - ps / kRate * 1e9) {
                ps = s;
                pt = t;
            }
        }
    }
    std::erase_if(points, [](const auto& p) { return !std::isfinite(p.second); });
    if (around >= 0) {
        std::vector<std::pair<double, double>> near;
        for (const auto& p : points) {
            if (std::fabs(p.first - around) <= kLocalSeconds * kRate) {
                near.push_back(p);
            }
        }
        // With fewer than three bins near `around`, as for an index far past the end, the points
        // of all bins are used.
        if (near.size() >= 3) {
            points = std::move(near);
        }
    }
    if (points.empty()) {
        return std::nullopt;
    }
    // One or two points would let the jitter of a single piece set the slope, so the nominal
    // 20833.3 ns per sample is taken through the first point.
    if (points.size() < 3) {
        const auto& [s, t] = points.front();
        return Line{t - s / kRate * 1e9, 1e9 / kRate};
    }
    // Least squares about the means: the slope is sst / sss, and the line passes through (ms, mt),
    // which gives the time at sample 0.
    double ms = 0, mt = 0;
    for (const auto& [s, t] : points) {
        ms += s;
        mt += t;
    }
    ms /= static_cast<double>(points.size());
    mt /= static_cast<double>(points.size());
    double sst = 0, sss = 0;
    for (const auto& [s, t] : points) {
        sst += (s - ms) * (t - mt);
        sss += (s - ms) * (s - ms);
    }
    const double perSample = sss > 0 ? sst / sss : 1e9 / kRate;
    return Line{mt - perSample * ms, perSample};
}

// An index outside the recording is extrapolated along the line, not refused.
std::optional<std::int64_t> Recorder::timeOfSample(double index) const {
    const std::optional<Line> line = fitLine(index);
    if (!line) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(line->at0 + index * line->perSample);
}

std::optional<double> Recorder::sampleAt(std::int64_t nanoseconds) const {
    const std::optional<Line> all = fitLine();
    if (!all) {
        return std::nullopt;
    }
    // The local fit needs a sample index, which is what is being sought, so the line through all
    // bins gives a rough one first. It is held at 0 or above because a negative value would select
    // all bins again.
    const double rough = (static_cast<double>(nanoseconds) - all->at0) / all->perSample;
    const std::optional<Line> line = fitLine(std::max(0.0, rough));
    return (static_cast<double>(nanoseconds) - line->at0) / line->perSample;
}

bool Recorder::waitUntilHeld(std::int64_t nanoseconds, std::chrono::milliseconds timeout) const {
    const std::int64_t until =
        NowNanoseconds() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    for (;;) {
        // Worked out anew each round, as new pieces can shift the line. sampleAt() takes lock_
        // itself, so it must be called before the guard below.
        const std::optional<double> index = sampleAt(nanoseconds);
        if (index) {
            std::lock_guard<std::mutex> guard(lock_);
            // Sample 4800 is held only once there are 4801 samples, hence the strict comparison.
            if (static_cast<double>(data_.size()) > *index) {
                return true;
            }
        }
        // Checked after looking, so even a timeout of zero looks once.
        if (NowNanoseconds() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Until three bins have a piece, fitLine() uses the nominal slope and this gives 48000 whatever
// the sink does.
std::optional<double> Recorder::measuredRate() const {
    const std::optional<Line> line = fitLine();
    if (!line) {
        return std::nullopt;
    }
    return 1e9 / line->perSample;
}

}  // namespace hamonera::test
