// Where the time of a start goes: the steps of the program's main() with the real classes, each
// timed, up to the window's first paint; then, with --parts, the pieces of those steps on their
// own (the font database, the embedded synthesizer's driver start and soundfont load, the
// PulseAudio server asked its name, the sequencer, the window's construction) in a fresh process.
//
// Prints one line per step, "STEP name|ms of the step|ms since the start", for startup_bench to
// gather. The start is the moment given in HAMONERA_BENCH_T0_NS (CLOCK_MONOTONIC nanoseconds,
// set by whoever started this process just before starting it), else the entry into main().
//
// With --bare it takes the bare window's start (startup_bench's anchor) through the same steps.
//
// Usage: startup_steps [--parts | --bare]   (needs a display, or QT_QPA_PLATFORM=offscreen)
#include <fluidsynth.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/FontWarmUp.h"
#include "app/Fonts.h"
#include "app/Lifecycle.h"
#include "app/Platform.h"
#include "app/SoundModule.h"
#include "sound/AlsaSequencerOutput.h"
#include "sound/BackgroundBuiltMidiOutput.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"
#include "sound/PulseServerProbe.h"
#include "sound/SoundFontPaths.h"
#include "sound/SteadyClock.h"
#include "support/Processes.h"
#include "support/RecordingMidiOutput.h"
#include "window/DesignPictures.h"
#include "window/FilePictureLoader.h"
#include "window/MelodyWindow.h"
#include "window/PictureBox.h"
#include "window/QtEventPump.h"

namespace {

using hamonera::test::NowNanoseconds;

class Steps {
public:
    Steps() : start_(NowNanoseconds()), last_(start_) {
        if (const char* t0 = std::getenv("HAMONERA_BENCH_T0_NS")) {
            const std::int64_t entered = start_;
            start_ = last_ = std::strtoll(t0, nullptr, 10);
            step("process start to main() (exec, loading libraries)", entered);
        }
    }
    void step(const char* name) { step(name, NowNanoseconds()); }

private:
    void step(const char* name, std::int64_t now) {
        std::printf("STEP %s|%.3f|%.3f\n", name, (now - last_) * 1e-6, (now - start_) * 1e-6);
        std::fflush(stdout);
        last_ = now;
    }
    std::int64_t start_;
    std::int64_t last_;
};

// Notes the window's first expose and the end of its first paint.
class FirstPaint : public QObject {
public:
    bool exposed = false;
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            exposed = true;
        } else if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

// Startup without a MIDI output would stop at a modal message; here it only says so.
class NoteAlerts final : public hamonera::StartupAlerts {
public:
    void beep() override {}
    void showMessage(const QString&) override {
        std::printf("NOTE no MIDI output: the program would show its message box here\n");
    }
};

void WaitForFirstPaint(QWidget& window, Steps& steps) {
    FirstPaint watch;
    window.installEventFilter(&watch);
    if (window.windowHandle() != nullptr) {
        window.windowHandle()->installEventFilter(&watch);
    }
    bool exposedNoted = false;
    const std::int64_t giveUp = NowNanoseconds() + 20'000'000'000;
    while (!watch.painted && NowNanoseconds() < giveUp) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (watch.exposed && !exposedNoted) {
            exposedNoted = true;
            steps.step("show() to exposed and painted");
        }
    }
    if (!exposedNoted) {
        steps.step("show() to painted");
    }
    window.removeEventFilter(&watch);
    if (window.windowHandle() != nullptr) {
        window.windowHandle()->removeEventFilter(&watch);
    }
}

// The steps of main(), in its order, up to the first paint.
int RunMain(int argc, char** argv) {
    Steps steps;
    hamonera::FontWarmUp fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hamonera"));
    QApplication::setApplicationDisplayName(QStringLiteral("ハモネラ"));
    steps.step("QApplication (font configuration read beside it)");
    hamonera::InstallFontSubstitutes();
    fonts.finish();
    steps.step("font substitutes, font configuration read");
    hamonera::LoadDesignPictureReaders();
    hamonera::MelodyWindow::DecodePicturesAhead();
    QAccessible::isActive();
    steps.step("picture reader, pictures' decoding begun, accessibility bridge");

    hamonera::DefaultMidiOutput* synth = nullptr;
    // As in the program, the output's thread probes whether anything could sound, counts the
    // built-in synth and waits until the window is shown to build the rest. (Here the sound
    // libraries are linked, not loaded with the program's module.)
    hamonera::BackgroundBuiltMidiOutput output(
        [&synth](const hamonera::BackgroundBuiltMidiOutput::CountKnown& countKnown) {
            return hamonera::LoadWhereSomethingCouldSound(
                hamonera::SoundProbePlaces{}, countKnown,
                [&synth](const std::function<void(int)>& told) {
                    auto built = std::make_unique<hamonera::DefaultMidiOutput>(
                        hamonera::FluidSynthOutput::Options{}, told);
                    synth = built.get();
                    return std::unique_ptr<hamonera::MidiOutput>(std::move(built));
                });
        },
        hamonera::BackgroundBuiltMidiOutput::AfterCount::Hold);
    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::NotePlayer notePlayer(output, clock, pump);
    hamonera::FilePictureLoader pictures;
    NoteAlerts alerts;

    // The button pictures lie beside the program, one folder up from here.
    hamonera::MelodyWindow window(notePlayer, pictures, QApplication::applicationDirPath() + "/..");
    steps.step("MelodyWindow construction");
    output.deviceCount();
    steps.step("wait for the count of outputs (where anything could sound)");
    hamonera::LoadWindow(window, notePlayer, alerts);
    steps.step("LoadWindow (count, open, tables, first screen)");
    window.show();
    output.finishBuilding();
    window.controls().score->setFocus();
    steps.step("show()");
    WaitForFirstPaint(window, steps);
    output.output();
    steps.step("wait for the synth and its soundfont, after the window (as the first note does)");
    std::printf("NOTE embedded synthesizer: %s\n",
                synth != nullptr && synth->hasEmbeddedSynth() ? "started" : "not available");
    return 0;
}

