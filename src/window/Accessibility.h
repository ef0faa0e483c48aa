#pragma once

namespace hamonera {

struct WindowControls;

// What a screen reader and the keyboard are told about the window, through Qt's accessibility
// interfaces: the note buttons stand in one group per column, named for its place in the melody,
// and are checked when they show their selected face; the rhythm buttons say which cell they
// change and the rhythm they now hold; the score reads the melody as text; the play button is
// busy while it plays. Each change is announced with the event a screen reader listens for.

// Makes Qt give the window and its controls the interfaces here. Run before the window's
// controls are made: Qt keeps the first interface it makes for an object.
void InstallAccessibleInterfaces();

// Gives the controls their names and puts the note buttons in their groups, the columns
// (NoteColumn). Run once, when the controls have been made.
void InstallAccessibility(const WindowControls& controls);

// Brings the score's text, the rhythm buttons' patterns and the columns' tones up to date with
// the model, announcing each one that changed. Run after every change of the melody.
void ShowMelody(const WindowControls& controls);

// While one of these lives the play button says it is playing (busy, "再生中"); the start and
// the end of the outermost playback are said aloud.
class PlayingShown {
public:
    explicit PlayingShown(const WindowControls& controls);
    ~PlayingShown();
    PlayingShown(const PlayingShown&) = delete;
    PlayingShown& operator=(const PlayingShown&) = delete;

private:
    const WindowControls& controls_;
};

}  // namespace hamonera
