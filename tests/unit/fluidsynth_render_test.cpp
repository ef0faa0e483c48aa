// The embedded synthesizer rendered offline, dry, and examined as sound: the pitch of each note
// the program can play, and its end when the velocity-0 note-on arrives.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"
#include "support/AudioAnalysis.h"
#include "support/FakeClock.h"
#include "support/gtest/SoundFontSkip.h"

namespace hamonera {
namespace {

using test::Cents;
using test::Decibels;
using test::Rms;

constexpr double kRate = FluidSynthOutput::kSampleRate;
// Messages sent between two renders take effect at the start of the second: render in steps
// this small so that they land where the test means them to.
constexpr std::size_t kStep = 64;

std::size_t Frames(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * kRate));
}

class FluidSynthRenderTest : public testing::Test {
protected:
    void SetUp() override {
        HAMONERA_SKIP_WITHOUT_SOUNDFONT();
        synth_ = FluidSynthOutput::offline();
        ASSERT_TRUE(synth_->available()) << "the soundfont did not load";
        ASSERT_EQ(synth_->deviceCount(), 1);
    }

    // The next frames of sound, left and right mixed, rendered in small steps.
    std::vector<float> Render(double seconds) {
        std::vector<float> mono(Frames(seconds));
        std::vector<float> left(kStep);
        std::vector<float> right(kStep);
        for (std::size_t done = 0; done < mono.size(); done += kStep) {
            const std::size_t n = std::min(kStep, mono.size() - done);
            EXPECT_TRUE(synth_->render(std::span(left).first(n), std::span(right).first(n)));
            for (std::size_t i = 0; i < n; ++i) {
                mono[done + i] = 0.5f * (left[i] + right[i]);
            }
        }
        return mono;
    }

    std::unique_ptr<FluidSynthOutput> synth_;
};

struct KeyCase {
    std::int16_t semitone;  // above middle C, as the program plays it
    double hz;              // equal temperament, A4 = 440 Hz
};

void PrintTo(const KeyCase& key, std::ostream* os) {
    *os << "key " << 60 + key.semitone << " (" << key.hz << " Hz)";
}

class FluidSynthKeyTest : public FluidSynthRenderTest,
                          public testing::WithParamInterface<KeyCase> {};

TEST_P(FluidSynthKeyTest, NoteOnSoundsItsPitchAndVelocityZeroEndsIt) {
    const KeyCase key = GetParam();
    const MidiHandle handle = synth_->openDefault();
    ASSERT_NE(handle, 0u);

    EXPECT_EQ(Rms(Render(0.05)), 0.0) << "sound before any note";

    synth_->sendShortMessage(handle, NotePlayer::NoteOnMessage(key.semitone));
    const std::vector<float> note = Render(0.6);
    // Past the attack, the steady part of the tone.
    const std::span<const float> steady = std::span(note).subspan(Frames(0.1), Frames(0.4));
    const std::optional<double> f0 = test::Fundamental(steady, kRate);
    ASSERT_TRUE(f0.has_value()) << "no pitched sound";
    EXPECT_NEAR(Cents(*f0, key.hz), 0.0, 10.0) << "fundamental " << *f0 << " Hz";

    const double sounding = Rms(std::span(note).last(Frames(0.02)));
    ASSERT_GT(sounding, 1e-3);
    synth_->sendShortMessage(handle, NotePlayer::NoteOffMessage(key.semitone));
    const std::vector<float> after = Render(0.5);
    const double ended = Rms(std::span(after).last(Frames(0.02)));
    EXPECT_GT(Decibels(sounding / std::max(ended, 1e-12)), 40.0)
        << "still sounding 500 ms after the note-off";
}

INSTANTIATE_TEST_SUITE_P(ProgramKeys, FluidSynthKeyTest,
                         testing::Values(KeyCase{0, 261.626}, KeyCase{7, 391.995},
                                         KeyCase{9, 440.000}, KeyCase{12, 523.251}),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             return "Key" + std::to_string(60 + info.param.semitone);
                         });

TEST_F(FluidSynthRenderTest, PitchBendDecodesBothDataBytes) {
    const MidiHandle handle = synth_->openDefault();
    // The highest bend, 0x3FFF: data byte 1 carries the low seven bits, byte 2 the high seven.
    // Over the default range of two semitones it lifts A4 to just under B4.
    synth_->sendShortMessage(handle, 0x007F7FE0);
    synth_->sendShortMessage(handle, NotePlayer::NoteOnMessage(9));
    const std::vector<float> note = Render(0.5);
    const std::optional<double> f0 = test::Fundamental(std::span(note).subspan(Frames(0.1)), kRate);
    ASSERT_TRUE(f0.has_value());
    const double expected = 440.0 * std::pow(2.0, 2.0 * 8191.0 / 8192.0 / 12.0);
    EXPECT_NEAR(Cents(*f0, expected), 0.0, 10.0) << "fundamental " << *f0 << " Hz";
}

