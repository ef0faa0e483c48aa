// A class of pupils clicking everything at once: long seeded runs of random clicks over every
// button, on the recording output and a fake clock, with playbacks nesting inside one another,
// note clicks inside previews and resets inside playbacks.
#include <gtest/gtest.h>

#include <random>

#include "support/FakeClock.h"
#include "support/RecordingMidiOutput.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"

namespace hamonera::test {
namespace {

using Kind = RecordingMidiOutput::Kind;

enum class Button { Note, Rhythm, Reset, Play, Quit };

struct Click {
    Button button;
    std::int16_t index;
};

// Schedules `count` clicks at random moments, a few milliseconds to a second apart; play clicks
// are rarer than the others, as each one lasts seconds. With quitAfter >= 0, click number
// quitAfter is the quit button.
void ScheduleRandomClicks(WindowRig& rig, std::mt19937& rng, int count, int quitAfter = -1) {
    std::uniform_int_distribution<int> kind(0, 99);
    std::exponential_distribution<double> gap(1.0 / 40.0);  // mean 40 ms
    std::int64_t at = rig.clock.nowNanoseconds();
    for (int i = 0; i < count; ++i) {
        at += static_cast<std::int64_t>(gap(rng) * 1e6) + 1;
        const int r = kind(rng);
        Click click = r < 70   ? Click{Button::Note, static_cast<std::int16_t>(r % 28)}
                      : r < 90 ? Click{Button::Rhythm, static_cast<std::int16_t>(r % 6)}
                      : r < 97 ? Click{Button::Reset, 0}
                               : Click{Button::Play, 0};
        if (i == quitAfter) {
            click = {Button::Quit, 0};
        }
        rig.pump.at(at, [&rig, click] {
            MelodyWindow& f = *rig.window;
            switch (click.button) {
                case Button::Note:
                    f.noteClicked(click.index);
                    break;
                case Button::Rhythm:
                    f.rhythmClicked(click.index);
                    break;
                case Button::Reset:
                    f.resetClicked();
                    break;
                case Button::Play:
                    f.playClicked();
                    break;
                case Button::Quit:
                    f.quitClicked();
                    break;
            }
        });
    }
}

// The window's own event loop while no handler is running: runs each click when its time comes.
void RunUntilIdle(WindowRig& rig) {
    while (!rig.pump.idle()) {
        rig.pump.pumpEvents(std::numeric_limits<std::int64_t>::max());
    }
}

void ExpectConsistentWindow(WindowRig& rig) {
    const MelodyModel& m = rig.window->model();
    for (int cell = 0; cell < kCellCount; ++cell) {
        const std::int16_t d = m.cellDegree[cell];
        bool candidate = d == 4;
        for (int row = 0; row < 4; ++row)
            candidate |= m.buttonDegree[4 * cell + row] == d;
        EXPECT_TRUE(candidate) << "cell " << cell << " degree " << d;
        // At most one selected face, and only the one whose tone the cell holds.
        int selected = 0;
        for (int k = 4 * cell; k < 4 * cell + 4; ++k) {
            const int degree = m.buttonDegree[k];
            const QImage face = rig.window->controls().noteButtons[k]->picture();
            if (face == RecordingPictureLoader::PictureOf(PicturePath(38 - degree))) {
                ++selected;
                EXPECT_EQ(degree, d) << "button " << k;
            } else {
                EXPECT_EQ(face, RecordingPictureLoader::PictureOf(PicturePath(28 - degree)))
                    << "button " << k;
            }
        }
        EXPECT_LE(selected, 1) << "cell " << cell;
    }
    for (auto code : m.cellRhythm) {
        EXPECT_GE(code, 0);
        EXPECT_LE(code, 4);
    }
    EXPECT_EQ(rig.window->playbackDepth(), 0);
    EXPECT_EQ(rig.notePlayer.soundingNoteCount(), 0);
}

TEST(RandomClicking, TwentyThousandClicksKeepTheWindowConsistent) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        WindowRig rig;
        std::mt19937 rng(seed);
        ScheduleRandomClicks(rig, rng, 20000);
        RunUntilIdle(rig);
        ExpectConsistentWindow(rig);
        // A final rhythm click twice round the cycle redraws from the model as it now stands.
        for (int i = 0; i < 5; ++i)
            rig.window->rhythmClicked(0);
        EXPECT_EQ(rig.score().toImage(), test::ScoreDrawnFrom(rig.score(), rig.window->model()));
        EXPECT_TRUE(rig.out.soundingKeys().empty());
        EXPECT_EQ(rig.out.closeCount(), 0);
    }
}

