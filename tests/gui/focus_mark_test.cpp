// The focus mark on every kind of face it can sit on, measured on a picture of the control taken
// as the window paints it (with the program's own button pictures): it must stand out from what
// the control shows without it by at least 3:1 all round, and a pupil who uses only the mouse must
// not see it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <cmath>
#include <string>

#include "sound/NotePlayer.h"
#include "support/FakeClock.h"
#include "support/Fakes.h"
#include "support/RecordingMidiOutput.h"
#include "support/ScriptedPump.h"
#include "window/FilePictureLoader.h"
#include "window/GraphicalButton.h"
#include "window/MelodyWindow.h"
#include "window/PictureBox.h"

namespace hamonera {
namespace {

using namespace test;

double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb p) {
    return 0.2126 * Linear(qRed(p)) + 0.7152 * Linear(qGreen(p)) + 0.0722 * Linear(qBlue(p));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Walks from the edge of the control towards its middle along one line of pixels and says whether
// two neighbouring pixels in a row changed by at least 3:1 between the two pictures; `best` gets
// the strongest change seen.
bool RingCrossed(const QImage& before, const QImage& after, QPoint from, QPoint step, int length,
                 double* best) {
    int run = 0;
    for (int i = 0; i < length; ++i) {
        const QPoint p = from + step * i;
        const double c = Contrast(before.pixel(p), after.pixel(p));
        *best = std::max(*best, c);
        run = c >= 3.0 ? run + 1 : 0;
        if (run >= 2) {
            return true;
        }
    }
    return false;
}

// Every line from each side towards the middle, over the middle three fifths of that side, must
// cross the mark: so the mark is a closed ring at least two pixels wide.
std::string RingFaults(const QImage& before, const QImage& after) {
    std::string faults;
    const int w = before.width();
    const int h = before.height();
    struct Side {
        const char* name;
        bool alongRows;
        QPoint step;
    };
    for (const Side side : {Side{"left", true, {1, 0}}, Side{"right", true, {-1, 0}},
                            Side{"top", false, {0, 1}}, Side{"bottom", false, {0, -1}}}) {
        const int span = side.alongRows ? h : w;
        const int depth = (side.alongRows ? w : h) / 2;
        for (int i = span / 5; i < span - span / 5; ++i) {
            QPoint from;
            if (side.alongRows) {
                from = {side.step.x() > 0 ? 0 : w - 1, i};
            } else {
                from = {i, side.step.y() > 0 ? 0 : h - 1};
            }
            double best = 1.0;
            if (!RingCrossed(before, after, from, side.step, depth, &best)) {
                faults += std::string(side.name) + " side at " + std::to_string(i) +
                          ": strongest change " + std::to_string(best) + ":1\n";
                break;
            }
        }
    }
    return faults;
}

struct Rig {
    Rig() {
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        window.model().fillTables();
        window.resetClicked();
        window.noteClicked(9);  // A4 of cell 2 shows its selected face
    }
    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out{clock, 1};
    NotePlayer notePlayer{out, clock, pump};
    FilePictureLoader pictures;
    MelodyWindow window{notePlayer, pictures, QStringLiteral(HAMONERA_SOURCE_DIR "/pictures")};

    void useMouse() {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.findChild<QLabel*>(QStringLiteral("playCaption")), &press);
    }
    void useKeyboard(QWidget* w) {
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(w, &shift);
    }
    static QImage Picture(QWidget* w) {
        QApplication::processEvents();
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

TEST(FocusMark, StandsOutByThreeToOneOnEveryFaceAndOnlyForTheKeyboard) {
    Rig rig;
    MelodyWindow& window = rig.window;
    ASSERT_FALSE(window.controls().noteButtons[9]->picture().isNull())
        << "the button pictures did not load";
    window.controls().noteButtons[13]->setPicture(QImage());  // as when its picture cannot be read
    struct Case {
        const char* face;
        QWidget* widget;
    };
    const Case cases[] = {
        {"note button, normal face", window.controls().noteButtons[0]},
        {"note button, selected face", window.controls().noteButtons[9]},
        {"note button of cell 6, normal face", window.controls().noteButtons[25]},
        {"note button showing its syllable", window.controls().noteButtons[13]},
        {"play button", window.controls().playButton},
        {"reset button (yellow)", window.controls().resetButton},
        {"quit button (pink)", window.controls().quitButton},
        {"rhythm button (orange)", window.controls().rhythmButtons[0]},
        {"score", window.controls().score},
        {"rhythm legend", window.controls().legend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        // Unfocused, as the design shows it.
        window.controls().quitButton->setFocus();
        if (c.widget == window.controls().quitButton) {
            window.controls().resetButton->setFocus();
        }
        rig.useMouse();
        const QImage design = Rig::Picture(c.widget);

        c.widget->setFocus();
        ASSERT_TRUE(c.widget->hasFocus());
        rig.useMouse();
        EXPECT_EQ(Rig::Picture(c.widget), design) << "the mark shows to a mouse user";

        rig.useKeyboard(c.widget);
        const QImage marked = Rig::Picture(c.widget);
        EXPECT_EQ(RingFaults(design, marked), "");
        // To look at them: the pictures measured, into a folder named by the environment.
        if (const QString folder = qEnvironmentVariable("HAMONERA_FOCUS_PICTURES");
            !folder.isEmpty()) {
            const QString name = QString::fromUtf8(c.face).replace(u' ', u'_');
            design.save(folder + u'/' + name + QStringLiteral("-design.png"));
            marked.save(folder + u'/' + name + QStringLiteral("-marked.png"));
        }

        rig.useMouse();
        EXPECT_EQ(Rig::Picture(c.widget), design) << "the mark stays after a mouse press";
    }
}

}  // namespace
}  // namespace hamonera