TEST_F(FluidSynthRenderTest, MessagesCountOnlyOnTheOpenHandle) {
    const std::uint32_t noteOn = NotePlayer::NoteOnMessage(7);
    synth_->sendShortMessage(kOpenHandle, noteOn);
    EXPECT_EQ(Rms(Render(0.2)), 0.0) << "a note sounded before the output was opened";

    const MidiHandle handle = synth_->openDefault();
    synth_->sendShortMessage(handle + 1, noteOn);
    synth_->sendShortMessage(0, noteOn);
    EXPECT_EQ(Rms(Render(0.2)), 0.0) << "a note sounded on a handle that is not open";

    synth_->sendShortMessage(handle, noteOn);
    const double sounding = Rms(Render(0.2));
    EXPECT_GT(sounding, 1e-3);

    // Closing releases what still sounds and shuts the output.
    synth_->close(handle);
    const std::vector<float> after = Render(0.6);
    EXPECT_GT(Decibels(sounding / std::max(Rms(std::span(after).last(Frames(0.02))), 1e-12)), 40.0);
    synth_->sendShortMessage(handle, noteOn);
    EXPECT_GT(Decibels(sounding / std::max(Rms(Render(0.2)), 1e-12)), 40.0)
        << "a note sounded after the close";
}

TEST(FluidSynthOutputTest, MissingSoundFontGivesNoOutput) {
    const auto synth = FluidSynthOutput::offline(false, "/nonexistent/none.sf2");
    EXPECT_FALSE(synth->available());
    EXPECT_EQ(synth->deviceCount(), 0);
    EXPECT_EQ(synth->openDefault(), 0u);
    synth->sendShortMessage(kOpenHandle, NotePlayer::NoteOnMessage(0));
    synth->close(kOpenHandle);
    std::vector<float> left(256, 1.0f);
    std::vector<float> right(256, 1.0f);
    EXPECT_FALSE(synth->render(left, right));
    EXPECT_EQ(Rms(left), 0.0);
}

// Short of memory (the address space limited, by a ulimit or a container), the live synthesizer
// cannot be made. It counts as no output, so the window shows its message that no device can
// sound, and stderr says what failed, so that whoever reads the terminal finds the cause rather
// than suspecting the MIDI set-up. With no such lack, a missing sound server is no failure of
// the program's and is not reported. Each case runs in a child process of its own.
TEST(FluidSynthOutputTest, ShortOfMemoryItIsNoOutputAndSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps more address space than any limit here leaves";
#else
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Room for the synthesizer and the audio thread's stack, not for the memory a connection to
    // a sound server maps.
    // The child exits with 0 when the synthesizer is no output and stderr says that it could
    // not be made exactly when `said` asks for it; what it wrote goes on to stderr.
    auto makeSynth = [](std::uint64_t headroom, bool said) {
        setenv("PULSE_SERVER", "unix:/nonexistent/hamonera-test-server", 1);
        testing::internal::CaptureStderr();
        if (headroom > 0) {
            // The address space mapped now, and that much more.
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            const std::uint64_t most = pages * sysconf(_SC_PAGESIZE) + headroom;
            const rlimit limit{most, most};
            setrlimit(RLIMIT_AS, &limit);
        }
        FluidSynthOutput::Options options;
        options.alsaFallback = false;
        bool available = true;
        {
            FluidSynthOutput synth(options);
            available = synth.available();
        }
        const std::string text = testing::internal::GetCapturedStderr();
        std::fputs(text.c_str(), stderr);
        const bool notMade = text.find("could not be made") != std::string::npos;
        std::_Exit(!available && notMade == said ? 0 : 1);
    };
    EXPECT_EXIT(makeSynth(40u << 20, true), testing::ExitedWithCode(0),
                "hamonera: the embedded synthesizer could not be made: .*out of memory");
    EXPECT_EXIT(makeSynth(0, false), testing::ExitedWithCode(0), "");
#endif
}

