#pragma once

#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

#include "window/WindowLayout.h"

class QScreen;
class QWidget;

namespace hamonera {

// The window as designed: its client area in pixels.
inline constexpr QSize kDesignClientSize{layout::kWindow.w, layout::kWindow.h};

// The frame a window manager puts round the window, until the window system tells the real one:
// a title bar and thin borders.
inline constexpr QMargins kAssumedFrame{4, 32, 4, 4};

// How much the window's design is scaled so that the window with its frame fits in the screen's
// available area: 1 where it fits as designed, else the largest scale (in steps of 1/256, so
// that design coordinates times the scale are exact) at which both width and height fit. Never
// below 1/4. An empty area counts as not known, and gives 1.
qreal LayoutScaleFor(QSize available, QMargins frame, QSize design = kDesignClientSize);

// How much the design is scaled to fit a client area the window system gave the window (when it
// maximizes it, squeezes it into the screen or the user resizes it): 1 where the design fits as
// it is, else the largest step of 1/256 at which the scaled design (its size rounded as
// ScaledRect rounds it) fits. Never above 1, never below 1/4; an empty size gives 1.
//
// The design at that scale fits its own size at the same scale: a window shown at the scale for
// its screen and then given just that size keeps its scale.
qreal LayoutScaleForClient(QSize given, QSize design = kDesignClientSize);

// A design rectangle at a scale: each edge rounded to the nearest pixel, so controls that touch
// in the design still touch and none grows past its neighbours.
QRect ScaledRect(const QRect& design, qreal scale);

// Shows a window's design at a scale: the window's client size and every control directly on it
// (place, size, font, and for the graphical buttons their pictures; picture boxes paint their
// surfaces at their own size) follow the scale, taken from the design they had when this was
// made. At scale 1 everything is exactly as designed.
//
// Made on a window before it is shown, with followScreen() it fits the window to the screen it
// opens on, and fits it again when the window moves to another screen, when that screen's
// available area changes or when the window system reports the window's real frame. When the
// window system gives the window another size than the one asked for (a compositor that
// maximizes it or squeezes it into the output, or the user resizing it), the design is fitted
// to that size instead, without resizing the window again: fitting to a size never changes the
// size, so it cannot start another round of fitting.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // Takes the window's present client size and controls as its design; owned by the window.
    explicit ScreenFit(QWidget& window);

    qreal scale() const { return scale_; }
    // Shows the design at the scale; the window keeps its place.
    void applyScale(qreal scale);
    // The scale for the window's screen and frame, applied; a window that this makes smaller is
    // moved into the screen's available area.
    void fitToScreen();
    // The scale for a client size the window was given, applied to the controls; the window keeps
    // that size.
    void fitToGivenSize(QSize given);
    // Fits now and whenever the screen, the frame or the window's given size changes.
    void followScreen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control {
        QPointer<QWidget> widget;
        QRect geometry;
        QFont font;
        bool ownFont;
        bool fixedSize;
        bool sizesToText;  // a label whose size follows its text
    };
    QMargins frameMargins() const;
    void scaleControls(qreal scale);
    void watchScreen();

    QWidget& window_;
    QSize designSize_;
    std::vector<Control> controls_;
    qreal scale_ = 1.0;
    // The client size last asked of the window system (the design's until the first fit), and
    // whether it has given another since.
    QSize asked_;
    bool givenOther_ = false;
    QPointer<QScreen> watched_;
    bool watchingWindow_ = false;
};

}  // namespace hamonera
