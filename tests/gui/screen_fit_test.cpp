// The window on a screen smaller than itself: the scale it is shown at, every control placed,
// lettered and pictured at that scale, clicks at the scaled places doing what they do as
// designed, and the score painted at the scale from the same drawing.
#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <map>

#include "ScoreTestSupport.h"
#include "app/Fonts.h"
#include "score/MelodyNotation.h"
#include "sound/MidiMessage.h"
#include "support/WindowRig.h"
#include "window/GraphicalButton.h"
#include "window/ScreenFit.h"

namespace hamonera {
namespace {

using test::WindowRig;

// ---- The scale for a screen ----

// A case's words as a test name: letters and digits, the rest underscores.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

struct ScreenCase {
    const char* what;
    QSize available;
    QMargins frame;
    qreal scale;
};

class LayoutScale : public testing::TestWithParam<ScreenCase> {};

TEST_P(LayoutScale, IsTheLargestStepAtWhichTheFramedWindowFits) {
    const ScreenCase& c = GetParam();
    const qreal scale = LayoutScaleFor(c.available, c.frame);
    EXPECT_EQ(scale, c.scale);
    if (scale == 0.25) {
        return;  // the smallest scale it takes, fitting or not
    }
    const QSize client = ScaledRect(QRect(QPoint(), kDesignClientSize), scale).size();
    EXPECT_LE(client.width() + c.frame.left() + c.frame.right(), c.available.width());
    EXPECT_LE(client.height() + c.frame.top() + c.frame.bottom(), c.available.height());
    if (scale < 1.0) {
        // One step larger would not fit.
        const qreal larger = scale + 1.0 / 256;
        const bool widthFits =
            kDesignClientSize.width() * larger + c.frame.left() + c.frame.right() <=
            c.available.width();
        const bool heightFits =
            kDesignClientSize.height() * larger + c.frame.top() + c.frame.bottom() <=
            c.available.height();
        EXPECT_FALSE(widthFits && heightFits);
    }
}

const QMargins kNoFrame;

INSTANTIATE_TEST_SUITE_P(
    Screens, LayoutScale,
    testing::Values(ScreenCase{"full HD", {1920, 1050}, kAssumedFrame, 1.0},
                    ScreenCase{"exactly room", {1359, 730}, kAssumedFrame, 1.0},
                    ScreenCase{"one pixel short", {1358, 730}, kAssumedFrame, 255.0 / 256},
                    ScreenCase{"laptop 1280x800", {1280, 800}, kAssumedFrame, 241.0 / 256},
                    ScreenCase{"laptop, no frame", {1280, 800}, kNoFrame, 242.0 / 256},
                    ScreenCase{"projector 1024x768", {1024, 768}, kAssumedFrame, 0.75},
                    ScreenCase{"projector, panel", {1024, 740}, QMargins(0, 37, 0, 0), 194.0 / 256},
                    ScreenCase{"low and wide", {1600, 600}, kAssumedFrame, 0.8125},
                    ScreenCase{"tiny", {200, 100}, kAssumedFrame, 0.25}),
    CaseName<ScreenCase>);

// A screen whose area reads empty has not told it yet (an X screen left with no active output):
// the window keeps its design rather than taking the smallest scale.
TEST(LayoutScale, AnEmptyAreaKeepsTheDesign) {
    for (const QSize empty : {QSize(0, 0), QSize(0, 768), QSize(1024, 0), QSize(-1, -1)}) {
        SCOPED_TRACE(testing::Message() << empty.width() << "x" << empty.height());
        EXPECT_EQ(LayoutScaleFor(empty, kAssumedFrame), 1.0);
        EXPECT_EQ(LayoutScaleFor(empty, kNoFrame), 1.0);
    }
}

TEST(LayoutScale, ScaledRectanglesThatTouchStillTouch) {
    for (qreal scale : {0.75, 241.0 / 256, 150.0 / 256, 0.3}) {
        SCOPED_TRACE(scale);
        for (int x = 0; x < 40; ++x) {
            const QRect left = ScaledRect({x, 3 * x, 33, 21}, scale);
            const QRect right = ScaledRect({x + 33, 3 * x, 17, 21}, scale);
            const QRect below = ScaledRect({x, 3 * x + 21, 33, 5}, scale);
            EXPECT_EQ(left.right() + 1, right.left());
            EXPECT_EQ(left.bottom() + 1, below.top());
            EXPECT_NEAR(left.width(), 33 * scale, 1.0);
        }
    }
    EXPECT_EQ(ScaledRect({8, 31, 1351, 694}, 1.0), QRect(8, 31, 1351, 694));
    EXPECT_EQ(ScaledRect({0, 0, 1351, 694}, 0.75), QRect(0, 0, 1013, 521));
}

// ---- The window at a scale ----

// Every control directly on the window, by name, with its geometry and font as designed.
struct Designed {
    QRect geometry;
    QFont font;
    bool ownFont;
};
std::map<QString, Designed> DesignOf(MelodyWindow& window) {
    std::map<QString, Designed> design;
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        design[w->objectName()] = {w->geometry(), w->font(), w->testAttribute(Qt::WA_SetFont)};
    }
    return design;
}

class ScaledWindow : public testing::TestWithParam<qreal> {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }

