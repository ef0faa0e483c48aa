// The note buttons of a column behave as one radio group at the keyboard: one Tab stop per
// column, at its chosen button or its top one; the arrow keys move round the column and pick the
// tone they land on, and never leave it; Return says the tone it picks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <vector>

#include "support/WindowRig.h"
#include "window/Announcer.h"
#include "window/GraphicalButton.h"

namespace hamonera::test {
namespace {

// The window shown and active, so that the keyboard focus moves in it.
struct KeyboardRig : WindowRig {
    // Focus moves only in an active window, and activation may arrive as an event, so the events
    // are processed before a test asks who has the focus.
    KeyboardRig() {
        window->show();
        window->activateWindow();
        QApplication::processEvents();
    }

    // Sends a press and a release straight to the focused widget. The assertion ends only this
    // method, so a caller carries on after it fails.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QKeyEvent down(QEvent::KeyPress, k, modifiers);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, k, modifiers);
        // The press may have moved the focus, as Tab and the arrows do, so the release goes to
        // whichever widget has it now.
        QApplication::sendEvent(QApplication::focusWidget(), &up);
    }

    // The widgets Tab stops at, from the score round to it again.
    std::vector<QWidget*> tabStops() {
        // Each stop is recorded before Tab is pressed, so the score comes first and isn't added
        // again when the round closes. The limit of 100 ends a round that never gets back to the
        // score.
        std::vector<QWidget*> stops;
        window->controls().score->setFocus();
        do {
            stops.push_back(QApplication::focusWidget());
            key(Qt::Key_Tab);
        } while (QApplication::focusWidget() != window->controls().score && stops.size() < 100);
        return stops;
    }

