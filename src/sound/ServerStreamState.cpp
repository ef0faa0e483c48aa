/*
 * Sorts a stream's state by three yes-or-no questions and turns it into a benchmark report,
 * working only on the values passed in and keeping no state of its own.
 */
#include "sound/ServerStreamState.h"

namespace hamonera {

// Tests by exclusion, so Closed and Idle count as usable although nothing plays in them; a state
// added to the enum would count too unless excluded here.
bool ServerStreamUsable(ServerStreamState state) {
    return state != ServerStreamState::Connecting && state != ServerStreamState::Gone;
}

// False does not mean that something plays: Connecting, Opening and Gone give false as well.
bool ServerStreamAsleep(ServerStreamState state) {
    return state == ServerStreamState::Idle || state == ServerStreamState::Closed;
}

bool ServerStreamOpen(ServerStreamState state) {
    return state == ServerStreamState::Playing || state == ServerStreamState::Idle ||
           state == ServerStreamState::Opening;
}

StreamReport ServerStreamReport(ServerStreamState state, const char* idleName,
                                RealtimeGrant realtime, unsigned opens, double latencyMs) {
    StreamReport report;
    report.realtime = RealtimeGrantName(realtime);
    // Without a default case, a state that has no case here would leave report.state as
    // StreamReport initialises it.
    switch (state) {
        case ServerStreamState::Connecting:
            report.state = "connecting";
            break;
        case ServerStreamState::Closed:
            report.state = "closed";
            break;
        case ServerStreamState::Opening:
            report.state = "opening";
            break;
        case ServerStreamState::Playing:
            report.state = "playing";
            break;
        case ServerStreamState::Idle:
            report.state = idleName;
            break;
        case ServerStreamState::Gone:
            report.state = "gone";
            break;
    }
    report.opens = opens;
    report.latencyMs = latencyMs;
    return report;
}

}  // namespace hamonera
