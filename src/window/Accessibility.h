#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "model/MelodyModel.h"

namespace hamonera {

class MelodyWindow;
class GraphicalButton;

// What a screen reader and the keyboard are told about the window, through Qt's accessibility
// interfaces: the note buttons stand in one group per column, named for its place in the melody,
// and are checked when they show their selected face; the rhythm buttons say which cell they
// change and the rhythm they now hold; the score reads the melody as text; the play button is
// busy while it plays. Each change is announced with the event a screen reader listens for.

// A tone in words, its syllable and its pitch name: "ラ A4"; also a note button's name.
QString ToneWords(std::int16_t degree);

// The place of a melody cell in words: "1小節目 前半", "1小節目 後半", ..., "4小節目".
QString CellPlace(int cell);

// A rhythm pattern in words, from the note lengths it plays: "二分音符", "四分音符 2つ", ...
QString RhythmWords(std::int16_t code);

// The melody as text, cell by cell: its place, its tone and its rhythm.
QString MelodyText(const MelodyModel& model);

// What the rhythm legend shows, in words.
QString LegendText();

// Makes Qt give the window and its controls the interfaces here. Run before the window's
// controls are made: Qt keeps the first interface it makes for an object.
void InstallAccessibleInterfaces();

// Gives the controls their names and puts the note buttons in their groups, the columns
// (NoteColumn). Run once, when the controls have been made.
void InstallAccessibility(MelodyWindow& form);

// Whether note button `button` is the tone chosen for its cell: checked from the moment it is
// picked (its selected face shows once its note has sounded). A change is announced as a change
// of its checked state, and makes the chosen button its column's Tab stop.
void ShowNoteChosen(GraphicalButton& button, bool chosen);
bool NoteChosen(const GraphicalButton& button);

// Brings the score's text, the rhythm buttons' patterns and the columns' tones up to date with
// the model, announcing each one that changed. Run after every change of the melody.
void ShowMelody(MelodyWindow& form);

// While one of these lives the play button says it is playing (busy, "再生中"); the start and
// the end of the outermost playback are said aloud.
class PlayingShown {
public:
    explicit PlayingShown(MelodyWindow& form);
    ~PlayingShown();
    PlayingShown(const PlayingShown&) = delete;
    PlayingShown& operator=(const PlayingShown&) = delete;

private:
    MelodyWindow& form_;
};

}  // namespace hamonera
