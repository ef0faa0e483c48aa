#pragma once

#include <array>

#include "model/MelodyModel.h"

class QWidget;

namespace hamonera {

class Announcer;
class GraphicalButton;
class PictureBox;

// The window's controls that the keyboard and a screen reader reach, by role and place, and the
// melody they show: what the accessibility layer needs of the window. The window fills it in as
// it makes its controls; every pointer stays valid as long as the window lives.
struct WindowControls {
    QWidget* window = nullptr;           // the window itself, parent of the note columns
    const MelodyModel* model = nullptr;  // the melody the score and the buttons show

    GraphicalButton* resetButton = nullptr;                           // "初期画面"
    std::array<GraphicalButton*, kHalfBarCellCount> rhythmButtons{};  // under each half-bar cell
    GraphicalButton* playButton = nullptr;
    // Button k stands in cell k / kRowsPerCell, row k % kRowsPerCell (from the highest tone).
    std::array<GraphicalButton*, kNoteButtonCount> noteButtons{};
    GraphicalButton* quitButton = nullptr;  // "終了"
    PictureBox* score = nullptr;
    PictureBox* legend = nullptr;    // the rhythm legend
    Announcer* announcer = nullptr;  // what a screen reader is to say at once

    GraphicalButton* noteButton(int cell, int row) const {
        return noteButtons[kRowsPerCell * cell + row];
    }
};

}  // namespace hamonera
