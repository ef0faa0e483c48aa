// When each message sent to the synthesizer plays, on its count of rendered frames: messages and
// a stream's reports go in as plain numbers, and the frame each message plays at comes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "sound/MessageScheduler.h"

namespace hamonera {
namespace {

constexpr double kRate = 48000.0;  // 48 frames a millisecond
constexpr int kBlock = 64;
constexpr double kLatencyFrames = 480;  // 10 ms
constexpr int kPeriod = 240;            // frames a render: 5 ms
// The stream's start on the monotonic clock: every time in the cases counts from it.
constexpr std::int64_t kStart = 1'000'000'000'000;

std::int64_t Nanoseconds(double ms) {
    return static_cast<std::int64_t>(std::llround(ms * 1e6));
}

struct Sent {
    double sentMs;  // when it is sent
    double lateMs;  // how late it says it is
    // Where it plays. On the stream's line a message stamped at t ms plays at frame
    // 48 t - 240 + 480 (the frame heard then, plus the latency), on the nearest block start.
    std::int64_t frame;
    bool stale = false;
};

// The stream asks for kPeriod frames whenever the frame it hears is one period short of what
// was rendered: render k, of frames 240 k on, at 5 k ms by its sound card's clock.
struct Case {
    const char* name;
    std::vector<Sent> sent;
    double ppm = 0;  // the sound card's clock runs this much fast (or slow, below 0)
    // From this moment on every ask comes shiftMs later: the server fell behind for good.
    double shiftFromMs = std::numeric_limits<double>::infinity();
    double shiftMs = 0;
    int lateRender = -1;  // this one render is asked for lateRenderMs late
    double lateRenderMs = 0;
    std::size_t perBlock = 64;  // the most messages taken at one block start
};

const Case kCases[] = {
    // 100 ms: 4800 - 240 + 480 = 5040, block 5056; 300 ms: 14640, block 14656.
    {"OnTime", {{100, 0, 5056}, {300, 0, 14656}}},
    // Sent 3 ms late, saying so: in place. 6 ms late, saying so: its block (200 ms, 9840, block
    // 9856) was rendered by then, so on the first block start of the next render (10080 on),
    // 10112. 6 ms late without saying so: 6 ms (288 frames) later, 14928, block 14912.
    {"ALateWindowThread", {{103, 3, 5056}, {206, 6, 10112}, {306, 0, 14912}}},
    // A wait due to end at 200 ms: what follows it is stamped with that end, from a thread
    // that woke up late, or early by up to the 40 ms a message may be sent ahead (9840, block
    // 9856). One sent at 155.7 ms that claims to be 44 ms early is taken as 40 ms early, the
    // most there is: stamped 195.7 ms, 9633.6, block 9664.
    {"WhatFollowsAWaitIsStampedWithItsDueEnd",
     {{155.7, -44, 9664},
      {160, -40, 9856},
      {195.7, -4.3, 9856},
      {199.5, -0.5, 9856},
      {203, 3, 9856},
      {203.1, 3.1, 9856}}},
    // The first message's place is already past when the stream starts: it plays at once, and
    // what follows is delayed by as much, so that the first interval keeps its 200 ms (9600
    // frames). 15 ms before the start: -480, delayed 480 frames; 25 ms: -960, delayed 960.
    {"AStreamThatStartsLateKeepsTheFirstInterval", {{-15, 0, 0}, {185, 0, 9600}}},
    {"AStreamThatStartsTwentyMsLate", {{-25, 0, 0}, {175, 0, 9600}}},
    {"AStreamThatStartsFortyMsLate", {{-40, 0, 0}, {160, 0, 9600}}},
    // 70 ms before: -3120, 65 ms past its place, more than the 50 ms a delay may be. The next
    // message keeps its own place: 130 ms, 6480, block 6464.
    {"AStreamThatStartsFarTooLate", {{-70, 0, 0}, {130, 0, 6464}}},
    // One report 3 ms late is no measure of the line: 152.3 ms plays at 7550.4, block 7552,
    // not 144 frames earlier.
    {.name = "ALateReportDoesNotMoveTheLine",
     .sent = {{152.3, 0, 7552}},
     .lateRender = 30,
     .lateRenderMs = 3},
    // From 200 ms on every frame is heard 20 ms later: half a second on, the line is the new
    // one. 150 ms: 7440, block 7424; 900 ms is 880 ms on the new line: 42480, block 42496.
    {.name = "AReportThatJumpsForGood",
     .sent = {{150, 0, 7424}, {900, 0, 42496}},
     .shiftFromMs = 200,
     .shiftMs = 20},
    // The card's clock 500 ppm fast: 10001 ms is 480528 on its line, block 480512, where the
    // system's clock would say 480320. 500 ppm slow: 480048 (and at most half a second's drift,
    // 12 frames, less), block 480064.
    {.name = "TheCardsClockFiveHundredPpmFast", .sent = {{10001, 0, 480512}}, .ppm = 500},
    {.name = "TheCardsClockFiveHundredPpmSlow", .sent = {{10001, 0, 480064}}, .ppm = -500},
    // The audio thread stalls for a second from 100 ms: a message sent meanwhile plays at the
    // first block rendered after it (4800), stale; one sent after it by the line it has then
    // (1150 ms is 150 ms on it: 7440, block 7424).
    {.name = "AStalledAudioThread",
     .sent = {{150, 0, 4800, true}, {1150, 0, 7424}},
     .shiftFromMs = 100,
     .shiftMs = 1000},
    // A flood: two a block, the rest at the next block starts.
    {.name = "AtMostSoManyABlock",
     .sent = {{100, 0, 5056}, {100, 0, 5056}, {100, 0, 5120}, {100, 0, 5120}, {100, 0, 5184}},
     .perBlock = 2},
};

class MessageSchedulerTest : public testing::TestWithParam<Case> {};

TEST_P(MessageSchedulerTest, EachMessagePlaysAtItsFrame) {
    const Case& c = GetParam();
    MessageScheduler scheduler(kRate, kBlock);
    scheduler.restart(0, kLatencyFrames, 0, false);
    struct Played {
        std::int64_t frame = -1;
        bool stale = false;
        int times = 0;
    };
    std::vector<Played> played(c.sent.size());
    std::array<MessageScheduler::Due, 64> due{};
    const std::span<MessageScheduler::Due> taken = std::span(due).first(c.perBlock);

    std::size_t next = 0;
    std::int64_t rendered = 0;
    const double lastMs = c.sent.back().sentMs + std::max(c.shiftMs, 0.0) + 100;
    for (int k = 0;; ++k) {
        const double steadyMs = 5.0 * k / (1.0 + c.ppm * 1e-6);
        const double askMs = steadyMs + (steadyMs >= c.shiftFromMs ? c.shiftMs : 0.0) +
                             (k == c.lateRender ? c.lateRenderMs : 0.0);
        if (askMs > lastMs) {
            break;
        }
        const std::int64_t askedAt = kStart + Nanoseconds(askMs);
        while (next < c.sent.size() && kStart + Nanoseconds(c.sent[next].sentMs) <= askedAt) {
            const Sent& s = c.sent[next];
            ASSERT_TRUE(scheduler.push(kStart + Nanoseconds(s.sentMs), Nanoseconds(s.lateMs),
                                       static_cast<std::uint32_t>(next)));
            ++next;
        }
        // It hears the frame one period before this render's first.
        scheduler.report(askedAt, kPeriod, rendered);
        // As the synthesizer renders: up to the next frame a message plays at, then those.
        const std::int64_t end = rendered + kPeriod;
        while (rendered < end) {
            for (const MessageScheduler::Due& d : taken.first(scheduler.takeDue(rendered, taken))) {
                Played& p = played[d.message];
                p = {rendered, d.stale, p.times + 1};
            }
            rendered = std::min(scheduler.nextDueFrame(rendered), end);
        }
    }

    EXPECT_TRUE(scheduler.empty());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sent at " << c.sent[i].sentMs << " ms");
        EXPECT_EQ(played[i].times, 1);
        EXPECT_EQ(played[i].frame, c.sent[i].frame);
        EXPECT_EQ(played[i].stale, c.sent[i].stale);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageSchedulerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A frame inside a block takes nothing, and nothing queued is due at no frame.
TEST(MessageScheduler, MessagesPlayOnlyAtBlockStarts) {
    MessageScheduler scheduler(kRate, kBlock);
    EXPECT_EQ(scheduler.nextDueFrame(100), std::numeric_limits<std::int64_t>::max());
    // Before the stream's clock is known, a message plays at the next block start.
    ASSERT_TRUE(scheduler.push(kStart, 0, 7));
    std::array<MessageScheduler::Due, 4> due{};
    EXPECT_EQ(scheduler.nextDueFrame(100), 128);
    EXPECT_EQ(scheduler.takeDue(100, due), 0u);
    ASSERT_EQ(scheduler.takeDue(128, due), 1u);
    EXPECT_EQ(due[0].message, 7u);
    EXPECT_FALSE(due[0].stale);
}

// Before the stream's clock is known (just restarted, still warming up), a message that is due
// plays at the next block start, and one sent ahead of its moment waits for it by the renders'
// own times rather than playing early: 29 ms ahead is 1392 frames after the render that took it,
// at the nearest block start, 1408; one sent after it follows it.
TEST(MessageScheduler, BeforeTheClockIsKnownAMessageSentAheadWaitsForItsMoment) {
    MessageScheduler scheduler(kRate, kBlock);
    scheduler.restart(0, kLatencyFrames, 1'000'000, false);
    std::array<MessageScheduler::Due, 4> due{};
    ASSERT_TRUE(scheduler.push(kStart, 0, 1));
    scheduler.report(kStart, kPeriod, 0);
    ASSERT_EQ(scheduler.takeDue(0, due), 1u);
    EXPECT_EQ(due[0].message, 1u);

    ASSERT_TRUE(scheduler.push(kStart, -Nanoseconds(29), 2));
    ASSERT_TRUE(scheduler.push(kStart + Nanoseconds(1), 0, 3));
    EXPECT_EQ(scheduler.nextDueFrame(0), 1408);
    for (std::int64_t frame = 64; frame < 1408; frame += kBlock) {
        EXPECT_EQ(scheduler.takeDue(frame, due), 0u) << "at frame " << frame;
    }
    ASSERT_EQ(scheduler.takeDue(1408, due), 2u);
    EXPECT_EQ(due[0].message, 2u);
    EXPECT_EQ(due[1].message, 3u);
}

// A PipeWire stream: each cycle of 256 frames is reported with the cycle's own start, at which
// the cycle's first frame is taken as heard, and a message plays one cycle after it is sent. A
// message sent at any moment of a cycle, from its very start to just before the next, plays on
// the block start nearest its own frame, which always lies in the next cycle (or at its end):
// never in frames already rendered, so no later than its place, and one cycle is latency
// enough.
TEST(MessageScheduler, OneCycleOfLatencyPlaysEachMessageInThePlaceOfItsFrame) {
    constexpr int kCycle = 256;
    constexpr double kCycleMs = kCycle / 48.0;  // 5.33 ms
    const double offsetsMs[] = {0.0, 0.01, 0.66, 0.67, 1.0, 2.67, 4.66, 4.67, 5.0, 5.33};
    for (const double offsetMs : offsetsMs) {
        SCOPED_TRACE(testing::Message() << "sent " << offsetMs << " ms into the third cycle");
        MessageScheduler scheduler(kRate, kBlock);
        scheduler.restart(0, kCycle, 0, false);
        std::array<MessageScheduler::Due, 4> due{};
        const std::int64_t sent = kStart + Nanoseconds(2 * kCycleMs + offsetMs);
        const double frame = 2 * kCycle + offsetMs * 48.0 + kCycle;
        const std::int64_t nearest =
            static_cast<std::int64_t>(std::floor(frame / kBlock + 0.5)) * kBlock;
        std::int64_t played = -1;
        std::int64_t rendered = 0;
        for (int k = 0; k < 6; ++k) {
            const std::int64_t cycleStart = kStart + Nanoseconds(k * kCycleMs);
            if (k == 3) {
                // Sent during the third cycle (0-based 2), after it was rendered.
                ASSERT_TRUE(scheduler.push(sent, 0, 1));
            }
            scheduler.report(cycleStart, 0, rendered);
            for (std::int64_t block = rendered; block < rendered + kCycle; block += kBlock) {
                if (scheduler.takeDue(block, due) > 0) {
                    played = block;
                }
            }
            rendered += kCycle;
        }
        EXPECT_EQ(played, nearest);
        EXPECT_GE(played, 3 * kCycle);
        EXPECT_LE(played, 4 * kCycle);
    }
}

}  // namespace
}  // namespace hamonera
