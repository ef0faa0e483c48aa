#pragma once

#include <cstdint>

namespace hamonera {

// One render asked for by an audio stream.
struct RenderTiming {
    // When the stream asked, on the monotonic clock.
    std::int64_t nowNanoseconds = 0;
    // How many frames before the first frame of this render the stream hears at that moment
    // (the server's buffer ahead of its play position and its sink's latency). A stream that
    // cannot say gives 0 and counts its whole buffer into its latency instead.
    double framesAhead = 0;
};

// What an audio stream plays: the synthesizer. Called on the stream's own thread, one call at a
// time, never on the thread that sends messages.
class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;

    // The stream's clock starts anew (a new stream, or one that was corked plays again): from
    // the next render on, a message plays latencyFrames after it was sent, by reports taken
    // once warmUpFrames more frames were rendered; `exact` when each report is the server's
    // own account of its play position (see SampleClock).
    virtual void clockRestarted(double latencyFrames, std::int64_t warmUpFrames, bool exact) = 0;

    // Renders the next frames into left and right, `stride` floats apart (2 for one interleaved
    // buffer). Gives true when it is silent and will stay so until the next message: nothing
    // sounds, nothing is queued, and what it rendered lately was below hearing.
    virtual bool render(const RenderTiming& timing, int frames, float* left, float* right,
                        int stride) = 0;

    // Whether a message is waiting to be played.
    virtual bool hasQueued() const = 0;

    // How many frames more than its buffer a stream that fills its buffer by the server's
    // requests may keep written ahead now (more while a melody plays). Any thread.
    virtual double extraAheadFrames() const { return 0; }

    // The sound server went away or dropped the stream: whatever sounded ends, and what was
    // queued is dropped, so that nothing of it comes back with the server.
    virtual void soundLost() = 0;
};

// Where the synthesizer's sound goes: a stream of the sound server, or a sound card.
class AudioStream {
public:
    virtual ~AudioStream() = default;

    // From the sending thread, after queueing a message: makes the stream play it (uncorks or
    // opens it as needed). Never waits for anything.
    virtual void wake() = 0;

    // Whether messages can make sound now (false while the sound server is gone); never waits.
    virtual bool usable() const = 0;

    // "pipewire", "pulseaudio" or "alsa".
    virtual const char* name() const = 0;
};

}  // namespace hamonera
