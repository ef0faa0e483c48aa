#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "app/SoundModule.h"
#include "score/RhythmLegend.h"
#include "sound/BackgroundBuiltMidiOutput.h"
#include "support/Processes.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"

namespace hamonera::test {
namespace {

using Kind = RecordingMidiOutput::Kind;

struct LinePlace {
    double x1, y1, x2, y2;
    bool operator==(const LinePlace&) const = default;
};

LinePlace PlaceOf(const LineObject* line) {
    return {line->x1(), line->y1(), line->x2(), line->y2()};
}

TEST(Startup, WithoutADeviceBeepsSaysSoAndLeavesTheWindowAsDesigned) {
    WindowRig rig(0);
    EXPECT_EQ(rig.alerts.events,
              (QStringList{QStringLiteral("beep"),
                           QStringLiteral("ご使用の環境では、MIDI音源を使用できません。")}));
    EXPECT_TRUE(rig.out.entries().empty());  // nothing opened
    EXPECT_EQ(rig.notePlayer.midiOutHandle, 0u);
    const MelodyModel zero;
    EXPECT_EQ(rig.window->model().cellDegree, zero.cellDegree);
    EXPECT_EQ(rig.window->model().buttonDegree, zero.buttonDegree);
    EXPECT_EQ(rig.window->model().degreeSemitone, zero.degreeSemitone);
    EXPECT_TRUE(rig.pictures.loaded.isEmpty());
    EXPECT_TRUE(rig.score().operations().empty());
    EXPECT_TRUE(rig.window->controls().legend->surface().operations().empty());
    EXPECT_EQ(rig.score().fillColor, QColor(Qt::white));
    EXPECT_EQ(PlaceOf(rig.window->staffLines()[0]), (LinePlace{208, 24, 384, 24}));
    EXPECT_EQ(PlaceOf(rig.window->staffLines()[4]), (LinePlace{120, 65, 304, 65}));
    EXPECT_EQ(PlaceOf(rig.window->barLines()[4]), (LinePlace{616, 16, 616, 112}));
    // The design faces are the pictures of each button's own tone.
    EXPECT_FALSE(rig.window->controls().noteButtons[0]->picture().isNull());
    EXPECT_EQ(rig.window->controls().noteButtons[0]->picture(),
              QImage(QStringLiteral(":/pictures/21.jpg")));
    EXPECT_EQ(rig.window->controls().noteButtons[23]->picture(),
              QImage(QStringLiteral(":/pictures/27.jpg")));
}

TEST(Startup, WithoutADeviceEveryButtonWorksOnZeroes) {
    WindowRig rig(0);
    rig.window->noteClicked(5);
    EXPECT_EQ(rig.window->model().cellDegree[1], 0);
    EXPECT_EQ(rig.pictures.loaded, (QStringList{PicturePath(28), PicturePath(28), PicturePath(28),
                                                PicturePath(28), PicturePath(38)}));
    EXPECT_EQ(rig.out.messages(), (std::vector<std::uint32_t>{0x007F3C90, 0x00003C90}));
    EXPECT_EQ(rig.out.entries()[0].handle, 0u);
    rig.window->rhythmClicked(0);
    EXPECT_EQ(rig.window->model().cellRhythm[0], 1);

    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.window->playClicked();
    EXPECT_EQ(rig.clock.nowNanoseconds() - start, Ms(6400));

    rig.pictures.loaded.clear();
    rig.window->resetClicked();
    // All 28 buttons show the one picture of degree 0, read once for them all.
    EXPECT_EQ(rig.pictures.loaded, QStringList{PicturePath(28)});
    for (const GraphicalButton* button : rig.window->controls().noteButtons) {
        EXPECT_EQ(button->picture(), RecordingPictureLoader::PictureOf(PicturePath(28)));
    }
    EXPECT_EQ(rig.score().fillColor, QColor(Qt::black));
    EXPECT_TRUE(rig.window->controls().legend->surface().operations().empty());

    EXPECT_THROW(rig.window->quitClicked(), ProgramEnded);
    ASSERT_EQ(rig.out.closeCount(), 1);
    EXPECT_EQ(rig.out.entries().back().handle, 0u);
}

// The output counted one to play on, so the window came up with its first screen; the build
// that ends after it was shown finds none after all (as with a soundfont whose head looks right
// and whose body does not load). The pupil is told then, in the window's event loop, as the
// start tells it where there is no output at all; otherwise nothing is said.
TEST(Startup, AnOutputFoundMissingAfterTheWindowIsShownIsSaidThen) {
    struct Case {
        const char* name;
        bool gives;
        int devices;  // of the built output
        bool said;
    };
    const Case cases[] = {
        {"nothing built", false, 0, true},
        {"built counting 0", true, 0, true},
        {"built counting 1", true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ScriptedPump pump{clock};
        RecordingPictureLoader pictures;
        RecordingAlerts alerts;
        BackgroundBuiltMidiOutput output(
            [&](const BackgroundBuiltMidiOutput::CountKnown& countKnown) {
                countKnown(1);
                return c.gives ? std::make_unique<RecordingMidiOutput>(clock, c.devices) : nullptr;
            },
            BackgroundBuiltMidiOutput::AfterCount::Hold);
        NotePlayer notePlayer(output, clock, pump);
        MelodyWindow window(notePlayer, pictures, kAppFolder);
        LoadWindow(window, notePlayer, alerts);
        SayNoDeviceAfterAll(output, window, alerts);
        window.show();
        output.finishBuilding();
        output.output();
        // Nothing is said before the window's thread is back in its event loop.
        EXPECT_TRUE(alerts.events.isEmpty());
        EXPECT_EQ(window.model().cellDegree[0], 4) << "the first screen was built";
        QCoreApplication::processEvents();
        if (c.said) {
            EXPECT_EQ(alerts.events, (QStringList{QStringLiteral("beep"), kNoDeviceMessage}));
            EXPECT_EQ(window.accessibleDescription(), kNoSoundDescription);
        } else {
            EXPECT_TRUE(alerts.events.isEmpty());
            EXPECT_TRUE(window.accessibleDescription().isEmpty());
        }
    }
}

// Where something could sound, the window is made and its first screen built on the count of
// the built-in synth alone: the output's module, whose load would hold up the window's, loads
// only once the window is shown. Where nothing could, it is never loaded and the window says so
// before it is shown.
TEST(Startup, TheSoundModuleLoadsOnlyOnceTheWindowIsShown) {
    struct Case {
        const char* name;
        bool playbackDevice;  // an ALSA playback node, which could sound
        int countBefore;      // what the window counts before it is shown
        bool said;            // the message before the window
    };
    const Case cases[] = {
        {"something could sound", true, 1, false},
        {"nothing could sound", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(folder.ok());
        const std::filesystem::path root = folder.path();
        std::filesystem::create_directories(root / "snd");
        if (c.playbackDevice) {
            std::ofstream(root / "snd/pcmC0D0p");
        }
        SoundProbePlaces places;
        places.alsaDevices = (root / "snd").string();
        places.systemServer = (root / "none/native").string();
        places.systemPipeWire = (root / "none/pipewire-0").string();
        places.clientConfigs = {(root / "none/client.conf").string()};
        places.soundFonts = {(root / "none/piano.sf2").string()};
        const std::string noServer = "unix:" + (root / "none/pulse").string();
        places.environment = [&noServer](const char* name) -> const char* {
            return std::string(name) == "PULSE_SERVER" ? noServer.c_str() : nullptr;
        };

        FakeClock clock;
        ScriptedPump pump{clock};
        RecordingPictureLoader pictures;
        RecordingAlerts alerts;
        std::atomic<bool> loaded{false};
        BackgroundBuiltMidiOutput output(
            [&](const BackgroundBuiltMidiOutput::CountKnown& countKnown) {
                return LoadWhereSomethingCouldSound(
                    places, countKnown, [&](const std::function<void(int)>& told) {
                        loaded = true;
                        told(2);
                        return std::make_unique<RecordingMidiOutput>(clock, 2);
                    });
            },
            BackgroundBuiltMidiOutput::AfterCount::Hold);
        NotePlayer notePlayer(output, clock, pump);
        MelodyWindow window(notePlayer, pictures, kAppFolder);
        EXPECT_EQ(notePlayer.outputDeviceCount(), c.countBefore);
        LoadWindow(window, notePlayer, alerts);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(!alerts.events.isEmpty(), c.said);
        window.show();
        output.finishBuilding();
        output.output();
        EXPECT_EQ(loaded, c.playbackDevice);
        EXPECT_EQ(notePlayer.outputDeviceCount(), c.playbackDevice ? 2 : 0);
    }
}

TEST(Startup, WithADeviceBuildsTheFirstScreenSilently) {
    WindowRig rig;
    EXPECT_TRUE(rig.alerts.events.isEmpty());
    ASSERT_EQ(rig.out.entries().size(), 1u);
    EXPECT_EQ(rig.out.entries()[0].kind, Kind::Open);
    EXPECT_EQ(rig.notePlayer.midiOutHandle, kOpenHandle);
    // Every note button shows the normal picture of its tone, none the selected one; each of
    // the eight files is read once.
    QStringList distinct = rig.pictures.loaded;
    distinct.removeDuplicates();
    EXPECT_EQ(distinct, rig.pictures.loaded);
    EXPECT_EQ(rig.pictures.loaded.size(), 8);
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const int file = 28 - rig.window->model().buttonDegree[k];
        EXPECT_EQ(rig.window->controls().noteButtons[k]->picture(),
                  RecordingPictureLoader::PictureOf(PicturePath(file)));
    }
    for (auto d : rig.window->model().cellDegree)
        EXPECT_EQ(d, 4);
    EXPECT_EQ(rig.score().drawWidth, 3);
    EXPECT_EQ(rig.score().fillColor, QColor(Qt::black));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PlaceOf(rig.window->staffLines()[i]),
                  (LinePlace{100, 66.0 + 16 * i, 1300, 66.0 + 16 * i}));
    }
    EXPECT_EQ(PlaceOf(rig.window->barLines()[3]), (LinePlace{1290, 67, 1290, 129}));
    EXPECT_EQ(PlaceOf(rig.window->barLines()[4]), (LinePlace{1300, 67, 1300, 129}));