    void SetUp() override {
        design_ = DesignOf(*rig_.window);
        fit_ = new ScreenFit(*rig_.window);
        fit_->applyScale(GetParam());
        rig_.window->onQuit = [this] { ++quits_; };
    }

    // A left click from the window system at a point of the client area, delivered at once.
    void clickAt(QPoint at) {
        QWindow* handle = rig_.window->windowHandle();
        const QPointF local(at);
        const QPointF global = rig_.window->mapToGlobal(local);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
            handle, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
            handle, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        QApplication::processEvents();
    }
    QRect scaled(const QString& name) { return ScaledRect(design_.at(name).geometry, GetParam()); }

    WindowRig rig_;
    std::map<QString, Designed> design_;
    ScreenFit* fit_ = nullptr;
    int quits_ = 0;
};

TEST_P(ScaledWindow, EveryControlIsTheDesignTimesTheScale) {
    const qreal scale = GetParam();
    MelodyWindow& f = *rig_.window;
    EXPECT_EQ(f.size(), ScaledRect(QRect(QPoint(), kDesignClientSize), scale).size());
    ASSERT_GE(design_.size(), 44u);  // labels, buttons, picture boxes, frame
    for (const auto& [name, d] : design_) {
        SCOPED_TRACE(name.toStdString());
        auto* w = f.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(w, nullptr);
        const QRect want = ScaledRect(d.geometry, scale);
        EXPECT_EQ(w->pos(), want.topLeft());
        if (name.startsWith(QStringLiteral("titleLabel")) ||
            name == QStringLiteral("playCaption")) {
            // Sized to their text at the scaled font: within a few per cent of the design.
            EXPECT_NEAR(w->width(), d.geometry.width() * scale, 2 + 0.04 * w->width());
            EXPECT_NEAR(w->height(), d.geometry.height() * scale, 2 + 0.04 * w->height());
            EXPECT_LE(w->geometry().right(), f.width());
        } else {
            EXPECT_EQ(w->size(), want.size());
        }
        if (d.ownFont) {
            EXPECT_DOUBLE_EQ(w->font().pointSizeF(), d.font.pointSizeF() * scale);
            EXPECT_EQ(w->font().family(), d.font.family());
        }
        if (auto* b = qobject_cast<GraphicalButton*>(w)) {
            EXPECT_EQ(b->pictureScale(), scale);
        }
    }
    // The picture boxes show their whole surface, as large as fits inside the frame.
    for (PictureBox* box : {f.controls().score, f.controls().legend}) {
        const QSize inside = box->contentsRect().size();
        const qreal s = box->surfaceScale();
        EXPECT_LE(box->surface().width() * s, inside.width() + 1e-9);
        EXPECT_LE(box->surface().height() * s, inside.height() + 1e-9);
        EXPECT_NEAR(s, scale, 4.0 / box->surface().height());
    }

    // And back at scale 1 everything is as designed again.
    fit_->applyScale(1.0);
    EXPECT_EQ(f.size(), kDesignClientSize);
    for (const auto& [name, d] : design_) {
        auto* w = f.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        EXPECT_EQ(w->geometry(), d.geometry) << name.toStdString();
        EXPECT_EQ(w->font(), d.font) << name.toStdString();
    }
    EXPECT_EQ(f.controls().score->surfaceScale(), 1.0);
}

