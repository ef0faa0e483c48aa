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
// available area changes or when the window system reports the window's real frame. A change of
// the window's size by the user changes nothing.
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
    // Fits now and whenever the screen or the frame changes.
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
    void watchScreen();

    QWidget& window_;
    QSize designSize_;
    std::vector<Control> controls_;
    qreal scale_ = 1.0;
    QPointer<QScreen> watched_;
    bool watchingWindow_ = false;
};

}  // namespace hamonera
