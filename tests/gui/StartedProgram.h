#pragma once

// The program started as main starts it, over a given MIDI output, on a fake clock and a
// scripted event pump, with the real ProcessEnder: for death tests, in which a quit really ends
// the process and the parent test reads what the output was told.

#include "app/Platform.h"
#include "support/WindowRig.h"

namespace hamonera::test {

struct StartedProgram {
    FakeClock clock;
    ScriptedPump pump{clock};
    NotePlayer notePlayer;
    RecordingPictureLoader pictures;
    RecordingAlerts alerts;
    ProcessEnder ender;
    MelodyWindow form;

    explicit StartedProgram(MidiOutput& out)
        : notePlayer(out, clock, pump), form(notePlayer, pictures, kAppFolder) {
        form.onQuit = [this] { Quit(notePlayer, ender); };
        LoadWindow(form, notePlayer, alerts);
        form.show();
    }
};

}  // namespace hamonera::test