TEST(RandomClicking, QuitAtARandomMomentEndsCleanly) {
    std::mt19937 seeds(7);
    for (int run = 0; run < 40; ++run) {
        const unsigned seed = seeds();
        SCOPED_TRACE(seed);
        WindowRig rig;
        std::mt19937 rng(seed);
        const int quitAfter = std::uniform_int_distribution<int>(0, 1999)(rng);
        ScheduleRandomClicks(rig, rng, 2000, quitAfter);
        EXPECT_THROW(RunUntilIdle(rig), ProgramEnded);
        // The output was closed once, as the very last thing, with no note left sounding.
        const auto& e = rig.out.entries();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back().kind, Kind::Close);
        EXPECT_EQ(rig.out.closeCount(), 1);
        EXPECT_TRUE(rig.out.soundingKeys().empty());
        EXPECT_EQ(rig.ender.ends, 1);
    }
}

// Tells the parent test, through standard error, how the output stood when it was closed, and
// everything sent after that; the notes still sounding are those a recording output counts.
class ClosingReport final : public MidiOutput {
public:
    int deviceCount() override { return 1; }
    MidiHandle openDefault() override { return 7; }
    void sendShortMessage(MidiHandle h, std::uint32_t m) override {
        if (closed_)
            std::fprintf(stderr, "sent after close\n");
        recording_.sendShortMessage(h, m);
    }
    void close(MidiHandle h) override {
        std::fprintf(stderr, "close %u, %zu sounding\n", h, recording_.soundingKeys().size());
        closed_ = true;
    }

private:
    FakeClock clock_;
    RecordingMidiOutput recording_{clock_};
    bool closed_ = false;
};

TEST(RandomClickingDeathTest, ClosingTheWindowAtARandomMomentEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::mt19937 seeds(11);
    for (int run = 0; run < 6; ++run) {
        const unsigned seed = seeds();
        SCOPED_TRACE(seed);
        auto clickThenClose = [seed] {
            ClosingReport out;
            ProcessEndingWindow running(out);
            MelodyWindow& window = running.window;
            ScriptedPump& pump = running.pump;
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int> button(0, 35);
            std::int64_t at = running.clock.nowNanoseconds();
            const int closeAt = std::uniform_int_distribution<int>(0, 499)(rng);
            for (int i = 0; i < 500; ++i) {
                at += std::uniform_int_distribution<int>(1, 80)(rng) * 1'000'000;
                const int b = button(rng);
                pump.at(at, [&window, b, i, closeAt] {
                    if (i == closeAt)
                        window.close();
                    if (b < 28)
                        window.noteClicked(static_cast<std::int16_t>(b));
                    else if (b < 34)
                        window.rhythmClicked(static_cast<std::int16_t>(b - 28));
                    else if (b == 34)
                        window.resetClicked();
                    else
                        window.playClicked();
                });
            }
            window.playClicked();
            while (!pump.idle())
                pump.pumpEvents(std::numeric_limits<std::int64_t>::max());
            std::fprintf(stderr, "went on\n");
        };
        EXPECT_EXIT(clickThenClose(), testing::ExitedWithCode(0), "close 7, 0 sounding\n$");
    }
}

}  // namespace
}  // namespace hamonera::test
