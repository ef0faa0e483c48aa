#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "sound/MidiOutput.h"

namespace hamonera {

// A MIDI output that is built on a thread of its own, so that starting a synthesizer (its driver,
// its sound server connection, its soundfont) runs beside the window's construction instead of
// before it. Every call first waits until the output is built, so the calls see exactly what the
// built output would have given them, in the same order.
//
// A factory may tell the count early (CountKnown), once it knows how many outputs the built one
// will count if its last step succeeds (a synthesizer that only has its soundfont left to load,
// say). Until the output is built, deviceCount then waits only for that count, and openDefault
// gives kOpenHandle at once when it is not 0: the output itself is opened when the next call
// after the build needs it, which waits for the build. If the last step fails, that open gives
// what the built output gives (0 where nothing is left), and the messages are dropped.
//
// A factory that throws or gives nothing leaves an output that counts 0 and ignores everything.
// Where it had told a count above 0 before, whoever gave out that count learns it through
// whenNoneAfterAll: the count was a promise that the last step did not keep.
class BackgroundBuiltMidiOutput final : public MidiOutput {
public:
    using Factory = std::function<std::unique_ptr<MidiOutput>()>;
    using CountKnown = std::function<void(int count)>;
    using CountingFactory = std::function<std::unique_ptr<MidiOutput>(const CountKnown&)>;

    explicit BackgroundBuiltMidiOutput(Factory factory);
    // Held, the build stops once the count is told until finishBuilding, or a call that needs
    // the built output, lets it go on: what is left of it then does not compete with the
    // caller's own work until then.
    enum class AfterCount { GoOn, Hold };
    explicit BackgroundBuiltMidiOutput(CountingFactory factory,
                                       AfterCount afterCount = AfterCount::GoOn);
    ~BackgroundBuiltMidiOutput() override;

    BackgroundBuiltMidiOutput(const BackgroundBuiltMidiOutput&) = delete;
    BackgroundBuiltMidiOutput& operator=(const BackgroundBuiltMidiOutput&) = delete;

    // The built output (null if there is none), after waiting for it.
    MidiOutput* output();
    // Lets a held build go on past the count.
    void finishBuilding();
    // Calls `call` once the build has ended with no output to play on (null, or counting 0)
    // after a count above 0 was told early: on the building thread as it ends, or at once on
    // the caller's where it has ended already. Never called otherwise. One call is kept: a
    // second replaces the first.
    void whenNoneAfterAll(std::function<void()> call);

    int deviceCount() override;
    MidiHandle openDefault() override;
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override;
    void sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                              std::int64_t lateNanoseconds) override;
    // The built output's; the least while it is being built (this does not wait for it).
    std::int64_t sendAheadNanoseconds() override;
    // Waits for the build, as a message does: the built output is opened by then.
    void setMelodyPlaying(MidiHandle handle, bool playing) override;
    void close(MidiHandle handle) override;

private:
    // The count told early, after waiting for it or for the build; none once the output is
    // built.
    std::optional<int> earlyCount();
    // The built output, opened if an open is pending, and the handle in it that `handle`
    // stands for.
    MidiOutput* target(MidiHandle& handle);

    std::unique_ptr<MidiOutput> output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> toldCount_;            // guarded by mutex_
    bool built_ = false;                      // guarded by mutex_
    bool held_ = false;                       // guarded by mutex_
    bool noneAfterAll_ = false;               // guarded by mutex_
    std::function<void()> whenNoneAfterAll_;  // guarded by mutex_
    std::thread builder_;
    std::once_flag joined_;
    // The calling thread's: an open given before the build, still to be made, and the handle
    // the output gave for it.
    bool openPending_ = false;
    bool openedLate_ = false;
    MidiHandle lateHandle_ = 0;
};

}  // namespace hamonera
