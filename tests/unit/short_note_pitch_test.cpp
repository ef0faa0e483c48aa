// The measure a short note's pitch is read with in a recording: true through the gaps a sound
// server's stream leaves when it underruns, and never the second partial of a tone an octave
// lower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "support/AudioAnalysis.h"
#include "support/gtest/SoundFontSkip.h"

namespace hamonera::test {
namespace {

constexpr double kRate = FluidSynthOutput::kSampleRate;

struct Gap {
    double startMs;  // after the note's first sounding sample
    double lengthMs;
};

struct PitchCase {
    const char* name;
    std::int16_t semitone;
    double hz;
    std::vector<Gap> gaps;
};

// A note of 100 ms with the reverb, as the program previews one, with the gaps cut into it, read
// from 15 to 95 ms after its start.
std::optional<double> ReadPitch(std::int16_t semitone, const std::vector<Gap>& gaps) {
    std::vector<float> note = RenderNote(semitone, 0.1, 0.3, true);
    const auto first =
        std::find_if(note.begin(), note.end(), [](float v) { return std::fabs(v) > 1e-7f; });
    const auto onset = static_cast<std::size_t>(first - note.begin());
    for (const Gap& g : gaps) {
        const auto from = onset + static_cast<std::size_t>(g.startMs * 1e-3 * kRate);
        const auto to = from + static_cast<std::size_t>(g.lengthMs * 1e-3 * kRate);
        std::fill(note.begin() + static_cast<std::ptrdiff_t>(from),
                  note.begin() + static_cast<std::ptrdiff_t>(to), 0.0f);
    }
    const auto from = onset + static_cast<std::size_t>(0.015 * kRate);
    const auto length = static_cast<std::size_t>(0.080 * kRate);
    return ShortNotePitch(std::span<const float>(note).subspan(from, length), kRate);
}

void PrintTo(const PitchCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortNotePitchTest : public testing::TestWithParam<PitchCase> {};

TEST_P(ShortNotePitchTest, ReadsTheNoteThroughDropouts) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    const PitchCase c = GetParam();
    const std::optional<double> hz = ReadPitch(c.semitone, c.gaps);
    ASSERT_TRUE(hz.has_value());
    EXPECT_NEAR(Cents(*hz, c.hz), 0.0, 15.0) << *hz << " Hz";
}

// Gaps as an underrun under load leaves them: two heard 47 and 87 ms after an A4's start
// made its fundamental read 307 Hz.
INSTANTIATE_TEST_SUITE_P(
    Notes, ShortNotePitchTest,
    testing::Values(PitchCase{"A4", 9, 440.0, {}},
                    PitchCase{"A4TwoGaps", 9, 440.0, {{47.0, 17.0}, {87.0, 5.0}}},
                    PitchCase{"A4OneGap", 9, 440.0, {{40.0, 10.0}}},
                    PitchCase{"G4OneGap", 7, 391.995, {{50.0, 5.0}}},
                    PitchCase{"B4OneGap", 11, 493.883, {{25.0, 20.0}}}),
    [](const testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

// A tone of 220 Hz whose second partial, at 440 Hz, is the stronger (as a low note's may be):
// never read as 440 Hz, with or without a gap.
TEST(ShortNotePitch, TheOctaveBelowIsNotTakenForItsSecondPartial) {
    for (const bool gap : {false, true}) {
        std::vector<float> tone(static_cast<std::size_t>(0.080 * kRate));
        for (std::size_t i = 0; i < tone.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            tone[i] = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                         0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        }
        if (gap) {
            std::fill_n(tone.begin() + static_cast<std::ptrdiff_t>(0.030 * kRate),
                        static_cast<std::size_t>(0.010 * kRate), 0.0f);
        }
        ASSERT_NEAR(StrongestPartial(tone, kRate).value_or(0.0), 440.0, 5.0);
        const std::optional<double> hz = ShortNotePitch(tone, kRate);
        EXPECT_FALSE(hz.has_value() && std::fabs(Cents(*hz, 440.0)) < 100.0)
            << *hz << " Hz read " << (gap ? "with a gap" : "without a gap");
    }
}

}  // namespace
}  // namespace hamonera::test