// An offline synthesizer driven the way a sound server drives the live one: a period whenever
// the server asks for it, while notes are sent on their own clock at moments that fall anywhere
// inside a period. Each pattern is how the asks come.
struct AskPattern {
    const char* name;
    double lateMs;   // each period is asked for up to this much after its steady time
    int burst;       // or this many periods are asked for at once
    double shiftMs;  // from 1.2 s on, every ask this much later: the server fell behind for good
    double senderLateMs = 0.0;  // each message sent up to this much after its time, saying so
};

void PrintTo(const AskPattern& pattern, std::ostream* os) {
    *os << pattern.name;
}

// An offline synthesizer without effects that places each note by its time on `clock`.
FluidSynthOutput::Options ScheduledOffline(test::FakeClock& clock) {
    FluidSynthOutput::Options options;
    options.mode = FluidSynthOutput::Mode::Offline;
    options.effects = false;
    options.scheduleClock = &clock;
    return options;
}

class ScheduledPlayTest : public testing::TestWithParam<AskPattern> {};

TEST_P(ScheduledPlayTest, EveryNoteSoundsOneFixedLatencyAfterItWasSent) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    const AskPattern pattern = GetParam();
    test::FakeClock clock;
    FluidSynthOutput synth(ScheduledOffline(clock));
    ASSERT_TRUE(synth.available());
    const MidiHandle handle = synth.openDefault();

    constexpr int kPeriod = FluidSynthOutput::kPeriodSize;
    constexpr int kNotes = 12;
    constexpr double kShiftAt = 1.2;
    const double periodNs = kPeriod / kRate * 1e9;
    const std::int64_t start = clock.nowNanoseconds();
    // Past the warm-up; 203 ms apart, so that the sends walk through every place in a period.
    auto sendTime = [&](int note, bool off) {
        return start + static_cast<std::int64_t>((0.3 + 0.203 * note + (off ? 0.15 : 0.0)) * 1e9);
    };
    std::uint32_t seed = 12345;
    auto lateness = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * pattern.lateMs;
    };

    // The sender's lateness for each message, known before the run so that asks and sends stay
    // apart in their random draws.
    std::vector<std::int64_t> senderLate(2 * kNotes);
    std::uint32_t senderSeed = 777;
    for (std::int64_t& late : senderLate) {
        senderSeed = senderSeed * 1664525u + 1013904223u;
        late =
            static_cast<std::int64_t>(static_cast<double>(senderSeed >> 8) /
                                      static_cast<double>(1u << 24) * pattern.senderLateMs * 1e6);
    }
    auto actualSendTime = [&](int k) { return sendTime(k / 2, k % 2 == 1) + senderLate[k]; };

    std::vector<float> sound;
    std::vector<float> left(kPeriod);
    std::vector<float> right(kPeriod);
    int sent = 0;  // note-ons and note-offs, in time order
    const int periods = static_cast<int>((0.3 + 0.203 * kNotes + 0.3) * kRate / kPeriod);
    for (int k = 0; k < periods; ++k) {
        const int asked = k - k % pattern.burst;
        const double shift = asked * periodNs >= kShiftAt * 1e9 ? pattern.shiftMs : 0.0;
        const auto askedAt =
            start + static_cast<std::int64_t>(asked * periodNs + (lateness() + shift) * 1e6);
        while (sent < 2 * kNotes && actualSendTime(sent) <= askedAt) {
            clock.set(actualSendTime(sent));
            synth.sendLateShortMessage(
                handle,
                sent % 2 == 0 ? NotePlayer::NoteOnMessage(7) : NotePlayer::NoteOffMessage(7),
                senderLate[sent]);
            ++sent;
        }
        clock.set(std::max(clock.nowNanoseconds(), askedAt));
        ASSERT_TRUE(synth.render(left, right));
        for (int i = 0; i < kPeriod; ++i) {
            sound.push_back(0.5f * (left[i] + right[i]));
        }
    }

    const std::vector<float> attack = test::AttackOf(test::RenderNote(7, 0.2, 0.2), 0.02, kRate);
    const std::vector<test::Onset> onsets = test::FindOnsets(sound, attack, kRate);
    ASSERT_EQ(onsets.size(), static_cast<std::size_t>(kNotes));
    // In frames of the time line the asks follow: after the shift each frame is heard that much
    // later. Notes in the half second after the shift, while the sample clock catches up with
    // it, are left out.
    std::vector<double> lag;
    for (int i = 0; i < kNotes; ++i) {
        const double sent = static_cast<double>(sendTime(i, false) - start) * 1e-9;
        if (sent >= kShiftAt && sent < kShiftAt + 0.6) {
            continue;
        }
        const double shift = sent >= kShiftAt ? pattern.shiftMs * 1e-3 : 0.0;
        lag.push_back((onsets[i].seconds + shift - sent) * kRate);
    }
    const auto [lo, hi] = std::minmax_element(lag.begin(), lag.end());
    // Messages take effect on the synthesizer's 64-frame blocks: that much spread, and half a
    // millisecond for the sample clock's estimate settling on the earliest asks.
    EXPECT_LE(*hi - *lo, FluidSynthOutput::kBlockFrames + 0.0005 * kRate)
        << "frames from send to sound range from " << *lo << " to " << *hi;
    EXPECT_GE(*lo, 0.0) << "a note sounded before it was sent";
}

