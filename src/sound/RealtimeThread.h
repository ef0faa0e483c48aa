#pragma once

namespace hamonera {

// How the calling thread got real-time scheduling, if it did.
enum class RealtimeGrant {
    None,       // it runs with ordinary priority
    SchedFifo,  // SCHED_FIFO: set directly (the process may: CAP_SYS_NICE or an RLIMIT_RTPRIO
                // above 0), or by a sound server's library
    RtKit,      // granted by the desktop's RealtimeKit over the system bus
    SchedRr,    // SCHED_RR, set by a sound server's library
};

// Asks for SCHED_FIFO at a low real-time priority for the calling thread, the audio thread: first
// directly, which costs nothing where it is allowed, else from RealtimeKit where a system bus
// runs (it waits at most a quarter of a second for its answer). Children forked later do not
// inherit it. Never fails the caller: without either it keeps running as it was.
RealtimeGrant MakeThisThreadRealtime();

// Whether the calling thread runs with a real-time policy (SCHED_FIFO or SCHED_RR), however it
// got it: a sound server's library may raise the threads it makes, and marks them to reset on
// fork as this does.
bool ThisThreadRunsRealtime();
// The same, with the policy: SchedFifo or SchedRr, else None.
RealtimeGrant ThisThreadRealtimePolicy();

const char* RealtimeGrantName(RealtimeGrant grant);

}  // namespace hamonera