TEST_P(ScaledWindow, ClicksAtTheScaledPlacesDoWhatTheyDoAsDesigned) {
    MelodyWindow& f = *rig_.window;
    f.show();
    QApplication::processEvents();

    // Each note button, clicked near its centre and near its corners, gives its cell its tone
    // and sounds it.
    for (int k = 0; k < kNoteButtonCount; ++k) {
        SCOPED_TRACE(testing::Message() << "note button " << k);
        const QRect at = scaled(QStringLiteral("noteButton%1").arg(k));
        for (QPoint p :
             {at.center(), at.topLeft() + QPoint(1, 1), at.bottomRight() - QPoint(1, 1)}) {
            EXPECT_EQ(f.childAt(p), f.controls().noteButtons[k]);
            // The cell first has the tone of another button of the column.
            const int cell = k / 4;
            f.model().cellDegree[cell] = f.model().buttonDegree[4 * cell + (k + 1) % 4];
            rig_.out.clear();
            clickAt(p);
            const std::int16_t degree = f.model().buttonDegree[k];
            EXPECT_EQ(f.model().cellDegree[cell], degree);
            const std::uint32_t noteOn =
                midi::Encode(midi::Kind::NoteOn, 0, 60 + f.model().degreeSemitone[degree], 127);
            const auto sent = rig_.out.messages();
            EXPECT_EQ(sent.empty() ? 0u : sent.front(), noteOn);
        }
    }
    // Each rhythm button steps its own cell.
    for (int i = 0; i < 6; ++i) {
        const std::int16_t before = f.model().cellRhythm[i];
        clickAt(scaled(QStringLiteral("rhythmButton%1").arg(i)).center());
        EXPECT_EQ(f.model().cellRhythm[i], (before + 1) % 5) << "rhythm button " << i;
    }
    // Play sounds the seven notes of the melody.
    rig_.out.clear();
    clickAt(scaled(QStringLiteral("playButton")).center());
    EXPECT_GE(rig_.out.noteStartCount(), 7);
    // The reset brings back the initial melody.
    clickAt(scaled(QStringLiteral("resetButton")).center());
    MelodyModel initial;
    initial.fillTables();
    initial.resetMelody();
    EXPECT_EQ(f.model().cellRhythm, initial.cellRhythm);
    // Quit, at its scaled place; the window's right edge is inside it.
    EXPECT_EQ(quits_, 0);
    clickAt(scaled(QStringLiteral("quitButton")).center());
    EXPECT_EQ(quits_, 1);
    EXPECT_LE(scaled(QStringLiteral("quitButton")).right(), f.width() - 1);
}

TEST_P(ScaledWindow, PicturesAndScoreAreTheDesignDrawnSmaller) {
    const qreal scale = GetParam();
    MelodyWindow& f = *rig_.window;
    f.show();
    QApplication::processEvents();

    // A button's face: its picture (one colour from the recorded loader) filtered to the scaled
    // size and centred; on the wide buttons of the last cell the face shows on both sides.
    for (int k : {1, 25}) {
        SCOPED_TRACE(testing::Message() << "button " << k);
        GraphicalButton* b = f.controls().noteButtons[k];
        const QImage shot = b->grab().toImage();
        const QColor picture = b->picture().pixelColor(0, 0);
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), picture);
        const int pictureWidth = qRound(65 * scale);
        const int margin = (shot.width() - pictureWidth) / 2;
        if (margin >= 3) {
            EXPECT_EQ(shot.pixelColor(margin - 1, shot.height() / 2), b->faceColor());
            EXPECT_EQ(shot.pixelColor(margin + 1, shot.height() / 2), picture);
        }
    }

    // The score on screen against the design's score, filtered down to the same size: the same
    // drawing, not a part of it nor one shifted.
    PictureBox* box = f.controls().score;
    const QImage onScreen =
        box->grab(box->contentsRect()).toImage().convertToFormat(QImage::Format_ARGB32);
    const QSize shown(qRound(box->surface().width() * box->surfaceScale()),
                      qRound(box->surface().height() * box->surfaceScale()));
    const QImage design =
        box->surface().toImage(1.0).scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    test::keepPicture(onScreen, QStringLiteral("score-at-%1.png").arg(scale));
    double difference = 0;
    int inkOnScreen = 0, inkDesign = 0;
    for (int y = 0; y < shown.height() - 1; ++y) {
        for (int x = 0; x < shown.width() - 1; ++x) {
            const int a = test::inkAt(onScreen, x, y), b = test::inkAt(design, x, y);
            difference += std::abs(a - b);
            inkOnScreen += a;
            inkDesign += b;
        }
    }
    const double pixels = (shown.width() - 1.0) * (shown.height() - 1.0);
    EXPECT_LT(difference / pixels, 6.0) << "mean ink difference per pixel";
    EXPECT_NEAR(inkOnScreen, inkDesign, 0.1 * inkDesign);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledWindow, testing::Values(0.75, 241.0 / 256, 150.0 / 256, 0.5),
                         [](const testing::TestParamInfo<qreal>& info) {
                             return "per256_" + std::to_string(qRound(info.param * 256));
                         });