INSTANTIATE_TEST_SUITE_P(
    Asks, ScheduledPlayTest,
    testing::Values(AskPattern{"Steady", 0.0, 1, 0.0}, AskPattern{"UpTo4msLate", 4.0, 1, 0.0},
                    AskPattern{"TwoPeriodsAtOnce", 0.5, 2, 0.0},
                    AskPattern{"FourPeriodsAtOnce", 0.5, 4, 0.0},
                    AskPattern{"FallsBehind20ms", 0.5, 1, 20.0},
                    AskPattern{"SenderWakesUpTo6msLate", 0.5, 1, 0.0, 6.0},
                    AskPattern{"SenderWakesUpTo1msEarly", 0.5, 1, 0.0, -1.0},
                    AskPattern{"SenderSendsUpTo40msAhead", 0.5, 1, 0.0, -40.0}),
    [](const testing::TestParamInfo<AskPattern>& info) { return std::string(info.param.name); });

// An offline synthesizer that places each note by its time on a fake clock, rendered a period at
// a time with the clock moving on as it renders, from past its warm-up.
class ScheduledRender : public testing::Test {
protected:
    static constexpr int kPeriod = FluidSynthOutput::kPeriodSize;

    void SetUp() override {
        HAMONERA_SKIP_WITHOUT_SOUNDFONT();
        ASSERT_TRUE(synth_.available());
        handle_ = synth_.openDefault();
        renderFor(0.5);
    }

    // Renders that long; the loudest period's RMS.
    double renderFor(double seconds) {
        const auto periodNs = static_cast<std::int64_t>(kPeriod / kRate * 1e9);
        double rms = 0;
        for (int i = 0; i < static_cast<int>(seconds * kRate / kPeriod); ++i) {
            clock_.advance(periodNs);
            EXPECT_TRUE(synth_.render(left_, right_));
            rms = std::max(rms, Rms(left_));
        }
        return rms;
    }

    void send(std::uint32_t message) { synth_.sendShortMessage(handle_, message); }

    test::FakeClock clock_;
    FluidSynthOutput synth_{ScheduledOffline(clock_)};
    MidiHandle handle_ = 0;
    std::vector<float> left_ = std::vector<float>(kPeriod);
    std::vector<float> right_ = std::vector<float>(kPeriod);
};

