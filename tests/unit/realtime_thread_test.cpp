/*
 * Compares what a thread reports about its own scheduling with the policy it was actually given.
 * Each probe runs on a short-lived thread, so the test runner's own policy stays unchanged, and
 * the join makes the results written there ready to read. Where the system refuses real-time
 * scheduling, the tests skip instead of failing.
 */
#include "sound/RealtimeThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

namespace hamonera {
namespace {

// What a thread that took `policy` says of itself: whether it runs real-time, and its policy;
// nothing where the machine does not let a thread take that policy.
struct SaysOfItself {
    bool permitted = false;
    bool runsRealtime = false;
    RealtimeGrant policy = RealtimeGrant::None;
};

SaysOfItself UnderPolicy(int policy) {
    SaysOfItself says;
    std::thread([&] {
        sched_param param{};
        // Linux wants priority 0 for SCHED_OTHER and at least 1 for FIFO and RR. The reset flag is
        // masked off before comparing; otherwise SCHED_OTHER with the flag would get priority 1,
        // be refused, and pass unchecked as not permitted.
        param.sched_priority = (policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER ? 0 : 1;
        if (pthread_setschedparam(pthread_self(), policy, &param) == 0) {
            says = {true, ThisThreadRunsRealtime(), ThisThreadRealtimePolicy()};
        }
    }).join();
    return says;
}

TEST(RealtimeThread, AThreadSaysItsRealtimePolicyWithOrWithoutResetOnFork) {
    struct Case {
        const char* name;
        int policy;
        RealtimeGrant said;
    };
    const Case cases[] = {
        {"SCHED_OTHER", SCHED_OTHER, RealtimeGrant::None},
        {"SCHED_OTHER, reset on fork", SCHED_OTHER | SCHED_RESET_ON_FORK, RealtimeGrant::None},
        {"SCHED_FIFO", SCHED_FIFO, RealtimeGrant::SchedFifo},
        // How PipeWire's real-time module and MakeThisThreadRealtime raise a thread.
        {"SCHED_FIFO, reset on fork", SCHED_FIFO | SCHED_RESET_ON_FORK, RealtimeGrant::SchedFifo},
        {"SCHED_RR, reset on fork", SCHED_RR | SCHED_RESET_ON_FORK, RealtimeGrant::SchedRr},
    };
    bool anyRealtime = false;
    for (const Case& c : cases) {
        const SaysOfItself says = UnderPolicy(c.policy);
        if (!says.permitted) {
            continue;  // not permitted here
        }
        const bool realtime = c.said != RealtimeGrant::None;
        anyRealtime = anyRealtime || realtime;
        EXPECT_EQ(says.runsRealtime, realtime) << c.name;
        EXPECT_EQ(says.policy, c.said) << c.name;
    }
    // The SCHED_OTHER cases alone would let the test pass without checking a real-time policy, so
    // that outcome is reported as a skip.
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
