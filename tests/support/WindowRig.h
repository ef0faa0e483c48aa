#pragma once

// The whole window on fakes, as the window tests start it, and what they compare its score with.

#include <memory>

#include "app/Lifecycle.h"
#include "model/MelodyModel.h"
#include "score/MelodyNotation.h"
#include "sound/NotePlayer.h"
#include "support/FakeClock.h"
#include "support/Fakes.h"
#include "support/RecordingMidiOutput.h"
#include "support/ScriptedPump.h"
#include "window/MelodyWindow.h"
#include "window/PictureBox.h"

namespace hamonera::test {

inline const QString kAppFolder = QStringLiteral("/opt/hamonera");

inline QString PicturePath(int number) {
    return kAppFolder + QStringLiteral("/%1.jpg").arg(number);
}

// A fresh surface set up like the given score (its background, colours, pen and line objects)
// with what DrawMelody draws for the model on it.
inline std::unique_ptr<DrawingSurface> ScoreSurfaceDrawnFrom(const DrawingSurface& score,
                                                             const MelodyModel& model) {
    auto fresh = std::make_unique<DrawingSurface>(score.width(), score.height());
    fresh->picture = score.picture;
    fresh->sharpPicture = score.sharpPicture;
    fresh->foreColor = score.foreColor;
    fresh->fillColor = score.fillColor;
    fresh->drawWidth = 3;
    for (const LineObject* l : score.lineObjects()) {
        fresh->addLineObject(l->x1(), l->y1(), l->x2(), l->y2(), l->borderWidth(), l->color());
    }
    DrawMelody(*fresh, model);
    return fresh;
}

// The image of that surface.
inline QImage ScoreDrawnFrom(const DrawingSurface& score, const MelodyModel& model) {
    return ScoreSurfaceDrawnFrom(score, model)->toImage();
}

// The whole window on a fake clock, a recording MIDI output and recorded picture files, started
// the way the program starts (with or without a MIDI output).
struct WindowRig {
    explicit WindowRig(int devices = 1, bool load = true) : out(clock, devices) {
        window = std::make_unique<MelodyWindow>(notePlayer, pictures, kAppFolder);
        window->onQuit = [this] { Quit(notePlayer, ender); };
        if (load) {
            LoadWindow(*window, notePlayer, alerts);
        }
    }

    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out;
    NotePlayer notePlayer{out, clock, pump};
    RecordingPictureLoader pictures;
    RecordingAlerts alerts;
    ThrowingEnder ender;
    std::unique_ptr<MelodyWindow> window;

    DrawingSurface& score() { return window->controls().score->surface(); }
};

// The window started and shown as the program starts it, on a fake clock and the given output,
// whose quit ends this process as the program's quit does: for death tests, which watch the
// output from the parent process.
struct ProcessEndingWindow {
    explicit ProcessEndingWindow(MidiOutput& out) : notePlayer(out, clock, pump) {
        window.onQuit = [this] { Quit(notePlayer, ender); };
        LoadWindow(window, notePlayer, alerts);
        window.show();
    }

    FakeClock clock;
    ScriptedPump pump{clock};
    NotePlayer notePlayer;
    RecordingPictureLoader pictures;
    RecordingAlerts alerts;
    ProcessEnder ender;
    MelodyWindow window{notePlayer, pictures, kAppFolder};
};

}  // namespace hamonera::test