    // The legend, as drawn on a fresh surface like the window's.
    DrawingSurface legend(rig.window->controls().legend->surface().width(),
                          rig.window->controls().legend->surface().height());
    legend.backColor = rig.window->controls().legend->surface().backColor;
    legend.foreColor = rig.window->controls().legend->surface().foreColor;
    legend.addLineObject(8, 56, 328, 56, 1,
                         rig.window->controls().legend->surface().lineObjects().front()->color());
    DrawRhythmLegend(legend);
    EXPECT_EQ(rig.window->controls().legend->surface().toImage(), legend.toImage());

    // The first screen's score is the one the reset button draws.
    const QImage first = rig.score().toImage();
    rig.window->resetClicked();
    EXPECT_EQ(rig.score().toImage(), first);
}

TEST(Startup, BuildsTheFirstScreenInItsOrder) {
    WindowRig rig(1, false);
    MelodyWindow& f = *rig.window;
    rig.score().drawWidth = 1;
    struct Seen {
        int drawWidth;
        double staffY;
        std::size_t legendOps;
        bool tablesFilled;
    };
    std::vector<Seen> seen;
    rig.pictures.onLoad = [&] {
        seen.push_back({rig.score().drawWidth, f.staffLines()[0]->y1(),
                        f.controls().legend->surface().operations().size(),
                        f.model().buttonDegree[0] == 7});
    };
    LoadWindow(f, rig.notePlayer, rig.alerts);
    // The pen, then the reset's faces (eight files), while the frame and the legend are still
    // to come.
    ASSERT_EQ(seen.size(), 8u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.drawWidth, 3);
        EXPECT_EQ(s.staffY, 24);
        EXPECT_EQ(s.legendOps, 0u);
        EXPECT_TRUE(s.tablesFilled);
    }
    EXPECT_EQ(f.staffLines()[0]->y1(), 66);
    EXPECT_FALSE(f.controls().legend->surface().operations().empty());
    EXPECT_EQ(rig.score().operations().size(), 13u);  // seven heads and six stems
}

