// An output built on its own thread: every call waits for it and then behaves as the built output
// does; a factory that fails leaves an output that counts nothing and ignores everything. A
// factory that tells its count early lets the count and the open through before it is done, and
// the output is opened before the first message that follows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "sound/BackgroundBuiltMidiOutput.h"
#include "support/FakeClock.h"
#include "support/RecordingMidiOutput.h"

namespace hamonera {
namespace {

using test::FakeClock;
using Kind = RecordingMidiOutput::Kind;

// A recording output that says when it is destroyed.
class WatchedOutput final : public MidiOutput {
public:
    WatchedOutput(Clock& clock, bool& destroyed, int devices = 3)
        : recording(clock, devices), destroyed_(destroyed) {}
    ~WatchedOutput() override { destroyed_ = true; }

    int deviceCount() override { return recording.deviceCount(); }
    MidiHandle openDefault() override { return recording.openDefault(); }
    void sendShortMessage(MidiHandle h, std::uint32_t m) override {
        recording.sendShortMessage(h, m);
    }
    void close(MidiHandle h) override { recording.close(h); }
    std::int64_t sendAheadNanoseconds() override { return recording.sendAheadNanoseconds(); }
    void setMelodyPlaying(MidiHandle h, bool playing) override {
        recording.setMelodyPlaying(h, playing);
    }