    // The note button k has the focus.
    bool focusOn(int k) const {
        return QApplication::focusWidget() == window->controls().noteButtons[k];
    }
};

// Builds the list that tabStops() should return, starting at the score as it does. columnStops
// holds one button index per column, from the first column to the last.
std::vector<QWidget*> DesignStops(MelodyWindow& f, const std::vector<int>& columnStops) {
    std::vector<QWidget*> stops{f.controls().score, f.controls().resetButton,
                                f.controls().playButton};
    for (int k : columnStops) {
        stops.push_back(f.controls().noteButtons[k]);
    }
    stops.push_back(f.controls().quitButton);
    stops.insert(stops.end(), f.controls().rhythmButtons.begin(), f.controls().rhythmButtons.end());
    stops.push_back(f.controls().legend);
    return stops;
}

TEST(NoteColumn, EachColumnIsOneTabStopAtItsChosenButtonOrItsTopOne) {
    KeyboardRig rig;
    MelodyWindow& f = *rig.window;
    // Without a focused widget key() would fail its assertion, so the test is skipped first.
    if (QApplication::focusWidget() == nullptr) {
        GTEST_SKIP() << "the platform gives no keyboard focus";
    }
    EXPECT_EQ(rig.tabStops(), DesignStops(f, {0, 4, 8, 12, 16, 20, 24}));
    // Four buttons make a column, so 10 is row 2 of column 2, 27 row 3 of column 6 and 5 row 1 of
    // column 1. Their stops move from 8, 24 and 4; the other columns keep their top button.
    f.noteClicked(10);
    f.noteClicked(27);
    f.noteClicked(5);
    EXPECT_EQ(rig.tabStops(), DesignStops(f, {0, 5, 10, 12, 16, 20, 27}));
    // Backwards the same stops, in the other order.
    f.controls().quitButton->setFocus();
    std::vector<QWidget*> back;
    // Seven steps back from the quit button, one for each column.
    for (int i = 0; i < 7; ++i) {
        rig.key(Qt::Key_Backtab, Qt::ShiftModifier);
        back.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(back,
              (std::vector<QWidget*>{f.controls().noteButtons[27], f.controls().noteButtons[20],
                                     f.controls().noteButtons[16], f.controls().noteButtons[12],
                                     f.controls().noteButtons[10], f.controls().noteButtons[5],
                                     f.controls().noteButtons[0]}));
    // A reset drops the picks, so the stops return to the top buttons.
    f.resetClicked();
    EXPECT_EQ(rig.tabStops(), DesignStops(f, {0, 4, 8, 12, 16, 20, 24}));
}

TEST(NoteColumn, ArrowsMoveRoundTheColumnAndPickTheToneTheyLandOn) {
    struct Case {
        Qt::Key key;
        int from;
        int to;
    };
    // Right acts as Down and Left as Up. The ends join: Down from 11, the last row of column 2,
    // lands on 8, and Up from 24 lands on 27.
    const std::vector<Case> cases{
        {Qt::Key_Down, 8, 9}, {Qt::Key_Down, 11, 8},  {Qt::Key_Right, 9, 10}, {Qt::Key_Up, 9, 8},
        {Qt::Key_Up, 24, 27}, {Qt::Key_Left, 24, 27}, {Qt::Key_Down, 27, 24}, {Qt::Key_Up, 21, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        // A new window for each case, so no pick or focus carries over from the one before.
        KeyboardRig rig;
        MelodyWindow& f = *rig.window;
        f.controls().noteButtons[c.from]->setFocus();
        if (!rig.focusOn(c.from)) {
            GTEST_SKIP() << "the platform gives no keyboard focus";
        }
        // Taken before the key, so that exactly one new note start can be checked.
        const std::size_t sent = rig.out.noteStartCount();
        rig.key(c.key);
        EXPECT_TRUE(rig.focusOn(c.to));
        const int cell = c.to / 4;
        EXPECT_EQ(f.model().cellDegree[cell], f.model().buttonDegree[c.to]);
        EXPECT_EQ(rig.out.noteStartCount(), sent + 1) << "the tone is heard as a click plays it";
        EXPECT_TRUE(
            QAccessible::queryAccessibleInterface(f.controls().noteButtons[c.to])->state().checked);
        // The button landed on is now the chosen one, so it must also be its column's Tab stop.
        EXPECT_TRUE(f.controls().noteButtons[c.to]->focusPolicy() & Qt::TabFocus);
    }
}

TEST(NoteColumn, ArrowsNeverLeaveTheColumn) {
    KeyboardRig rig;
    MelodyWindow& f = *rig.window;
    f.controls().noteButtons[20]->setFocus();
    if (!rig.focusOn(20)) {
        GTEST_SKIP() << "the platform gives no keyboard focus";
    }
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
        // Nine presses go twice round the four rows and one further, so each key crosses the end
        // of the column. Each key starts where the last one stopped: 21 after Down, 22 after
        // Right, 21 after Up, 20 after Left.
        for (int i = 0; i < 9; ++i) {
            rig.key(k);
            QWidget* at = QApplication::focusWidget();
            ASSERT_TRUE(at == f.controls().noteButtons[20] || at == f.controls().noteButtons[21] ||
                        at == f.controls().noteButtons[22] || at == f.controls().noteButtons[23])
                << "key " << k << ", press " << i;
        }
    }
    // Other keys and other controls are left as they were: Tab goes on to the next column.
    rig.key(Qt::Key_Tab);
    EXPECT_TRUE(rig.focusOn(24));
}

TEST(NoteColumn, ReturnSaysTheTonePickedAndSpaceLeavesItToTheCheckedState) {
    KeyboardRig rig;
    MelodyWindow& f = *rig.window;
    f.controls().noteButtons[6]->setFocus();
    if (!rig.focusOn(6)) {
        GTEST_SKIP() << "the platform gives no keyboard focus";
    }
    rig.key(Qt::Key_Return);
    EXPECT_EQ(f.controls().announcer->words(), QStringLiteral("ミ E4"));
    EXPECT_EQ(f.model().cellDegree[1], f.model().buttonDegree[6]);
    f.controls().noteButtons[9]->setFocus();
    // Enter, the keypad's key, must pick and speak just as Return does.
    rig.key(Qt::Key_Enter);
    EXPECT_EQ(f.controls().announcer->words(), QStringLiteral("ラ A4"));
    f.controls().noteButtons[13]->setFocus();
    rig.key(Qt::Key_Space);
    // Still the words left by Enter on button 9, while the model below has taken the pick of
    // button 13 in cell 3.
    EXPECT_EQ(f.controls().announcer->words(), QStringLiteral("ラ A4"))
        << "a screen reader says the pick";
    EXPECT_EQ(f.model().cellDegree[3], f.model().buttonDegree[13]);
}

}  // namespace
}  // namespace hamonera::test