void SetInt(fluid_settings_t* settings, const char* name, int value) {
    if (fluid_settings_get_type(settings, name) == FLUID_INT_TYPE) {
        fluid_settings_setint(settings, name, value);
    }
}

void Silence(int, const char*, void*) {}

// The embedded synthesizer's start taken apart, with the settings the program uses.
void FluidSynthParts(Steps& steps) {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, Silence, nullptr);
    }
    fluid_settings_t* settings = new_fluid_settings();
    SetInt(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings, "synth.sample-rate", hamonera::FluidSynthOutput::kSampleRate);
    SetInt(settings, "audio.period-size", hamonera::FluidSynthOutput::kPeriodSize);
    SetInt(settings, "audio.periods", hamonera::FluidSynthOutput::kPeriods);
    SetInt(settings, "audio.pulseaudio.adjust-latency", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    steps.step("fluidsynth: settings and synth");
    fluid_settings_setstr(settings, "audio.driver", "pulseaudio");
    fluid_audio_driver_t* driver = new_fluid_audio_driver(settings, synth);
    steps.step(driver != nullptr ? "fluidsynth: pulseaudio driver started"
                                 : "fluidsynth: pulseaudio driver failed");
    if (driver == nullptr) {
        fluid_settings_setstr(settings, "audio.driver", "alsa");
        driver = new_fluid_audio_driver(settings, synth);
        steps.step(driver != nullptr ? "fluidsynth: alsa driver started"
                                     : "fluidsynth: alsa driver failed");
    }
    const auto fonts = hamonera::InstalledSystemSoundFonts();
    if (!fonts.empty()) {
        const int id = fluid_synth_sfload(synth, fonts.front().c_str(), 1);
        const std::string name =
            "fluidsynth: soundfont " + fonts.front() + (id == FLUID_FAILED ? " failed" : " loaded");
        steps.step(name.c_str());
    }
    if (driver != nullptr) {
        delete_fluid_audio_driver(driver);
        steps.step("fluidsynth: driver stopped");
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    steps.step("fluidsynth: synth and soundfont deleted");
}

// The pieces on their own.
int RunParts(int argc, char** argv) {
    Steps steps;
    QApplication app(argc, argv);
    steps.step("QApplication");
    hamonera::InstallFontSubstitutes();
    QFontDatabase::families();
    steps.step("font database");
    {
        QFont title(QStringLiteral("ＭＳ Ｐゴシック"));
        title.setPointSizeF(36);
        const QFontMetricsF metrics(title);
        metrics.horizontalAdvance(QStringLiteral("和音にふくまれる音を使って"));
    }
    steps.step("first Japanese text measured");
    FluidSynthParts(steps);
    {
        const hamonera::PulseServerKind pulse =
            hamonera::AskPulseServer(std::chrono::milliseconds(500));
        steps.step(
            pulse == hamonera::PulseServerKind::PulseAudio ? "PulseAudio server asked: PulseAudio"
            : pulse == hamonera::PulseServerKind::PipeWire ? "PulseAudio server asked: PipeWire"
                                                           : "PulseAudio server asked: none");
    }
    {
        hamonera::FluidSynthOutput synth;
        steps.step("FluidSynthOutput (live) constructed");
    }
    steps.step("FluidSynthOutput destroyed");
    {
        hamonera::AlsaSequencerOutput ports;
        steps.step("AlsaSequencerOutput constructed");
    }
    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::RecordingMidiOutput output(clock);
    hamonera::NotePlayer notePlayer(output, clock, pump);
    hamonera::FilePictureLoader pictures;
    {
        hamonera::MelodyWindow window(notePlayer, pictures,
                                      QApplication::applicationDirPath() + "/..");
        steps.step("MelodyWindow construction");
        notePlayer.openOutput();
        window.model().fillTables();
        hamonera::BuildFirstScreen(window);
        steps.step("first screen");
        window.show();
        WaitForFirstPaint(window, steps);
    }
    return 0;
}

// The bare window's start in the same steps, for comparison.
int RunBare(int argc, char** argv) {
    Steps steps;
    QApplication app(argc, argv);
    steps.step("QApplication");
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setGeometry(8, 31, 1351, 694);
    steps.step("QWidget construction");
    window.show();
    steps.step("show()");
    WaitForFirstPaint(window, steps);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--parts") == 0) {
        return RunParts(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
        return RunBare(argc, argv);
    }
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s [--parts | --bare]\n", argv[0]);
        return 2;
    }
    return RunMain(argc, argv);
}