// The audio thread stalled (a frozen sound server): when it renders again, a note whose time is
// long past is not started, so that a burst of stale notes does not come out; a note-off still
// ends its note.
TEST_F(ScheduledRender, ANoteOnFoundLongLateIsNotStarted) {
    // Sent, then nothing rendered for a second: stale when its turn comes.
    send(NotePlayer::NoteOnMessage(7));
    clock_.advance(1'000'000'000);
    EXPECT_EQ(renderFor(0.3), 0.0) << "a note a second late was started";

    // On time, the same note sounds.
    send(NotePlayer::NoteOnMessage(7));
    EXPECT_GT(renderFor(0.3), 1e-3);
}

// Nothing read from the message ring for a while (a stalled audio thread, a stream not yet read)
// while a note is held and a flood of notes is struck inside it, each note-on followed at once
// by its note-off, and then the held note ends: the ring fills. New notes are lost then, but
// never the note-off of a note that got in, so when the flood has played nothing is left
// sounding. Keys change from strike to strike, so that no later strike of the same key ends a
// note left on.
TEST_F(ScheduledRender, AFloodThatFillsTheRingLeavesNoNoteOn) {
    // The ring filled or not, and the flood ending on either phase of a strike.
    for (const int strikes : {300, 1500, 1501}) {
        SCOPED_TRACE(strikes);
        send(NotePlayer::NoteOnMessage(-7));
        for (int i = 0; i < strikes; ++i) {
            const auto semitone = static_cast<std::int16_t>(-5 + i % 25);
            send(NotePlayer::NoteOnMessage(semitone));
            send(NotePlayer::NoteOffMessage(semitone));
        }
        send(NotePlayer::NoteOffMessage(-7));
        EXPECT_GT(renderFor(0.3), 1e-3) << "the flood made no sound";
        // The released notes have died away; a note left on would still sound (a held piano
        // note takes some fifteen seconds to fade).
        renderFor(3.0);
        EXPECT_LT(Decibels(renderFor(0.5)), -100.0) << "a note was left on";
    }
}

// A stream that starts later than its first message's place (a sound server slow to open a
// stream on a busy machine): the first render by a known clock comes that much late. A little
// late, the first note plays at once and the clock is delayed for the rest, so that the next
// note keeps its distance from it; far too late for that, the next note keeps its own place.
struct LateStart {
    const char* name;
    double lateMs;  // the first known render comes this long after the first note's send
    bool keepsDistance;
};

void PrintTo(const LateStart& start, std::ostream* os) {
    *os << start.name;
}

class LateStartTest : public testing::TestWithParam<LateStart> {};

TEST_P(LateStartTest, TheSecondNoteKeepsItsDistanceFromTheFirst) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    const LateStart late = GetParam();
    test::FakeClock clock;
    FluidSynthOutput synth(ScheduledOffline(clock));
    ASSERT_TRUE(synth.available());
    const MidiHandle handle = synth.openDefault();
    constexpr int kPeriod = FluidSynthOutput::kPeriodSize;
    const double periodNs = kPeriod / kRate * 1e9;
    std::vector<float> left(kPeriod);
    std::vector<float> right(kPeriod);
    std::vector<float> sound;
    const std::int64_t start = clock.nowNanoseconds();
    auto renderAt = [&](std::int64_t at) {
        clock.set(at);
        ASSERT_TRUE(synth.render(left, right));
        for (int i = 0; i < kPeriod; ++i) {
            sound.push_back(0.5f * (left[i] + right[i]));
        }
    };

    // The warm-up, on time: nothing sounds, and no report of it is taken.
    const int warmUp = (FluidSynthOutput::kWarmUpFrames + kPeriod - 1) / kPeriod;
    for (int k = 0; k < warmUp; ++k) {
        renderAt(start + static_cast<std::int64_t>(k * periodNs));
    }
    // The first note is sent when the next period is due, but that period and every later one
    // come lateMs late.
    const auto firstSent = start + static_cast<std::int64_t>(warmUp * periodNs);
    const auto lateNs = static_cast<std::int64_t>(late.lateMs * 1e6);
    const std::int64_t distanceNs = 200'000'000;
    const std::int64_t sends[] = {firstSent, firstSent + 150'000'000, firstSent + distanceNs,
                                  firstSent + distanceNs + 150'000'000};
    int sent = 0;
    for (int k = warmUp; k < warmUp + static_cast<int>(0.6 * kRate / kPeriod); ++k) {
        const auto askedAt = start + static_cast<std::int64_t>(k * periodNs) + lateNs;
        while (sent < 4 && sends[sent] <= askedAt) {
            clock.set(sends[sent]);
            synth.sendShortMessage(handle, sent % 2 == 0 ? NotePlayer::NoteOnMessage(7)
                                                         : NotePlayer::NoteOffMessage(7));
            ++sent;
        }
        renderAt(askedAt);
    }

    const std::vector<float> attack = test::AttackOf(test::RenderNote(7, 0.2, 0.2), 0.02, kRate);
    const std::vector<test::Onset> onsets = test::FindOnsets(sound, attack, kRate);
    ASSERT_EQ(onsets.size(), 2u);
    const double distanceMs = (onsets[1].seconds - onsets[0].seconds) * 1e3;
    // Far too late, the first note is as late as the stream: it was due one period after it
    // was sent.
    const double expectedMs =
        late.keepsDistance ? distanceNs / 1e6 : distanceNs / 1e6 - (late.lateMs - periodNs / 1e6);
    // Each note lands on a 64-frame block, and the onsets are found to about half a millisecond.
    EXPECT_NEAR(distanceMs, expectedMs, (FluidSynthOutput::kBlockFrames / kRate + 0.0005) * 1e3);
}

INSTANTIATE_TEST_SUITE_P(Starts, LateStartTest,
                         testing::Values(LateStart{"OnTime", 0.0, true},
                                         LateStart{"FourMsPastItsPlace", 15.0, true},
                                         LateStart{"TwentyMsPastItsPlace", 31.0, true},
                                         LateStart{"FortyMsPastItsPlace", 51.0, true},
                                         LateStart{"FarTooLate", 80.0, false}),
                         [](const testing::TestParamInfo<LateStart>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hamonera
