#include <gtest/gtest.h>

#include "score/RhythmLegend.h"
#include "support/FormRig.h"
#include "window/GraphicalButton.h"

namespace hamonera {
namespace {

using test::FormRig;
using test::Ms;
using test::PicturePath;
using test::ProgramEnded;
using test::RecordingPictureLoader;
using Kind = RecordingMidiOutput::Kind;

struct LinePlace {
    double x1, y1, x2, y2;
    bool operator==(const LinePlace&) const = default;
};

LinePlace PlaceOf(const LineObject* line) {
    return {line->X1(), line->Y1(), line->X2(), line->Y2()};
}

TEST(Startup, WithoutADeviceBeepsSaysSoAndLeavesTheWindowAsDesigned) {
    FormRig rig(0);
    EXPECT_EQ(rig.alerts.events,
              (QStringList{QStringLiteral("beep"),
                           QStringLiteral("ご使用の環境では、MIDI音源を使用できません。")}));
    EXPECT_TRUE(rig.out.entries().empty());  // nothing opened
    EXPECT_EQ(rig.module1.midiOutHandle, 0u);
    const MelodyModel zero;
    EXPECT_EQ(rig.form->model.cellDegree, zero.cellDegree);
    EXPECT_EQ(rig.form->model.buttonDegree, zero.buttonDegree);
    EXPECT_EQ(rig.form->model.degreeSemitone, zero.degreeSemitone);
    EXPECT_TRUE(rig.pictures.loaded.isEmpty());
    EXPECT_TRUE(rig.score().operations().empty());
    EXPECT_TRUE(rig.form->Picture2->surface().operations().empty());
    EXPECT_EQ(rig.score().FillColor, QColor(Qt::white));
    EXPECT_EQ(PlaceOf(rig.form->Line1[0]), (LinePlace{208, 24, 384, 24}));
    EXPECT_EQ(PlaceOf(rig.form->Line1[4]), (LinePlace{120, 65, 304, 65}));
    EXPECT_EQ(PlaceOf(rig.form->Line2[4]), (LinePlace{616, 16, 616, 112}));
    // The design faces are the pictures of each button's own tone.
    EXPECT_FALSE(rig.form->Command4[0]->picture().isNull());
    EXPECT_EQ(rig.form->Command4[0]->picture(), QImage(QStringLiteral(":/pictures/21.jpg")));
    EXPECT_EQ(rig.form->Command4[23]->picture(), QImage(QStringLiteral(":/pictures/27.jpg")));
}

TEST(Startup, WithoutADeviceEveryButtonWorksOnZeroes) {
    FormRig rig(0);
    rig.form->Command4_Click(5);
    EXPECT_EQ(rig.form->model.cellDegree[1], 0);
    EXPECT_EQ(rig.pictures.loaded, (QStringList{PicturePath(28), PicturePath(28), PicturePath(28),
                                                PicturePath(28), PicturePath(38)}));
    EXPECT_EQ(rig.out.messages(), (std::vector<std::uint32_t>{0x007F3C90, 0x00003C90}));
    EXPECT_EQ(rig.out.entries()[0].handle, 0u);
    rig.form->Command2_Click(0);
    EXPECT_EQ(rig.form->model.cellRhythm[0], 1);

    const std::int64_t start = rig.clock.nowNanoseconds();
    rig.form->Command3_Click();
    EXPECT_EQ(rig.clock.nowNanoseconds() - start, Ms(6400));

    rig.pictures.loaded.clear();
    rig.form->Command1_Click();
    // All 28 buttons show the one picture of degree 0, read once for them all.
    EXPECT_EQ(rig.pictures.loaded, QStringList{PicturePath(28)});
    for (const GraphicalButton* button : rig.form->Command4) {
        EXPECT_EQ(button->picture(), RecordingPictureLoader::PictureOf(PicturePath(28)));
    }
    EXPECT_EQ(rig.score().FillColor, QColor(Qt::black));
    EXPECT_TRUE(rig.form->Picture2->surface().operations().empty());

    EXPECT_THROW(rig.form->Command5_Click(), ProgramEnded);
    ASSERT_EQ(rig.out.closeCount(), 1);
    EXPECT_EQ(rig.out.entries().back().handle, 0u);
}

TEST(Startup, WithADeviceBuildsTheFirstScreenSilently) {
    FormRig rig;
    EXPECT_TRUE(rig.alerts.events.isEmpty());
    ASSERT_EQ(rig.out.entries().size(), 1u);
    EXPECT_EQ(rig.out.entries()[0].kind, Kind::Open);
    EXPECT_EQ(rig.module1.midiOutHandle, RecordingMidiOutput::kHandle);
    // Every note button shows the normal picture of its tone, none the selected one; each of
    // the eight files is read once.
    QStringList distinct = rig.pictures.loaded;
    distinct.removeDuplicates();
    EXPECT_EQ(distinct, rig.pictures.loaded);
    EXPECT_EQ(rig.pictures.loaded.size(), 8);
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const int file = 28 - rig.form->model.buttonDegree[k];
        EXPECT_EQ(rig.form->Command4[k]->picture(),
                  RecordingPictureLoader::PictureOf(PicturePath(file)));
    }
    for (auto d : rig.form->model.cellDegree)
        EXPECT_EQ(d, 4);
    EXPECT_EQ(rig.score().DrawWidth, 3);
    EXPECT_EQ(rig.score().FillColor, QColor(Qt::black));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PlaceOf(rig.form->Line1[i]),
                  (LinePlace{100, 66.0 + 16 * i, 1300, 66.0 + 16 * i}));
    }
    EXPECT_EQ(PlaceOf(rig.form->Line2[3]), (LinePlace{1290, 67, 1290, 129}));
    EXPECT_EQ(PlaceOf(rig.form->Line2[4]), (LinePlace{1300, 67, 1300, 129}));

    // The legend, as drawn on a fresh surface like the window's.
    DrawingSurface legend(rig.form->Picture2->surface().width(),
                          rig.form->Picture2->surface().height());
    legend.BackColor = rig.form->Picture2->surface().BackColor;
    legend.ForeColor = rig.form->Picture2->surface().ForeColor;
    legend.addLineObject(8, 56, 328, 56, 1, rig.form->Line3->color());
    DrawRhythmLegend(legend);
    EXPECT_EQ(rig.form->Picture2->surface().toImage(), legend.toImage());

    // The first screen's score is the one the reset button draws.
    const QImage first = rig.score().toImage();
    rig.form->Command1_Click();
    EXPECT_EQ(rig.score().toImage(), first);
}