// The window shown as the program shows it: fitting itself to its screen from the start.
ScreenFit* ShowFollowingTheScreen(MelodyWindow& window) {
    window.onQuit = [] {};
    auto* fit = new ScreenFit(window);
    fit->followScreen();
    window.show();
    QApplication::processEvents();
    return fit;
}

TEST(ScreenFitAtStart, TheWindowFitsTheScreenItOpensOn) {
    InstallFontSubstitutes();
    WindowRig rig;
    const std::map<QString, Designed> design = DesignOf(*rig.window);
    ScreenFit* fit = ShowFollowingTheScreen(*rig.window);
    const QRect available = rig.window->screen()->availableGeometry();
    const qreal scale = LayoutScaleFor(available.size(), kAssumedFrame);
    EXPECT_EQ(fit->scale(), scale);
    if (scale == 1.0) {
        // A screen the window fits: nothing changes.
        EXPECT_EQ(rig.window->geometry(), QRect(8, 31, 1351, 694));
    } else {
        EXPECT_TRUE(available.contains(rig.window->geometry().marginsAdded(kAssumedFrame)))
            << "window " << rig.window->geometry().x() << "," << rig.window->geometry().y() << " "
            << rig.window->width() << "x" << rig.window->height();
    }
    EXPECT_EQ(rig.window->controls().quitButton->geometry(),
              ScaledRect(design.at(QStringLiteral("quitButton")).geometry, scale));
}

// ---- The window given a size by the window system ----

struct GivenCase {
    const char* what;
    QSize given;
    qreal scale;
};

class GivenSize : public testing::TestWithParam<GivenCase> {};

TEST_P(GivenSize, TheDesignTakesTheLargestScaleThatFitsAndKeepsIt) {
    const GivenCase& c = GetParam();
    const qreal scale = LayoutScaleForClient(c.given);
    EXPECT_EQ(scale, c.scale);
    const QSize fitted = ScaledRect(QRect(QPoint(), kDesignClientSize), scale).size();
    if (scale > 0.25) {
        EXPECT_LE(fitted.width(), c.given.width());
        EXPECT_LE(fitted.height(), c.given.height());
    }
    if (scale < 1.0 && scale > 0.25) {
        const QSize larger =
            ScaledRect(QRect(QPoint(), kDesignClientSize), scale + 1.0 / 256).size();
        EXPECT_FALSE(larger.width() <= c.given.width() && larger.height() <= c.given.height());
    }
    // The window shown at that scale and given just its own size keeps the scale: fitting does
    // not shrink it again, step after step.
    EXPECT_EQ(LayoutScaleForClient(fitted), scale);

    // The window as the program runs it, given the size after it has opened.
    InstallFontSubstitutes();
    WindowRig rig;
    const std::map<QString, Designed> design = DesignOf(*rig.window);
    ScreenFit* fit = ShowFollowingTheScreen(*rig.window);
    const QSize asked = rig.window->size();
    rig.window->resize(c.given);
    QApplication::processEvents();
    // The window keeps the size it was given, and the design at the scale for it lies inside.
    const qreal want = LayoutScaleForClient(c.given);
    EXPECT_EQ(rig.window->size(), c.given);
    EXPECT_EQ(fit->scale(), want);
    EXPECT_EQ(rig.window->controls().quitButton->geometry(),
              ScaledRect(design.at(QStringLiteral("quitButton")).geometry, want));
    for (QWidget* w : rig.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (want > 0.25) {
            EXPECT_TRUE(rig.window->rect().contains(w->geometry()))
                << w->objectName().toStdString();
        }
    }
    // Activating and moving it keeps the scale for the given size.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(rig.window.get(), &activate);
    EXPECT_EQ(fit->scale(), want);
    EXPECT_EQ(rig.window->size(), c.given);
    // Given back the size it asked for, the window is at the scale for its screen again.
    rig.window->resize(asked);
    QApplication::processEvents();
    EXPECT_EQ(fit->scale(), LayoutScaleForClient(asked));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GivenSize,
    testing::Values(GivenCase{"as designed", {1351, 694}, 1.0},
                    GivenCase{"larger than designed", {1920, 1080}, 1.0},
                    GivenCase{"squeezed by GNOME at 200 percent", {1280, 727}, 242.0 / 256},
                    GivenCase{"maximized 1280x800 under a top bar", {1280, 738}, 242.0 / 256},
                    GivenCase{"one pixel narrower", {1350, 694}, 255.0 / 256},
                    GivenCase{"one pixel lower", {1351, 693}, 255.0 / 256},
                    GivenCase{"fitted to 241 per 256", {1272, 653}, 241.0 / 256},
                    GivenCase{"fitted to 241 per 256, one pixel lower", {1272, 652}, 240.0 / 256},
                    GivenCase{"projector 1024x768 maximized", {1024, 705}, 194.0 / 256},
                    GivenCase{"at 125 percent of 1280x800", {1024, 610}, 194.0 / 256},
                    GivenCase{"wide and low", {1600, 400}, 147.0 / 256},
                    GivenCase{"tiny", {300, 200}, 0.25}),
    CaseName<GivenCase>);

