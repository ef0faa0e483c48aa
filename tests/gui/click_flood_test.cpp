// Ten thousand clicks a millisecond apart, as an auto-clicker, a chattering touch panel or a held
// key gives them: every click runs inside the note of the one before, so without a bound the
// stack would grow with every click. The nesting stops at a fixed depth, each click still takes
// effect in full at its own moment, the window ends as the same clicks one at a time leave it,
// and the sound ends with the clicks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "support/WindowRig.h"
#include "window/GraphicalButton.h"

namespace hamonera {
namespace {

using test::Ms;
using test::WindowRig;

constexpr int kClicks = 10000;
constexpr int kPlay = -1;  // a click on the play button instead of a note button

struct Flood {
    const char* name;
    std::function<int(int)> button;  // which button click i is on
    bool plays;
};

void Click(MelodyWindow& window, int button) {
    if (button == kPlay) {
        window.playClicked();
    } else {
        window.noteClicked(static_cast<std::int16_t>(button));
    }
}

TEST(ClickFlood, TenThousandClicksAMillisecondApartStayBoundedAndLoseNothing) {
    const Flood floods[] = {
        {"one note button", [](int) { return 9; }, false},
        // 11 and 28 share no factor: every button of the grid, the columns in turn.
        {"spread over the grid", [](int i) { return i * 11 % 28; }, false},
        // Playbacks among the notes: play during notes during play.
        {"play clicks among the notes", [](int i) { return i % 97 == 1 ? kPlay : i * 11 % 28; },
         true},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        WindowRig rig;
        rig.out.clear();
        const std::int64_t first = rig.clock.nowNanoseconds() + Ms(1);
        int deepest = 0;
        std::int64_t latest = 0;
        std::uintptr_t outermostFrame = 0;
        std::uintptr_t deepestFrame = UINTPTR_MAX;
        int ran = 0;
        for (int i = 0; i < kClicks; ++i) {
            const std::int64_t at = first + Ms(i);
            const int button = flood.button(i);
            rig.pump.at(at, [&, at, button] {
                const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                if (ran++ == 0) {
                    outermostFrame = frame;
                }
                deepestFrame = std::min(deepestFrame, frame);
                deepest = std::max(deepest, rig.notePlayer.soundingNoteCount());
                latest = std::max(latest, rig.clock.nowNanoseconds() - at);
                Click(*rig.window, button);
            });
        }
        while (!rig.pump.idle()) {
            rig.pump.pumpEvents(rig.clock.nowNanoseconds() + Ms(1));
        }

        // The same clicks, each one ended before the next.
        WindowRig alone;
        for (int i = 0; i < kClicks; ++i) {
            Click(*alone.window, flood.button(i));
        }

        EXPECT_EQ(ran, kClicks);
        EXPECT_EQ(latest, 0) << "a click waited for the one it came during";
        EXPECT_EQ(deepest, NotePlayer::kMaxNestedNotes) << "notes nested deeper than the bound";
        EXPECT_EQ(rig.notePlayer.soundingNoteCount(), 0);
        EXPECT_EQ(rig.window->playbackDepth(), 0);
        const MelodyModel& m = rig.window->model();
        const MelodyModel& a = alone.window->model();
        EXPECT_EQ(m.cellDegree, a.cellDegree);
        EXPECT_EQ(m.cellRhythm, a.cellRhythm);
        EXPECT_EQ(m.currentCell, a.currentCell);
        for (int k = 0; k < kNoteButtonCount; ++k) {
            EXPECT_EQ(rig.window->controls().noteButtons[k]->picture(),
                      alone.window->controls().noteButtons[k]->picture())
                << "button " << k;
        }
        EXPECT_EQ(rig.score().toImage(), alone.score().toImage());

        // Every note ended. Without playbacks every click was heard once, and the last note
        // ended no later than the last click's own note would: nothing is left queued to sound on.
        EXPECT_TRUE(rig.out.soundingKeys().empty());
        if (!flood.plays) {
            EXPECT_EQ(rig.out.noteStartCount(), kClicks);
            ASSERT_FALSE(rig.out.entries().empty());
            EXPECT_LE(rig.out.entries().back().timeNanoseconds, first + Ms(kClicks - 1 + 100));
        }

        const std::uintptr_t stack = outermostFrame - deepestFrame;
        EXPECT_LT(stack, 1u << 20) << "bytes of stack between the outermost and deepest click";
        std::printf("%s: nesting depth %d, %zu bytes of stack, %zu bytes a level\n", flood.name,
                    deepest, static_cast<std::size_t>(stack),
                    static_cast<std::size_t>(stack / static_cast<std::uintptr_t>(deepest)));
    }
}

}  // namespace
}  // namespace hamonera
