#pragma once

#include <memory>

#include "app/Lifecycle.h"
#include "model/MelodyModel.h"
#include "score/MelodyNotation.h"
#include "sound/Module1.h"
#include "sound/RecordingMidiOutput.h"
#include "support/FakeClock.h"
#include "support/Fakes.h"
#include "support/ScriptedPump.h"
#include "window/Form1.h"
#include "window/PictureBox.h"

namespace hamonera::test {

inline const QString kAppFolder = QStringLiteral("/opt/hamonera");

inline QString PicturePath(int number) {
    return kAppFolder + QStringLiteral("/%1.jpg").arg(number);
}

// What DrawMelody draws for the model on a fresh surface set up like the given score: its
// background, fill colour and line objects.
inline QImage ScoreDrawnFrom(const DrawingSurface& score, const MelodyModel& model) {
    DrawingSurface fresh(score.width(), score.height());
    fresh.Picture = score.Picture;
    fresh.ForeColor = score.ForeColor;
    fresh.FillColor = score.FillColor;
    fresh.DrawWidth = 3;
    for (const LineObject* l : score.lineObjects()) {
        fresh.addLineObject(l->X1(), l->Y1(), l->X2(), l->Y2(), l->BorderWidth(), l->color());
    }
    DrawMelody(fresh, model);
    return fresh.toImage();
}

// The whole window on a fake clock, a recording MIDI output and recorded picture files, started
// the way the program starts (with or without a MIDI output).
struct FormRig {
    explicit FormRig(int devices = 1, bool load = true) : out(clock, devices) {
        form = std::make_unique<Form1>(module1, pictures, kAppFolder);
        form->onQuit = [this] { Quit(module1, ender); };
        if (load) {
            Form_Load(*form, module1, alerts);
        }
    }

    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out;
    Module1 module1{out, clock, pump};
    RecordingPictureLoader pictures;
    RecordingAlerts alerts;
    ThrowingEnder ender;
    std::unique_ptr<Form1> form;

    DrawingSurface& score() { return form->Picture1->surface(); }
};

}  // namespace hamonera::test
