// Which stream the embedded synthesizer plays through, on machines described by what answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sound/AudioStreamChoice.h"

namespace hamonera {
namespace {

// A machine: whether a PipeWire server answers natively and has an audio sink, whether a
// PulseAudio server answers (PulseAudio's own, or PipeWire's pipewire-pulse), whether there is a
// sound card.
struct Machine {
    bool pipeWire = false;
    bool pipeWireAudioSink = false;
    bool pulseAudio = false;
    bool soundCard = false;
};

struct Case {
    const char* what;
    Machine machine;
    const char* forced;
    std::optional<AudioStreamKind> chosen;
    // The kinds tried, in order.
    std::vector<AudioStreamKind> tried;
};

constexpr auto kPipeWire = AudioStreamKind::PipeWire;
constexpr auto kPulse = AudioStreamKind::PulseAudio;
constexpr auto kAlsa = AudioStreamKind::Alsa;

TEST(AudioStreamChoiceTest, PicksTheFirstStreamThatStartsAndTriesNoFurther) {
    const Case cases[] = {
        {"a PipeWire desktop: through pipewire-pulse",
         {true, true, true, true},
         nullptr,
         kPulse,
         {kPulse}},
        {"PipeWire forced on a PipeWire desktop",
         {true, true, true, true},
         "pipewire",
         kPipeWire,
         {kPipeWire}},
        {"PipeWire forced where it has no audio sink",
         {true, false, true, true},
         "pipewire",
         std::nullopt,
         {kPipeWire}},
        {"pipewire-pulse only: the native connection refused",
         {false, false, true, false},
         nullptr,
         kPulse,
         {kPulse}},
        {"no server, a sound card", {false, false, false, true}, nullptr, kAlsa, {kPulse, kAlsa}},
        {"nothing at all", {}, nullptr, std::nullopt, {kPulse, kAlsa}},
        {"PulseAudio forced on a PipeWire desktop",
         {true, true, true, true},
         "pulseaudio",
         kPulse,
         {kPulse}},
        {"ALSA forced", {true, true, true, true}, "alsa", kAlsa, {kAlsa}},
        {"PipeWire forced where only PulseAudio answers",
         {false, false, true, true},
         "pipewire",
         std::nullopt,
         {kPipeWire}},
        {"an unknown value counts as unset", {false, false, true, true}, "jack", kPulse, {kPulse}},
        {"an empty value counts as unset", {true, true, true, true}, "", kPulse, {kPulse}},
    };
    for (const Case& c : cases) {
        std::vector<AudioStreamKind> tried;
        const std::optional<AudioStreamKind> chosen =
            ChooseAudioStream(AudioStreamOrder(c.forced), [&](AudioStreamKind kind) {
                tried.push_back(kind);
                switch (kind) {
                    case AudioStreamKind::PipeWire:
                        return c.machine.pipeWire && c.machine.pipeWireAudioSink;
                    case AudioStreamKind::PulseAudio:
                        return c.machine.pulseAudio;
                    case AudioStreamKind::Alsa:
                        return c.machine.soundCard;
                }
                return false;
            });
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(tried, c.tried) << c.what;
    }
}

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