    RecordingMidiOutput recording;

private:
    bool& destroyed_;
};

// How long before its moment a message may be sent is asked before every wait: while the output
// is being built it is the least there is, without waiting, and then the built output's.
TEST(BackgroundBuiltMidiOutput, HowFarAheadItTakesAMessageIsTheBuiltOutputsAndNeverWaits) {
    FakeClock clock;
    bool destroyed = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    BackgroundBuiltMidiOutput output([&] {
        released.wait();
        auto built = std::make_unique<WatchedOutput>(clock, destroyed);
        built->recording.holdAhead(40'000'000);
        return built;
    });
    EXPECT_EQ(output.sendAheadNanoseconds(), kMostEarlyNanoseconds);
    release.set_value();
    output.output();
    EXPECT_EQ(output.sendAheadNanoseconds(), 40'000'000);
}

TEST(BackgroundBuiltMidiOutput, ACallWaitsUntilTheOutputIsBuilt) {
    FakeClock clock;
    bool destroyed = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    BackgroundBuiltMidiOutput output([&] {
        released.wait();
        return std::make_unique<WatchedOutput>(clock, destroyed);
    });

    // The count asked for while the factory is still at work comes back only once it is done,
    // and is the built output's count, not "nothing yet".
    auto count = std::async(std::launch::async, [&] { return output.deviceCount(); });
    EXPECT_EQ(count.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(count.get(), 3);
}

TEST(BackgroundBuiltMidiOutput, PassesEveryCallOnInOrder) {
    FakeClock clock;
    bool destroyed = false;
    WatchedOutput* built = nullptr;
    {
        BackgroundBuiltMidiOutput output([&] {
            auto o = std::make_unique<WatchedOutput>(clock, destroyed);
            built = o.get();
            return o;
        });
        const MidiHandle handle = output.openDefault();
        ASSERT_EQ(handle, kOpenHandle);
        output.sendShortMessage(handle, 0x007F3C90);
        output.sendShortMessage(handle, 0x00003C90);
        output.close(handle);

        ASSERT_EQ(output.output(), built);
        const auto& entries = built->recording.entries();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0].kind, Kind::Open);
        EXPECT_EQ(entries[1].message, 0x007F3C90u);
        EXPECT_EQ(entries[2].message, 0x00003C90u);
        EXPECT_EQ(entries[3].kind, Kind::Close);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(BackgroundBuiltMidiOutput, AFactoryThatFailsLeavesNoOutput) {
    const std::function<std::unique_ptr<MidiOutput>()> failing[] = {
        [] { return std::unique_ptr<MidiOutput>(); },
        []() -> std::unique_ptr<MidiOutput> { throw std::runtime_error("no sound"); },
    };
    for (const auto& factory : failing) {
        BackgroundBuiltMidiOutput output(factory);
        EXPECT_EQ(output.output(), nullptr);
        EXPECT_EQ(output.deviceCount(), 0);
        EXPECT_EQ(output.openDefault(), 0u);
        output.sendShortMessage(1, 0x007F3C90);
        output.close(1);
    }
}

TEST(BackgroundBuiltMidiOutput, NeverUsedItStillWaitsForAndEndsTheOutput) {
    FakeClock clock;
    bool destroyed = false;
    {
        BackgroundBuiltMidiOutput output([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return std::make_unique<WatchedOutput>(clock, destroyed);
        });
    }
    EXPECT_TRUE(destroyed);
}

// A factory that tells `told` as its count and then waits to be let go before it gives the
// output (or nothing).
struct HeldFactory {
    FakeClock clock;
    bool destroyed = false;
    WatchedOutput* built = nullptr;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool let = false;

    void letGo() {
        if (!let) {
            let = true;
            release.set_value();
        }
    }
    // Lets the factory go at the latest when it ends, so that a failed test does not hang in
    // the output's destruction: declared after the output.
    struct LetGoAtEnd {
        HeldFactory& f;
        ~LetGoAtEnd() { f.letGo(); }
    };

    BackgroundBuiltMidiOutput::CountingFactory make(int told, bool gives) {
        return [this, told, gives](const BackgroundBuiltMidiOutput::CountKnown& countKnown) {
            countKnown(told);
            released.wait();
            std::unique_ptr<WatchedOutput> o;
            if (gives) {
                o = std::make_unique<WatchedOutput>(clock, destroyed);
                built = o.get();
            }
            return o;
        };
    }
};

TEST(BackgroundBuiltMidiOutput, ACountToldEarlyLetsCountAndOpenThroughBeforeTheBuild) {
    HeldFactory f;
    BackgroundBuiltMidiOutput output(f.make(2, true));
    const HeldFactory::LetGoAtEnd atEnd{f};
    // Neither waits for the held factory: they would never return otherwise.
    EXPECT_EQ(output.deviceCount(), 2);
    EXPECT_EQ(output.openDefault(), kOpenHandle);
    EXPECT_EQ(output.openDefault(), kOpenHandle);  // opened once
    EXPECT_EQ(f.built, nullptr);

    // The first message waits for the build; the output is opened just before it.
    auto sent =
        std::async(std::launch::async, [&] { output.sendShortMessage(kOpenHandle, 0x007F3C90); });
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    f.letGo();
    sent.get();
    ASSERT_NE(f.built, nullptr);
    output.sendLateShortMessage(kOpenHandle, 0x00003C90, 1000);
    output.close(kOpenHandle);
    const auto& entries = f.built->recording.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, Kind::Open);
    EXPECT_EQ(entries[1].message, 0x007F3C90u);
    EXPECT_EQ(entries[1].handle, kOpenHandle);
    EXPECT_EQ(entries[2].message, 0x00003C90u);
    EXPECT_EQ(entries[3].kind, Kind::Close);
    // Built, the count is the output's own (its recording output counts 3).
    EXPECT_EQ(output.deviceCount(), 3);
}

// A melody may start before the output it was opened on early is built: the news waits for the
// build as a message does, and reaches the built output opened, on its own handle.
TEST(BackgroundBuiltMidiOutput, AMelodyToldAfterAnEarlyOpenReachesTheOutputOpened) {
    HeldFactory f;
    BackgroundBuiltMidiOutput output(f.make(2, true));
    const HeldFactory::LetGoAtEnd atEnd{f};
    ASSERT_EQ(output.openDefault(), kOpenHandle);
    auto told = std::async(std::launch::async, [&] { output.setMelodyPlaying(kOpenHandle, true); });
    EXPECT_EQ(told.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    f.letGo();
    told.get();
    output.setMelodyPlaying(kOpenHandle, false);
    ASSERT_NE(f.built, nullptr);
    const RecordingMidiOutput& built = f.built->recording;
    ASSERT_EQ(built.entries().size(), 1u);
    EXPECT_EQ(built.entries()[0].kind, Kind::Open);
    using Change = RecordingMidiOutput::MelodyChange;
    EXPECT_EQ(built.melodyChanges(),
              (std::vector<Change>{{kOpenHandle, true, 1}, {kOpenHandle, false, 1}}));
}

TEST(BackgroundBuiltMidiOutput, AnEarlyCountOfNothingOpensNothing) {
    HeldFactory f;
    BackgroundBuiltMidiOutput output(f.make(0, true));
    const HeldFactory::LetGoAtEnd atEnd{f};
    EXPECT_EQ(output.deviceCount(), 0);
    EXPECT_EQ(output.openDefault(), 0u);
    f.letGo();
    output.sendShortMessage(0, 0x007F3C90);
    output.close(0);
    ASSERT_NE(output.output(), nullptr);
    // The messages went on handle 0, as to any output that was not opened.
    for (const auto& entry : f.built->recording.entries()) {
        EXPECT_NE(entry.kind, Kind::Open);
        EXPECT_EQ(entry.handle, 0u);
    }
}

TEST(BackgroundBuiltMidiOutput, AnOpenGivenEarlyDropsTheMessagesWhenTheBuildFails) {
    HeldFactory f;
    BackgroundBuiltMidiOutput output(f.make(1, false));
    const HeldFactory::LetGoAtEnd atEnd{f};
    EXPECT_EQ(output.openDefault(), kOpenHandle);
    f.letGo();
    output.sendShortMessage(kOpenHandle, 0x007F3C90);
    output.close(kOpenHandle);
    EXPECT_EQ(output.output(), nullptr);
    EXPECT_EQ(output.deviceCount(), 0);
    EXPECT_EQ(output.openDefault(), 0u);
}

TEST(BackgroundBuiltMidiOutput, AfterAnEarlyOpenAndACloseTheHandlesAreTheOutputsOwn) {
    HeldFactory f;
    BackgroundBuiltMidiOutput output(f.make(1, true));
    const HeldFactory::LetGoAtEnd atEnd{f};
    ASSERT_EQ(output.openDefault(), kOpenHandle);
    f.letGo();
    output.close(kOpenHandle);
    ASSERT_EQ(output.openDefault(), kOpenHandle);
    output.sendShortMessage(kOpenHandle, 0x007F3C90);
    const auto& entries = f.built->recording.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, Kind::Open);
    EXPECT_EQ(entries[1].kind, Kind::Close);
    EXPECT_EQ(entries[2].kind, Kind::Open);
    EXPECT_EQ(entries[3].message, 0x007F3C90u);
}

// Held after the count, the factory goes on only when let: by finishBuilding, or by a call that
// needs the built output.
TEST(BackgroundBuiltMidiOutput, AHeldBuildGoesOnOnlyWhenLet) {
    const std::function<void(BackgroundBuiltMidiOutput&)> lets[] = {
        [](BackgroundBuiltMidiOutput& o) { o.finishBuilding(); },
        [](BackgroundBuiltMidiOutput& o) { o.sendShortMessage(kOpenHandle, 0x007F3C90); },
    };
    for (const auto& let : lets) {
        FakeClock clock;
        bool destroyed = false;
        std::atomic<bool> wentOn{false};
        BackgroundBuiltMidiOutput output(
            [&](const BackgroundBuiltMidiOutput::CountKnown& countKnown) {
                countKnown(1);
                wentOn = true;
                return std::make_unique<WatchedOutput>(clock, destroyed);
            },
            BackgroundBuiltMidiOutput::AfterCount::Hold);
        EXPECT_EQ(output.deviceCount(), 1);
        EXPECT_EQ(output.openDefault(), kOpenHandle);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(wentOn);
        let(output);
        ASSERT_NE(output.output(), nullptr);
        EXPECT_TRUE(wentOn);
    }
}

// A count above 0 told early is a promise: a build that then ends with nothing to play on is
// told to whoever asked, once, whether they asked before the build ended or after.
TEST(BackgroundBuiltMidiOutput, SaysWhenABuildEndsWithNoneAfterACountAboveNothing) {
    struct Case {
        const char* name;
        std::optional<int> told;
        bool gives;
        int devices;  // of the built output
        bool said;
    };
    const Case cases[] = {
        {"told 1, built counting 0", 1, true, 0, true},
        {"told 1, nothing built", 1, false, 0, true},
        {"told 1, built counting 1", 1, true, 1, false},
        {"told 2, built counting 1 (a port left)", 2, true, 1, false},
        {"told 0, built counting 0", 0, true, 0, false},
        {"not told, nothing built", std::nullopt, false, 0, false},
    };
    for (const Case& c : cases) {
        for (const bool askedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (askedFirst ? ", asked first" : ", asked after"));
            FakeClock clock;
            bool destroyed = false;
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            BackgroundBuiltMidiOutput output(
                [&](const BackgroundBuiltMidiOutput::CountKnown& countKnown) {
                    if (c.told) {
                        countKnown(*c.told);
                    }
                    released.wait();
                    return c.gives ? std::make_unique<WatchedOutput>(clock, destroyed, c.devices)
                                   : nullptr;
                });
            std::atomic<int> calls{0};
            std::atomic<bool> onThisThread{false};
            const std::thread::id caller = std::this_thread::get_id();
            const auto ask = [&] {
                output.whenNoneAfterAll([&] {
                    ++calls;
                    onThisThread = std::this_thread::get_id() == caller;
                });
            };
            if (askedFirst) {
                ask();
                release.set_value();
                output.output();
            } else {
                release.set_value();
                output.output();
                ask();
            }
            EXPECT_EQ(calls, c.said ? 1 : 0);
            if (c.said) {
                // Asked first, it is told by the building thread as the build ends.
                EXPECT_EQ(onThisThread, !askedFirst);
            }
        }
    }
}

}  // namespace
}  // namespace hamonera
