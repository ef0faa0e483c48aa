// Which stream the embedded synthesizer plays through, on machines described by what answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sound/AudioStreamChoice.h"

namespace hamonera {
namespace {

// A machine: whether a PipeWire server answers natively and has an audio sink, which PulseAudio
// server answers (PulseAudio's own, or PipeWire's pipewire-pulse), whether there is a sound card.
struct Machine {
    // PipeWire's stream starts only when this and pipeWireAudioSink both hold, so a server that
    // answers without a sink still fails the attempt.
    bool pipeWire = false;
    bool pipeWireAudioSink = false;
    // Plays two parts: its kind is the answer given when the server is asked its name, and
    // anything but None lets the PulseAudio stream start.
    PulseServerKind pulse = PulseServerKind::None;
    bool soundCard = false;
};

// One row of the table: a machine, the forced setting, and what must come of the two. A null
// `forced` means nothing is set, and an empty `chosen` means no stream started.
struct Case {
    const char* what;
    Machine machine;
    const char* forced;
    std::optional<AudioStreamKind> chosen;
    // The kinds tried, in order.
    std::vector<AudioStreamKind> tried;
    // Whether the PulseAudio server was asked its name.
    bool asked;
};

constexpr auto kPipeWire = AudioStreamKind::PipeWire;
constexpr auto kPulse = AudioStreamKind::PulseAudio;
constexpr auto kAlsa = AudioStreamKind::Alsa;
constexpr auto kNoPulse = PulseServerKind::None;
constexpr auto kPulseAudio = PulseServerKind::PulseAudio;
constexpr auto kPipeWirePulse = PulseServerKind::PipeWire;

// Unforced, the server's kind sets the order: PulseAudio's own puts PulseAudio first, while
// pipewire-pulse or no server puts PipeWire first, then PulseAudio, then ALSA. Take the PipeWire
// without an audio sink: pipewire-pulse answers, so PipeWire is tried and fails for want of a
// sink, then PulseAudio starts and ALSA is left untried. A forced kind is the only one tried, with
// no fallback, and the server is not asked.
TEST(AudioStreamChoiceTest, PicksTheFirstStreamThatStartsAndTriesNoFurther) {
    const Case cases[] = {
        {"a PipeWire desktop: its own stream",
         {true, true, kPipeWirePulse, true},
         nullptr,
         kPipeWire,
         {kPipeWire},
         true},
        {"PipeWire without pipewire-pulse",
         {true, true, kNoPulse, true},
         nullptr,
         kPipeWire,
         {kPipeWire},
         true},
        {"pipewire-pulse only: the native connection refused",
         {false, false, kPipeWirePulse, false},
         nullptr,
         kPulse,
         {kPipeWire, kPulse},
         true},
        {"a PulseAudio desktop: PipeWire, socket-activated, not started",
         {true, true, kPulseAudio, true},
         nullptr,
         kPulse,
         {kPulse},
         true},
        {"PulseAudio beside a PipeWire for video only",
         {true, false, kPulseAudio, true},
         nullptr,
         kPulse,
         {kPulse},
         true},
        {"a PipeWire without an audio sink, through pipewire-pulse",
         {true, false, kPipeWirePulse, true},
         nullptr,
         kPulse,
         {kPipeWire, kPulse},
         true},
        {"no server, a sound card",
         {false, false, kNoPulse, true},
         nullptr,
         kAlsa,
         {kPipeWire, kPulse, kAlsa},
         true},
        {"nothing at all", {}, nullptr, std::nullopt, {kPipeWire, kPulse, kAlsa}, true},
        {"PipeWire forced on a PipeWire desktop",
         {true, true, kPipeWirePulse, true},
         "pipewire",
         kPipeWire,
         {kPipeWire},
         false},
        {"PipeWire forced where it has no audio sink",
         {true, false, kPipeWirePulse, true},
         "pipewire",
         std::nullopt,
         {kPipeWire},
         false},
        {"PipeWire forced where only PulseAudio answers",
         {false, false, kPulseAudio, true},
         "pipewire",
         std::nullopt,
         {kPipeWire},
         false},
        {"PulseAudio forced on a PipeWire desktop",
         {true, true, kPipeWirePulse, true},
         "pulseaudio",
         kPulse,
         {kPulse},
         false},
        {"ALSA forced", {true, true, kPipeWirePulse, true}, "alsa", kAlsa, {kAlsa}, false},
        {"an unknown value counts as unset",
         {false, false, kPulseAudio, true},
         "jack",
         kPulse,
         {kPulse},
         true},
        {"an empty value counts as unset",
         {true, true, kPipeWirePulse, true},
         "",
         kPipeWire,
         {kPipeWire},
         true},
    };
    for (const Case& c : cases) {
        // Both records are fresh for each row, as the lambdas below write to them by reference.
        bool asked = false;
        std::vector<AudioStreamKind> tried;
        const std::optional<AudioStreamKind> chosen =
            ChooseAudioStream(AudioStreamOrder(c.forced,
                                               [&] {
                                                   // Set only if the order really calls for the
                                                   // server's kind, which shows that a forced kind goes
                                                   // without the question.
                                                   asked = true;
                                                   return c.machine.pulse;
                                               }),
                              [&](AudioStreamKind kind) {
                                  // Recorded before the result is known, so kinds that fail are
                                  // listed too and the chosen one, if any, comes last.
                                  tried.push_back(kind);
                                  switch (kind) {
                                      case AudioStreamKind::PipeWire:
                                          return c.machine.pipeWire && c.machine.pipeWireAudioSink;
                                      case AudioStreamKind::PulseAudio:
                                          return c.machine.pulse != PulseServerKind::None;
                                      case AudioStreamKind::Alsa:
                                          return c.machine.soundCard;
                                  }
                                  // Reached only by a value outside the three kinds; without a
                                  // default label, compilers can warn when a new kind is not
                                  // handled above.
                                  return false;
                              });
        EXPECT_EQ(chosen, c.chosen) << c.what;
        // Vector equality covers order and length, so one attempt too many after a successful
        // start fails the row as well.
        EXPECT_EQ(tried, c.tried) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// Both servers' names can begin with "PulseAudio", so that start decides nothing; the mention of
// PipeWire does, whatever version follows it. An empty or absent name counts as PulseAudio.
TEST(AudioStreamChoiceTest, PipeWireIsKnownByTheNameItsPulseAudioServiceGives) {
    const struct {
        const char* name;
        PulseServerKind kind;
    } cases[] = {
        {"pulseaudio", PulseServerKind::PulseAudio},
        {"PulseAudio (on PipeWire 0.3.65)", PulseServerKind::PipeWire},
        {"PulseAudio (on PipeWire 1.4.2)", PulseServerKind::PipeWire},
        {"PulseAudio", PulseServerKind::PulseAudio},
        {"", PulseServerKind::PulseAudio},
        {nullptr, PulseServerKind::PulseAudio},
    };
    for (const auto& c : cases) {
        // The absent name is printed as "(none)", which tells its failure from that of the empty
        // one.
        EXPECT_EQ(KindOfPulseServer(c.name), c.kind) << (c.name != nullptr ? c.name : "(none)");
    }
}

// The media class has to match as a whole: "Audio/Sink/Virtual" begins like a sink and is still
// refused, as are a playing stream, the sources, and an empty or absent class.
TEST(AudioStreamChoiceTest, OnlyAnAudioSinkMakesPipeWireWorthPlayingThrough) {
    const struct {
        const char* mediaClass;
        bool sink;
    } cases[] = {
        {"Audio/Sink", true},
        {"Audio/Source", false},
        {"Video/Source", false},
        {"Stream/Output/Audio", false},
        {"Audio/Sink/Virtual", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPipeWireAudioSink(c.mediaClass), c.sink)
            << (c.mediaClass != nullptr ? c.mediaClass : "(none)");
    }
}

}  // namespace
}  // namespace hamonera
