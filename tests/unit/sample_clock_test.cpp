// The synthesizer's sample clock: where a message sent at a moment of the monotonic clock plays
// on the count of rendered frames, from the stream's reports of the frame it hears.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "sound/SampleClock.h"

namespace hamonera {
namespace {

constexpr double kRate = 48000.0;
constexpr std::int64_t kMs = 1'000'000;

double FramesIn(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) * kRate * 1e-9;
}

TEST(SampleClock, UnknownUntilAReportIsTaken) {
    SampleClock clock(kRate);
    EXPECT_FALSE(clock.known());
    clock.restart(0, 480, 0);
    EXPECT_FALSE(clock.known());
    clock.observe(1000 * kMs, 0.0, 0);
    EXPECT_TRUE(clock.known());
    clock.restart(100, 480, 0);
    EXPECT_FALSE(clock.known()) << "a restart forgets every report";
}

TEST(SampleClock, AMessagePlaysItsLatencyAfterItWasSentOnTheStreamsLine) {
    SampleClock clock(kRate);
    clock.restart(0, 480, 0);
    // At t = 2 s the stream hears frame 1000.
    const std::int64_t t = 2000 * kMs;
    clock.observe(t, 1000.0, 1500);
    EXPECT_NEAR(clock.playFrame(t), 1000.0 + 480.0, 1e-6);
    EXPECT_NEAR(clock.playFrame(t + 10 * kMs), 1000.0 + 480.0 + 480.0, 1e-6);
    EXPECT_EQ(clock.timeOfFrame(1000.0), t);
}

TEST(SampleClock, LateReportsDoNotMoveTheLine) {
    SampleClock clock(kRate);
    clock.restart(0, 0, 0);
    const std::int64_t t0 = 5000 * kMs;
    // Frames follow the clock exactly; some reports come late (their time is later than the
    // frame says), which looks like a smaller offset.
    for (int i = 0; i < 100; ++i) {
        const std::int64_t t = t0 + i * 5 * kMs;
        const std::int64_t late = (i % 7 == 3) ? 3 * kMs : 0;
        clock.observe(t + late, FramesIn(t - t0), 0);
    }
    const std::int64_t t = t0 + 600 * kMs;
    EXPECT_NEAR(clock.playFrame(t), FramesIn(t - t0), 1e-6);
}

TEST(SampleClock, FollowsACardWhoseClockRunsFast) {
    SampleClock clock(kRate);
    clock.restart(0, 0, 0);
    const std::int64_t t0 = 1000 * kMs;
    constexpr double kFast = 1.001;  // 1000 parts per million
    for (int i = 0; i <= 2000; ++i) {
        const std::int64_t t = t0 + i * 5 * kMs;
        clock.observe(t, FramesIn(t - t0) * kFast, 0);
    }
    // Ten seconds in, the line is the card's: where the card is now, not 10 ms behind it.
    const std::int64_t now = t0 + 10'000 * kMs;
    EXPECT_NEAR(clock.playFrame(now), FramesIn(now - t0) * kFast, 1.0);
}

TEST(SampleClock, FollowsACardWhoseClockRunsSlowWithinAHalfSecondsDrift) {
    SampleClock clock(kRate);
    clock.restart(0, 0, 0);
    const std::int64_t t0 = 1000 * kMs;
    constexpr double kSlow = 0.999;
    for (int i = 0; i <= 2000; ++i) {
        const std::int64_t t = t0 + i * 5 * kMs;
        clock.observe(t, FramesIn(t - t0) * kSlow, 0);
    }
    const std::int64_t now = t0 + 10'000 * kMs;
    // The largest offset of the last half second is half a second's drift old: 24 frames.
    const double drift = FramesIn(SampleClock::kWindowNanoseconds) * (1.0 - kSlow);
    EXPECT_NEAR(clock.playFrame(now), FramesIn(now - t0) * kSlow, drift + 1.0);
}

TEST(SampleClock, AServerThatFellBehindForGoodIsFollowedAfterHalfASecond) {
    SampleClock clock(kRate);
    clock.restart(0, 0, 0);
    const std::int64_t t0 = 1000 * kMs;
    std::int64_t t = t0;
    for (; t < t0 + 1000 * kMs; t += 5 * kMs) {
        clock.observe(t, FramesIn(t - t0), 0);
    }
    // From now on every frame is heard 20 ms later.
    const double behind = FramesIn(20 * kMs);
    for (; t < t0 + 1600 * kMs; t += 5 * kMs) {
        clock.observe(t, FramesIn(t - t0) - behind, 0);
    }
    EXPECT_NEAR(clock.playFrame(t), FramesIn(t - t0) - behind, 1e-6);
}

TEST(SampleClock, ReportsDuringTheWarmUpAreNotTaken) {
    SampleClock clock(kRate);
    clock.restart(1000, 512, 9600);
    clock.observe(100 * kMs, 1000.0 + 4000.0, 1000 + 4000);
    EXPECT_FALSE(clock.known()) << "only 4000 of the 9600 warm-up frames were rendered";
    clock.observe(300 * kMs, 1000.0 + 9600.0, 1000 + 9600);
    EXPECT_TRUE(clock.known());
    EXPECT_NEAR(clock.playFrame(300 * kMs), 1000.0 + 9600.0 + 512.0, 1e-6);
}

// A delay moves every later message by as much until the next restart; one beyond the bound, or
// a negative one, is not taken.
TEST(SampleClock, ADelayWithinItsBoundMovesEveryMessageUntilTheNextRestart) {
    const double most = FramesIn(SampleClock::kMostDelayNanoseconds);
    const struct {
        const char* name;
        double delay;
        double moved;
    } cases[] = {
        {"none", 0.0, 0.0},
        {"a few milliseconds", 200.0, 200.0},
        {"the bound itself", most, most},
        {"past the bound", most + 1.0, 0.0},
        {"negative", -100.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleClock clock(kRate);
        clock.restart(0, 480, 0);
        const std::int64_t t = 2000 * kMs;
        clock.observe(t, 1000.0, 1500);
        clock.delay(c.delay);
        EXPECT_NEAR(clock.playFrame(t), 1000.0 + 480.0 + c.moved, 1e-6);
        EXPECT_NEAR(clock.playFrame(t + 200 * kMs), 1000.0 + 480.0 + FramesIn(200 * kMs) + c.moved,
                    1e-6);
        clock.restart(2000, 480, 0);
        clock.observe(t + 300 * kMs, 1000.0 + FramesIn(300 * kMs), 3000);
        EXPECT_NEAR(clock.playFrame(t + 300 * kMs), 1000.0 + FramesIn(300 * kMs) + 480.0, 1e-6)
            << "a restart returns to the fixed latency";
    }
}

}  // namespace
}  // namespace hamonera
