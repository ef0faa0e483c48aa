// The measure the melody's length is read with: how long a note was held, from a recording of it
// among other notes, with the reverb on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"
#include "support/AudioAnalysis.h"
#include "support/gtest/SoundFontSkip.h"

namespace hamonera::test {
namespace {

constexpr double kRate = FluidSynthOutput::kSampleRate;
constexpr std::int64_t kBlock = FluidSynthOutput::kBlockFrames;

struct HeldCase {
    int blocksOff;        // the note held this many blocks more than 1600 ms
    double startSeconds;  // when the notes start, as the synthesizer has run
    bool reverb;
};

class HeldForTest : public testing::TestWithParam<HeldCase> {};

// G4 struck twice 800 ms apart, as in the melody, the second held about 1600 ms; found by its
// attack, then measured.
TEST_P(HeldForTest, ReadsTheBlocksTheNoteWasHeld) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    const HeldCase c = GetParam();
    const auto start = std::llround(c.startSeconds * kRate / kBlock) * kBlock;
    const std::int64_t second = start + std::llround(0.8 * kRate);
    const std::int64_t off = second + std::llround(1.6 * kRate) + c.blocksOff * kBlock;
    const TimedMessage messages[] = {{start, NotePlayer::NoteOnMessage(7)},
                                     {second, NotePlayer::NoteOffMessage(7)},
                                     {second, NotePlayer::NoteOnMessage(7)},
                                     {off, NotePlayer::NoteOffMessage(7)}};
    const std::vector<float> sound =
        RenderMessages(messages, static_cast<double>(off) / kRate + 0.5, c.reverb);
    ASSERT_FALSE(sound.empty());
    const std::vector<Onset> onsets =
        FindOnsets(sound, AttackOf(RenderNote(7, 1.0, 0.2), 0.02, kRate), kRate);
    ASSERT_EQ(onsets.size(), 2u);

    const std::optional<double> held = HeldFor(sound, onsets[1].seconds, 7, 1.6, kRate);
    ASSERT_TRUE(held.has_value());
    const double heldBlocks = *held * kRate / kBlock - 1.6 * kRate / kBlock;
    if (c.reverb) {
        // The reverb may make it read one block off, never more: short with FluidSynth 2.3's
        // reverb, long with 2.4's.
        EXPECT_GE(heldBlocks, c.blocksOff - 1);
        EXPECT_LE(heldBlocks, c.blocksOff + 1);
    } else {
        EXPECT_EQ(heldBlocks, c.blocksOff);
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldForTest,
                         testing::Values(HeldCase{0, 0.5, false}, HeldCase{-5, 0.5, false},
                                         HeldCase{7, 0.5, false}, HeldCase{0, 0.5, true},
                                         HeldCase{0, 2.9, true}, HeldCase{-3, 1.7, true},
                                         HeldCase{4, 3.6, true}));

TEST(HeldFor, ARecordingThatEndsBeforeTheReleaseGivesNothing) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    const std::vector<float> sound = RenderNote(7, 1.6, 1.0, false);
    EXPECT_FALSE(HeldFor(sound, 0.0, 7, 1.6, kRate).has_value());
}

}  // namespace
}  // namespace hamonera::test
