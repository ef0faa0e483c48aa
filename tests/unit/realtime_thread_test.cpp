#include "sound/RealtimeThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

namespace hamonera {
namespace {

// Whether a thread that took `policy` says it runs real-time: 1 or 0, or -1 where the machine
// does not let a thread take that policy.
int RunsRealtimeUnder(int policy) {
    int result = -1;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = (policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER ? 0 : 1;
        if (pthread_setschedparam(pthread_self(), policy, &param) == 0) {
            result = ThisThreadRunsRealtime() ? 1 : 0;
        }
    }).join();
    return result;
}

TEST(RealtimeThread, AThreadRunsRealtimeUnderARealtimePolicyWithOrWithoutResetOnFork) {
    struct Case {
        const char* name;
        int policy;
        bool realtime;
    };
    const Case cases[] = {
        {"SCHED_OTHER", SCHED_OTHER, false},
        {"SCHED_OTHER, reset on fork", SCHED_OTHER | SCHED_RESET_ON_FORK, false},
        {"SCHED_FIFO", SCHED_FIFO, true},
        // How PipeWire's real-time module and MakeThisThreadRealtime raise a thread.
        {"SCHED_FIFO, reset on fork", SCHED_FIFO | SCHED_RESET_ON_FORK, true},
        {"SCHED_RR, reset on fork", SCHED_RR | SCHED_RESET_ON_FORK, true},
    };
    bool anyRealtime = false;
    for (const Case& c : cases) {
        const int runs = RunsRealtimeUnder(c.policy);
        if (runs < 0) {
            continue;  // not permitted here
        }
        anyRealtime = anyRealtime || c.realtime;
        EXPECT_EQ(runs == 1, c.realtime) << c.name;
    }
    if (!anyRealtime) {
        GTEST_SKIP() << "this machine lets no thread take a real-time policy";
    }
}

TEST(RealtimeThread, AThreadMadeRealtimeDirectlySaysItRunsRealtime) {
    RealtimeGrant grant = RealtimeGrant::None;
    bool runs = false;
    std::thread([&] {
        grant = MakeThisThreadRealtime();
        runs = ThisThreadRunsRealtime();
    }).join();
    if (grant != RealtimeGrant::SchedFifo) {
        GTEST_SKIP() << "this machine does not let a thread set SCHED_FIFO itself";
    }
    EXPECT_TRUE(runs);
}

}  // namespace
}  // namespace hamonera