// ---- Painting from copies at a scale ----

// The score with a melody that uses every pattern, painted at a scale as a window paints it:
// into a larger picture at a whole-pixel offset.
QImage PaintScore(const DrawingSurface& score, qreal scale, QPoint offset) {
    QImage target(qCeil(score.width() * scale) + offset.x() + 2,
                  qCeil(score.height() * scale) + offset.y() + 2,
                  QImage::Format_ARGB32_Premultiplied);
    target.fill(QColor(200, 30, 30));
    QPainter p(&target);
    p.translate(offset);
    p.scale(scale, scale);
    score.render(p);
    p.end();
    return target;
}

TEST(ScaledPainting, CopiesPaintWhatPaintingAfreshPaintsAtEveryScale) {
    InstallFontSubstitutes();
    WindowRig rig;
    MelodyModel& model = rig.window->model();
    for (int c = 0; c < kHalfBarCellCount; ++c) {
        model.cellRhythm[c] = static_cast<std::int16_t>(c % 5);
        model.cellDegree[c] = static_cast<std::int16_t>((3 * c) % kDegreeCount);
    }
    rig.window->redrawScore();
    DrawingSurface& score = rig.score();

    const std::unique_ptr<DrawingSurface> drawn = test::ScoreSurfaceDrawnFrom(score, model);
    DrawingSurface& fresh = *drawn;
    fresh.setPaintCopies(false);

    // Scales of the window at a small screen and of high-density screens, in turn on one
    // surface, so that copies made at one scale must not show at another.
    for (qreal scale : {1.0, 0.75, 241.0 / 256, 0.8, 2.0, 0.5, 1.5, 1.0, 0.75}) {
        for (QPoint offset : {QPoint(0, 0), QPoint(13, 7)}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " offset " << offset.x());
            const QImage want = PaintScore(fresh, scale, offset);
            PaintScore(score, scale, offset);  // makes the copies
            const QImage got = PaintScore(score, scale, offset);
            ASSERT_EQ(got.size(), want.size());
            int worst = 0;
            double total = 0;
            QPoint where;
            for (int y = 0; y < got.height(); ++y) {
                for (int x = 0; x < got.width(); ++x) {
                    const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                    const int d =
                        std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                    total += d;
                    if (d > worst) {
                        worst = d;
                        where = {x, y};
                    }
                }
            }
            // Where every unit lands on a quarter of a device pixel the copies stand exactly
            // where the shapes would; else within an eighth of a pixel, which moves an edge's
            // shade by an eighth of black at most.
            const bool onQuarters = std::fmod(scale * 4, 1.0) == 0;
            EXPECT_LE(worst, onQuarters ? 3 : 48) << "at " << where.x() << "," << where.y();
            EXPECT_LT(total / (got.width() * got.height()), onQuarters ? 0.05 : 0.5);
        }
    }
}

}  // namespace
}  // namespace hamonera