// The pictures decoded ahead are the ones a window decodes for itself, taken by the next window
// only.
TEST(Startup, PicturesDecodedAheadAreTheOnesTheWindowDecodes) {
    MelodyWindow::DecodePicturesAhead();
    WindowRig ahead;
    WindowRig own;
    const WindowControls& a = ahead.window->controls();
    const WindowControls& b = own.window->controls();
    EXPECT_FALSE(a.playButton->picture().isNull());
    EXPECT_EQ(a.playButton->picture(), b.playButton->picture());
    for (int k = 0; k < kNoteButtonCount; k += 7) {
        EXPECT_EQ(a.noteButtons[k]->picture(), b.noteButtons[k]->picture()) << k;
    }
    EXPECT_EQ(ahead.window->windowIcon().availableSizes(),
              own.window->windowIcon().availableSizes());
}

TEST(Quit, FromInsideAPreviewInsideAPlaybackClosesAndRunsNothingAfter) {
    WindowRig rig;
    rig.out.clear();
    rig.pump.afterMs(900, [&] { rig.window->noteClicked(4); });
    rig.pump.afterMs(950, [&] { rig.window->quitClicked(); });
    rig.pictures.loaded.clear();
    EXPECT_THROW(rig.window->playClicked(), ProgramEnded);

    const auto& e = rig.out.entries();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().kind, Kind::Close);
    EXPECT_EQ(rig.out.closeCount(), 1);
    // Both sounding notes were ended before the close: the preview first, then the melody's.
    EXPECT_TRUE(rig.out.soundingKeys().empty());
    const auto messages = rig.out.messages();
    EXPECT_EQ(messages[messages.size() - 2], 0x00004890u);
    EXPECT_EQ(messages.back(), 0x00004390u);
    // The interrupted click never reached its selected face.
    EXPECT_EQ(rig.pictures.loaded.size(), 4);
    EXPECT_EQ(rig.ender.ends, 1);
}

// Stands for a MIDI output by telling the parent test, through standard error, what it was asked.
class TellingOutput final : public MidiOutput {
public:
    int deviceCount() override { return 1; }
    MidiHandle openDefault() override { return 7; }
    void sendShortMessage(MidiHandle, std::uint32_t m) override {
        std::fprintf(stderr, "send %08x\n", m);
    }
    void close(MidiHandle h) override { std::fprintf(stderr, "close %u\n", h); }
};

TEST(QuitDeathTest, ClosingTheWindowEndsTheProgramAsTheQuitButtonDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto closeDuringANote = [] {
        TellingOutput out;
        ProcessEndingWindow running(out);
        running.pump.afterMs(100, [&] { running.window.close(); });
        running.window.playClicked();
        std::fprintf(stderr, "went on\n");
    };
    EXPECT_EXIT(closeDuringANote(), testing::ExitedWithCode(0),
                "send 007f4390\nsend 00004390\nclose 7\n$");
}

}  // namespace
}  // namespace hamonera::test