TEST(Startup, BuildsTheFirstScreenInItsOrder) {
    FormRig rig(1, false);
    Form1& f = *rig.form;
    rig.score().DrawWidth = 1;
    struct Seen {
        int drawWidth;
        double staffY;
        std::size_t legendOps;
        bool tablesFilled;
    };
    std::vector<Seen> seen;
    rig.pictures.onLoad = [&] {
        seen.push_back({rig.score().DrawWidth, f.Line1[0]->Y1(),
                        f.Picture2->surface().operations().size(), f.model.buttonDegree[0] == 7});
    };
    Form_Load(f, rig.module1, rig.alerts);
    // The pen, then the reset's faces (eight files), while the frame and the legend are still
    // to come.
    ASSERT_EQ(seen.size(), 8u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.drawWidth, 3);
        EXPECT_EQ(s.staffY, 24);
        EXPECT_EQ(s.legendOps, 0u);
        EXPECT_TRUE(s.tablesFilled);
    }
    EXPECT_EQ(f.Line1[0]->Y1(), 66);
    EXPECT_FALSE(f.Picture2->surface().operations().empty());
    EXPECT_EQ(rig.score().operations().size(), 13u);  // seven heads and six stems
}

TEST(Quit, FromInsideAPreviewInsideAPlaybackClosesAndRunsNothingAfter) {
    FormRig rig;
    rig.out.clear();
    rig.pump.afterMs(900, [&] { rig.form->Command4_Click(4); });
    rig.pump.afterMs(950, [&] { rig.form->Command5_Click(); });
    rig.pictures.loaded.clear();
    EXPECT_THROW(rig.form->Command3_Click(), ProgramEnded);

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
        test::FakeClock clock;
        test::ScriptedPump pump(clock);
        TellingOutput out;
        Module1 module1(out, clock, pump);
        test::RecordingPictureLoader pictures;
        test::RecordingAlerts alerts;
        ProcessEnder ender;
        Form1 form(module1, pictures, test::kAppFolder);
        form.onQuit = [&] { Quit(module1, ender); };
        Form_Load(form, module1, alerts);
        form.show();
        pump.afterMs(100, [&] { form.close(); });
        form.Command3_Click();
        std::fprintf(stderr, "went on\n");
    };
    EXPECT_EXIT(closeDuringANote(), testing::ExitedWithCode(0),
                "send 007f4390\nsend 00004390\nclose 7\n$");
}

}  // namespace
}  // namespace hamonera
