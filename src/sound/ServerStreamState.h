#pragma once

#include "sound/RealtimeThread.h"
#include "sound/StreamMeter.h"

namespace hamonera {

// Where a sound server's stream is. The stream's server thread sets it; any thread reads it.
enum class ServerStreamState {
    Connecting,  // no answer from the server yet
    Closed,      // connected, no stream open
    Opening,     // a stream asked for, not yet ready
    Playing,
    Idle,  // open but not played after a silence: corked on PulseAudio, inactive on PipeWire
    Gone,  // the server went away; the stream connects again by itself
};

// Whether a message handed over now will be played: the server answered and has not gone away.
bool ServerStreamUsable(ServerStreamState state);
// Whether the stream's thread must be woken for a message: nothing is playing that would pick
// it up.
bool ServerStreamAsleep(ServerStreamState state);
// Whether a stream is open (being made, playing, or idle).
bool ServerStreamOpen(ServerStreamState state);

// What a stream tells the benchmarks; `idleName` is its server's word for Idle.
StreamReport ServerStreamReport(ServerStreamState state, const char* idleName,
                                RealtimeGrant realtime, unsigned opens, double latencyMs);

}  // namespace hamonera
