/*
 * Calls the window's click handlers directly and checks the faces, the model, the MIDI messages
 * and the score they leave behind. Building a rig already loads pictures and opens the output, so
 * tests that compare those records clear them first. A preview or a playback runs the pump while
 * its notes sound, so a callback scheduled beforehand fires inside the click; that is how clicks
 * nested in other clicks are made. After such a nesting the outer click resumes last, and several
 * tests check that it does not overwrite what the inner one did.
 */
#include <gtest/gtest.h>

#include "sound/MelodyPlayback.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"

namespace hamonera::test {
namespace {

// The file number of the normal (2x) or selected (3x) picture of a degree.
int NormalFile(int degree) {
    // Degrees 0 to 7 give files 28 down to 21, so A4, degree 5, is file 23.
    return 28 - degree;
}
int SelectedFile(int degree) {
    // Ten above the normal file of the same degree: 33 for A4.
    return 38 - degree;
}

QImage Face(const WindowRig& rig, int k) {
    return rig.window->controls().noteButtons[k]->picture();
}
QImage FileFace(int number) {
    // QImage compares contents, so a picture made afresh from the path equals the one a button
    // holds.
    return RecordingPictureLoader::PictureOf(PicturePath(number));
}

// Which face each button of a column shows: 'n' normal, 's' selected, '?' anything else.
std::string ColumnFaces(const WindowRig& rig, int cell) {
    std::string faces;
    // The buttons are numbered column by column, four to a cell: cell 2 has buttons 8 to 11.
    for (int k = 4 * cell; k < 4 * cell + 4; ++k) {
        const int degree = rig.window->model().buttonDegree[k];
        const QImage face = Face(rig, k);
        faces += face == FileFace(NormalFile(degree))     ? 'n'
                 : face == FileFace(SelectedFile(degree)) ? 's'
                                                          : '?';
    }
    return faces;
}

TEST(NoteButton, ClickResetsColumnPreviewsThenSelectsAndRedraws) {
    WindowRig rig;
    rig.window->noteClicked(12);  // another column keeps its selection throughout
    rig.pictures.loaded.clear();
    rig.out.clear();
    std::string duringPreview;
    // The preview lasts 100 ms, so this looks at the column halfway through it.
    rig.pump.afterMs(50, [&] { duringPreview = ColumnFaces(rig, 2); });
    const std::int64_t start = rig.clock.nowNanoseconds();

    rig.window->noteClicked(9);

    // Buttons 8 to 11 have degrees 7, 5, 3 and 0, hence the normal files 21, 23, 25 and 28 in that
    // order. The selected face of degree 5, file 33, comes after them.
    EXPECT_EQ(rig.pictures.loaded, (QStringList{PicturePath(21), PicturePath(23), PicturePath(25),
                                                PicturePath(28), PicturePath(33)}));
    EXPECT_EQ(duringPreview, "nnnn");
    EXPECT_EQ(ColumnFaces(rig, 2), "nsnn");
    EXPECT_EQ(ColumnFaces(rig, 3), "snnn");
    EXPECT_EQ(rig.window->model().cellDegree[2], 5);
    EXPECT_EQ(rig.window->model().currentCell, 2);
    const auto& e = rig.out.entries();
    ASSERT_EQ(e.size(), 2u);
    // The lowest byte, 90, is note on, the next, 45 hex, is the key, and 7F is the velocity. The
    // second message repeats it with velocity 0, which ends the note.
    EXPECT_EQ(e[0].message, 0x007F4590u);  // key 69, A4
    EXPECT_EQ(e[1].message, 0x00004590u);
    EXPECT_EQ(e[0].timeNanoseconds, start);
    EXPECT_EQ(e[1].timeNanoseconds - start, Ms(100));
    // The expected picture is drawn anew from the model, so a change that reached the model but
    // not the score fails here.
    EXPECT_EQ(rig.score().toImage(), test::ScoreDrawnFrom(rig.score(), rig.window->model()));
}

TEST(NoteButton, ButtonsOfCellFiveAndSixUseTheirOwnFiles) {
    struct Case {
        std::int16_t button;
        int cell, degree, key;
    };
    // The columns do not all have the same tones: cell 5 runs from B4 down to D4, while cell 6
    // runs from C5 down to C4.
    for (const Case c :
         {Case{20, 5, 6, 71}, Case{23, 5, 1, 62}, Case{27, 6, 0, 60}, Case{24, 6, 7, 72}}) {
        WindowRig rig;
        rig.pictures.loaded.clear();
        rig.out.clear();
        rig.window->noteClicked(c.button);
        EXPECT_EQ(rig.window->model().cellDegree[c.cell], c.degree);
        EXPECT_EQ(rig.pictures.loaded.back(), PicturePath(SelectedFile(c.degree)));
        EXPECT_EQ(Face(rig, c.button), FileFace(SelectedFile(c.degree)));
        // NoteOnMessage counts semitones from middle C, key 60, so B4, key 71, is passed as 11.
        EXPECT_EQ(rig.out.messages().front(), NotePlayer::NoteOnMessage(c.key - 60));
    }
}

TEST(NoteButton, ClickingTheSelectedButtonAgainSoundsAndSelectsItAgain) {
    WindowRig rig;
    rig.window->noteClicked(1);
    rig.out.clear();
    std::string duringPreview;
    rig.pump.afterMs(50, [&] { duringPreview = ColumnFaces(rig, 0); });
    rig.window->noteClicked(1);
    // The melody's tone stays the same on this second click, yet the face goes back to normal for
    // the preview and has to be selected again afterwards.
    EXPECT_EQ(duringPreview, "nnnn");
    EXPECT_EQ(ColumnFaces(rig, 0), "nsnn");
    EXPECT_EQ(rig.out.messages().size(), 2u);
}

TEST(NoteButton, SecondClickInTheColumnDuringAPreviewLeavesOneSelectedFace) {
    WindowRig rig;
    // Fires halfway through the preview of button 9, so the click on button 10 runs to its end
    // before the first click goes on.
    rig.pump.afterMs(50, [&] { rig.window->noteClicked(10); });
    rig.window->noteClicked(9);
    // Degree 3 is button 10's. The first click finishes last and must not select its own face over
    // the later choice.
    EXPECT_EQ(rig.window->model().cellDegree[2], 3);
    EXPECT_EQ(ColumnFaces(rig, 2), "nnsn");
    EXPECT_EQ(rig.score().toImage(), test::ScoreDrawnFrom(rig.score(), rig.window->model()));
}

TEST(NoteButton, ClickInAnotherColumnDuringAPreviewKeepsBothSelections) {
    WindowRig rig;
    rig.pump.afterMs(50, [&] { rig.window->noteClicked(4); });
    rig.window->noteClicked(0);
    // Here the resumed click must still select its face: a later click cancels that step only when
    // it changed the same column.
    EXPECT_EQ(ColumnFaces(rig, 0), "snnn");
    EXPECT_EQ(ColumnFaces(rig, 1), "snnn");
}

TEST(NoteButton, ResetDuringAPreviewLeavesEveryFaceNormal) {
    WindowRig rig;
    rig.pump.afterMs(50, [&] { rig.window->resetClicked(); });
    rig.window->noteClicked(9);
    for (int cell = 0; cell < kCellCount; ++cell) {
        EXPECT_EQ(ColumnFaces(rig, cell), "nnnn") << "cell " << cell;
    }
    // The reset is applied once more to a copy to get the expected degrees. They differ from the
    // window's if the resumed click writes its tone back.
    MelodyModel reset = rig.window->model();
    reset.resetMelody();
    EXPECT_EQ(rig.window->model().cellDegree, reset.cellDegree);
}

TEST(NoteButton, UnreadablePictureShowsTheSyllableAndIsReportedOnce) {
    WindowRig rig;
    // File 33 is button 9's selected face and 21 is button 8's normal one, so one click meets both
    // failures.
    rig.pictures.missing = {PicturePath(33), PicturePath(21)};
    testing::internal::CaptureStderr();
    rig.window->noteClicked(9);
    rig.window->noteClicked(9);
    const std::string err = testing::internal::GetCapturedStderr();
    const GraphicalButton* b9 = rig.window->controls().noteButtons[9];
    EXPECT_TRUE(b9->showsFallback());
    EXPECT_EQ(b9->fallbackText(), QStringLiteral("ラ"));
    EXPECT_TRUE(rig.window->controls().noteButtons[8]->showsFallback());
    EXPECT_FALSE(rig.window->controls().noteButtons[10]->showsFallback());
    // The click still finished: the model, the sound and the score all changed.
    EXPECT_EQ(rig.window->model().cellDegree[2], 5);
    EXPECT_EQ(rig.score().toImage(), test::ScoreDrawnFrom(rig.score(), rig.window->model()));
    for (int file : {33, 21}) {
        const std::string line = "cannot read picture " + PicturePath(file).toStdString() + "\n";
        const auto first = err.find(line);
        ASSERT_NE(first, std::string::npos) << err;
        // A second match from just past the first would mean the file was reported again by the
        // second click.
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    }
}

TEST(ResetButton, RestoresFacesMelodyAndTheInitialScore) {
    WindowRig rig;
    const QImage initial = rig.score().toImage();
    // These buttons lie in cells 0, 2, 3, 5 and 6, so the reset has selected faces to undo in five
    // columns.
    for (std::int16_t k : {0, 9, 14, 20, 27})
        rig.window->noteClicked(k);
    rig.window->rhythmClicked(3);
    rig.pictures.loaded.clear();
    rig.out.clear();

    rig.window->resetClicked();

    // Each button's normal file, in the buttons' order, read once for all buttons sharing it.
    QStringList expected;
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const QString path = PicturePath(NormalFile(rig.window->model().buttonDegree[k]));
        if (!expected.contains(path)) {
            expected.push_back(path);
        }
    }
    EXPECT_EQ(rig.pictures.loaded, expected);
    for (int cell = 0; cell < kCellCount; ++cell)
        EXPECT_EQ(ColumnFaces(rig, cell), "nnnn");
    for (auto d : rig.window->model().cellDegree)
        EXPECT_EQ(d, 4);
    for (auto r : rig.window->model().cellRhythm)
        EXPECT_EQ(r, HalfNote);
    EXPECT_TRUE(rig.out.entries().empty());
    EXPECT_EQ(rig.score().toImage(), initial);
    EXPECT_EQ(rig.score().fillColor, QColor(Qt::black));
    EXPECT_EQ(rig.score().fillStyle, FillStyle::Solid);
}

TEST(RhythmButton, CyclesItsCellRedrawsAndSoundsNothing) {
    WindowRig rig;
    rig.out.clear();
    QImage before = rig.score().toImage();
    // The cell starts at code 0, the half note, so five clicks pass through all five patterns and
    // wrap from 4 back to 0.
    for (std::int16_t expected : {1, 2, 3, 4, 0}) {
        rig.window->rhythmClicked(4);
        EXPECT_EQ(rig.window->model().cellRhythm[4], expected);
        const QImage now = rig.score().toImage();
        EXPECT_EQ(now, test::ScoreDrawnFrom(rig.score(), rig.window->model()));
        EXPECT_NE(now, before) << "code " << expected;
        before = now;
    }
    EXPECT_TRUE(rig.out.entries().empty());
    for (int c : {0, 1, 2, 3, 5})
        EXPECT_EQ(rig.window->model().cellRhythm[c], HalfNote);
}

TEST(PlayButton, PlaysTheMelodyWithClicksTakingEffectFromTheNextNote) {
    WindowRig rig;
    rig.out.clear();
    // During cell 0: cell 1 becomes C5 and cell 2 two quarter notes; the reset button is not
    // pressed, so both changes are heard.
    rig.pump.afterMs(300, [&] {
        // Both handlers run inside the playback while its first note sounds. The note click
        // returns after its own preview, and the playback reads cells 1 and 2 later, so it meets
        // the new values.
        rig.window->noteClicked(4);
        rig.window->rhythmClicked(2);
    });
    rig.window->playClicked();
    // G4, the C5 preview, then C5 for cell 1, cell 2 twice, and the rest on G4.
    EXPECT_EQ(rig.out.startedKeys(), (std::vector<int>{67, 72, 72, 67, 67, 67, 67, 67, 67}));
    EXPECT_TRUE(rig.out.soundingKeys().empty());
}

TEST(PlayButton, NestedPlaybacksStopAtTheLimitAndEveryOtherButtonStillWorks) {
    WindowRig rig;
    rig.out.clear();
    int deepest = 0;
    for (int i = 1; i <= 5000; ++i) {
        // The callbacks are a microsecond apart, so all 5000 fall within the first 5 ms, while the
        // outermost playback is still on its first note. Calls beyond the limit must return
        // without playing.
        rig.pump.at(rig.clock.nowNanoseconds() + i * 1000, [&] {
            rig.window->playClicked();
            deepest = std::max(deepest, rig.window->playbackDepth());
        });
    }
    // A note click deep inside the nested playbacks still runs all its steps.
    rig.pump.afterMs(50, [&] {
        deepest = std::max(deepest, rig.window->playbackDepth());
        rig.window->noteClicked(0);
    });
    rig.window->playClicked();
    EXPECT_EQ(deepest, MelodyWindow::kMaxPlaybackDepth);
    // The depth has to be counted back down as the playbacks return, or later presses of the play
    // button would be refused.
    EXPECT_EQ(rig.window->playbackDepth(), 0);
    EXPECT_EQ(rig.window->model().cellDegree[0], 7);
    EXPECT_EQ(ColumnFaces(rig, 0), "snnn");
    // Four whole playbacks and the preview, each note ended.
    EXPECT_EQ(rig.out.messages().size(), 4u * 14u + 2u);
    EXPECT_TRUE(rig.out.soundingKeys().empty());
}

}  // namespace
}  // namespace hamonera::test
