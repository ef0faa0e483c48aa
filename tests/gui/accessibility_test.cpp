// What the accessibility layer tells a screen reader, read in the process through Qt's own
// interfaces and events: the groups and states of the note buttons, the texts of the rhythm
// buttons and the score, the busy play button, the no-sound window, and Return and Enter.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <map>
#include <random>
#include <vector>

#include "support/WindowRig.h"
#include "window/Accessibility.h"
#include "window/Announcer.h"
#include "window/GraphicalButton.h"
#include "window/SpokenWords.h"

namespace hamonera::test {
namespace {

QAccessibleInterface* Of(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

bool Checked(QWidget* w) {
    return Of(w)->state().checked;
}

// Whether note button k shows the selected picture of its degree.
bool DrawnSelected(const WindowRig& rig, int k) {
    const int degree = rig.window->model().buttonDegree[k];
    return rig.window->controls().noteButtons[k]->picture() ==
           RecordingPictureLoader::PictureOf(PicturePath(38 - degree));
}

TEST(Accessibility, NoteColumnsAreNamedGroupsOfFourInTheWindow) {
    WindowRig rig;
    MelodyWindow& window = *rig.window;
    window.show();  // a hidden control has no place on the screen
    QAccessibleInterface* tree = Of(&window);
    const QStringList places{"1小節目 前半", "1小節目 後半", "2小節目 前半", "2小節目 後半",
                             "3小節目 前半", "3小節目 後半", "4小節目"};
    std::vector<QAccessibleInterface*> groups;
    int noteButtonsDirectly = 0;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* c = tree->child(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(tree->indexOfChild(c), i);
        EXPECT_EQ(c->parent()->object(), &window);
        if (c->role() == QAccessible::Grouping) {
            groups.push_back(c);
        }
        noteButtonsDirectly += c->role() == QAccessible::RadioButton;
    }
    EXPECT_EQ(noteButtonsDirectly, 0);
    ASSERT_EQ(groups.size(), 7u);
    for (int cell = 0; cell < 7; ++cell) {
        QAccessibleInterface* g = groups[cell];
        // The cell's tone is said with its place, before any button is chosen too.
        EXPECT_EQ(g->text(QAccessible::Name), places[cell] + QStringLiteral("、今の音: ソ G4"));
        ASSERT_EQ(g->childCount(), 4);
        for (int row = 0; row < 4; ++row) {
            QAccessibleInterface* b = g->child(row);
            const int k = 4 * cell + row;
            EXPECT_EQ(b->object(), window.controls().noteButtons[k]);
            EXPECT_EQ(b->parent()->object(), g->object());
            EXPECT_EQ(g->indexOfChild(b), row);
            EXPECT_EQ(b->role(), QAccessible::RadioButton);
            EXPECT_TRUE(b->state().checkable);
            EXPECT_EQ(b->text(QAccessible::Name),
                      window.controls().noteButtons[k]->accessibleName());
            EXPECT_TRUE(g->rect().contains(b->rect())) << k;
            // A screen reader's pointer finds the button through its group.
            EXPECT_EQ(tree->childAt(b->rect().center().x(), b->rect().center().y()), g);
            EXPECT_EQ(g->childAt(b->rect().center().x(), b->rect().center().y()), b);
        }
    }
    EXPECT_EQ(Of(window.controls().noteButtons[9])->text(QAccessible::Name),
              QStringLiteral("ラ A4"));
    EXPECT_EQ(Of(window.controls().noteButtons[20])->text(QAccessible::Name),
              QStringLiteral("シ B4"));
    EXPECT_EQ(Of(window.controls().resetButton)->text(QAccessible::Name),
              QStringLiteral("初期画面"));
    EXPECT_EQ(Of(window.controls().quitButton)->text(QAccessible::Name), QStringLiteral("終了"));
    EXPECT_EQ(Of(window.controls().playButton)->text(QAccessible::Name), QStringLiteral("再生"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Of(window.controls().rhythmButtons[i])->text(QAccessible::Name),
                  QStringLiteral("リズム ") + places[i] + QStringLiteral("、二分音符"));
    }
    EXPECT_EQ(Of(window.controls().score)->text(QAccessible::Name), QStringLiteral("楽譜"));
    EXPECT_EQ(Of(window.controls().legend)->text(QAccessible::Name),
              QStringLiteral("リズムの変化"));
}

// Clicks of every kind, nested inside previews as a pupil's quick clicks are, and after each the
// checked states are exactly the selected faces. (The events that announce them are read through
// the accessibility bus by the screen reader test: Qt sends none on the offscreen platform.)
TEST(Accessibility, CheckedStatesAreTheSelectedFacesAfterEveryClick) {
    WindowRig rig;
    MelodyWindow& window = *rig.window;
    std::mt19937 random(13);
    for (int step = 0; step < 400; ++step) {
        const int kind = static_cast<int>(random() % 10);
        const auto k = static_cast<std::int16_t>(random() % kNoteButtonCount);
        if (kind == 0) {
            window.resetClicked();
        } else if (kind <= 2) {
            // Another click lands during this one's preview: same column or any.
            const auto other = static_cast<std::int16_t>(kind == 1 ? 4 * (k / 4) + random() % 4
                                                                   : random() % kNoteButtonCount);
            rig.pump.afterMs(50, [&window, other] { window.noteClicked(other); });
            window.noteClicked(k);
        } else if (kind == 3) {
            rig.pump.afterMs(50, [&window] { window.resetClicked(); });
            window.noteClicked(k);
        } else {
            window.noteClicked(k);
        }
        for (int b = 0; b < kNoteButtonCount; ++b) {
            ASSERT_EQ(Checked(window.controls().noteButtons[b]), DrawnSelected(rig, b))
                << "step " << step << ", button " << b;
        }
    }
    window.resetClicked();
    for (int b = 0; b < kNoteButtonCount; ++b) {
        EXPECT_FALSE(Checked(window.controls().noteButtons[b])) << b;
    }
}

// A button is checked from the moment it is picked, while its tone sounds and before its selected
// face shows, so that a screen reader reading it then hears the pick.
TEST(Accessibility, APickIsCheckedWhileItsToneSounds) {
    WindowRig rig;
    MelodyWindow& window = *rig.window;
    window.noteClicked(9);
    std::vector<std::vector<bool>> during;
    auto look = [&] {
        during.push_back({});
        for (int k = 8; k < 12; ++k) {
            during.back().push_back(Checked(window.controls().noteButtons[k]));
        }
    };
    rig.pump.afterMs(50, look);
    window.noteClicked(10);
    look();
    const std::vector<bool> tenChosen{false, false, true, false};
    EXPECT_EQ(during, (std::vector<std::vector<bool>>{tenChosen, tenChosen}));
}

// What is said aloud at once after each action, wherever the focus is, and what the columns'
// names say of the cells' tones.
TEST(Accessibility, EveryActionIsSaid) {
    WindowRig rig;
    MelodyWindow& window = *rig.window;
    QAccessibleInterface* said = nullptr;
    for (int i = 0; i < Of(&window)->childCount(); ++i) {
        if (Of(&window)->child(i)->role() == QAccessible::Notification) {
            said = Of(&window)->child(i);
        }
    }
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->parent()->object(), &window);
    auto words = [said] { return said->text(QAccessible::Name); };
    auto columnName = [&](int cell) {
        return Of(window.controls().noteButtons[4 * cell])->parent()->text(QAccessible::Name);
    };

    window.rhythmClicked(2);
    EXPECT_EQ(words(), QStringLiteral("四分音符 2つ"));
    window.rhythmClicked(2);
    EXPECT_EQ(words(), QStringLiteral("八分音符 4つ"));

    window.noteClicked(9);  // cell 2: A4
    EXPECT_EQ(columnName(2), QStringLiteral("2小節目 前半、今の音: ラ A4"));
    EXPECT_EQ(columnName(3), QStringLiteral("2小節目 後半、今の音: ソ G4"));

    std::vector<QString> duringPlay;
    rig.pump.afterMs(100, [&] { duringPlay.push_back(words()); });
    rig.pump.afterMs(200, [&] { window.playClicked(); });  // a second playback inside the first
    rig.pump.afterMs(7000, [&] { duringPlay.push_back(words()); });
    window.playClicked();
    duringPlay.push_back(words());
    EXPECT_EQ(duringPlay, (std::vector<QString>{QStringLiteral("再生を始めます"),
                                                QStringLiteral("再生を始めます"),
                                                QStringLiteral("再生が終わりました")}));

    window.resetClicked();
    EXPECT_EQ(words(), QStringLiteral("初期画面に戻しました。旋律はすべて ソ G4 です。"));
    EXPECT_EQ(columnName(2), QStringLiteral("2小節目 前半、今の音: ソ G4"));
}

TEST(Accessibility, RhythmPatternsInWords) {
    const std::vector<QString> words{"二分音符", "四分音符 2つ", "八分音符 4つ",
                                     "四分音符と八分音符 2つ", "付点四分音符と八分音符"};
    for (std::int16_t code = 0; code < 5; ++code) {
        EXPECT_EQ(RhythmWords(code), words[code]) << code;
    }
    for (const QString& w : words) {
        EXPECT_TRUE(LegendText().contains(w)) << w.toStdString();
    }
}

TEST(Accessibility, ScoreAndRhythmButtonsReadTheMelodyAfterEveryChange) {
    WindowRig rig;
    MelodyWindow& window = *rig.window;
    const QString initial =
        "1小節目 前半: ソ G4、二分音符。1小節目 後半: ソ G4、二分音符。"
        "2小節目 前半: ソ G4、二分音符。2小節目 後半: ソ G4、二分音符。"
        "3小節目 前半: ソ G4、二分音符。3小節目 後半: ソ G4、二分音符。4小節目: ソ G4、全音符。";
    QAccessibleInterface* score = Of(window.controls().score);
    EXPECT_EQ(score->text(QAccessible::Description), initial);
    EXPECT_FALSE(Of(window.controls().legend)->text(QAccessible::Description).isEmpty());

    window.rhythmClicked(0);
    EXPECT_EQ(Of(window.controls().rhythmButtons[0])->text(QAccessible::Name),
              QStringLiteral("リズム 1小節目 前半、四分音符 2つ"));
    EXPECT_EQ(Of(window.controls().rhythmButtons[0])->text(QAccessible::Description), QString());
    EXPECT_EQ(Of(window.controls().rhythmButtons[1])->text(QAccessible::Name),
              QStringLiteral("リズム 1小節目 後半、二分音符"));
    EXPECT_TRUE(score->text(QAccessible::Description)
                    .startsWith(QStringLiteral(
                        "1小節目 前半: ソ G4、四分音符 2つ。1小節目 後半: ソ G4、二分音符。")));

    window.noteClicked(9);   // cell 2: A4
    window.noteClicked(27);  // cell 6: C4
    EXPECT_TRUE(score->text(QAccessible::Description)
                    .contains(QStringLiteral("2小節目 前半: ラ A4、二分音符。")));
    EXPECT_TRUE(
        score->text(QAccessible::Description).endsWith(QStringLiteral("4小節目: ド C4、全音符。")));

    for (int i = 0; i < 4; ++i) {
        window.rhythmClicked(5);
    }
    EXPECT_EQ(Of(window.controls().rhythmButtons[5])->text(QAccessible::Name),
              QStringLiteral("リズム 3小節目 後半、付点四分音符と八分音符"));
    EXPECT_TRUE(score->text(QAccessible::Description)
                    .contains(QStringLiteral("3小節目 後半: ソ G4、付点四分音符と八分音符。")));

    window.resetClicked();
    EXPECT_EQ(score->text(QAccessible::Description), initial);
    EXPECT_EQ(Of(window.controls().rhythmButtons[0])->text(QAccessible::Name),
              QStringLiteral("リズム 1小節目 前半、二分音符"));
}

TEST(Accessibility, PlayButtonIsBusyWhilePlayingAlsoWhenNested) {
    WindowRig rig;
    MelodyWindow& window = *rig.window;
    QAccessibleInterface* play = Of(window.controls().playButton);
    std::vector<std::pair<bool, QString>> seen;
    auto look = [&] {
        seen.emplace_back(play->state().busy, play->text(QAccessible::Description));
    };
    rig.pump.afterMs(100, look);
    rig.pump.afterMs(200, [&] { window.playClicked(); });  // a second playback inside the first
    rig.pump.afterMs(7000, look);                          // the inner one still plays
    EXPECT_FALSE(play->state().busy);
    window.playClicked();
    look();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(true, QStringLiteral("再生中")));
    EXPECT_EQ(seen[1], std::make_pair(true, QStringLiteral("再生中")));
    EXPECT_EQ(seen[2], std::make_pair(false, QString()));
}

TEST(Accessibility, WithoutMidiOutputTheWindowSaysThereIsNoSound) {
    WindowRig none(0);
    EXPECT_EQ(Of(none.window.get())->text(QAccessible::Description), kNoSoundDescription);
    EXPECT_TRUE(kNoSoundDescription.contains(QStringLiteral("音は出ません")));
    WindowRig some(1);
    EXPECT_EQ(Of(some.window.get())->text(QAccessible::Description), QString());
}

// Return and Enter press a focused button as Space does: the button's handler runs once, on the
// key's release.
TEST(Accessibility, ReturnAndEnterPressAButtonAsSpaceDoes) {
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        WindowRig rig;
        MelodyWindow& window = *rig.window;
        auto press = [key, &window](QWidget* w) {
            const MelodyModel before = window.model();
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(w, &down);
            EXPECT_TRUE(static_cast<QAbstractButton*>(w)->isDown());
            EXPECT_EQ(window.model().cellDegree, before.cellDegree) << "pressed before the release";
            EXPECT_EQ(window.model().cellRhythm, before.cellRhythm) << "pressed before the release";
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(w, &up);
        };
        press(window.controls().noteButtons[5]);
        EXPECT_EQ(window.model().cellDegree[1], window.model().buttonDegree[5]);
        EXPECT_TRUE(Checked(window.controls().noteButtons[5]));
        press(window.controls().rhythmButtons[3]);
        press(window.controls().rhythmButtons[3]);
        EXPECT_EQ(window.model().cellRhythm[3], FourEighths);
        press(window.controls().resetButton);
        EXPECT_FALSE(Checked(window.controls().noteButtons[5]));
        EXPECT_EQ(window.model().cellRhythm[3], HalfNote);
    }
}

}  // namespace
}  // namespace hamonera::test
