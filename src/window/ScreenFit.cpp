#include "window/ScreenFit.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "window/GraphicalButton.h"

namespace hamonera {

namespace {

constexpr qreal kScaleSteps = 256;
constexpr qreal kSmallestScale = 0.25;

int Scaled(int v, qreal scale) {
    return static_cast<int>(std::lround(v * scale));
}

QFont ScaledFont(const QFont& design, qreal scale) {
    QFont f = design;
    if (scale == 1.0) {
        return f;
    }
    if (design.pointSizeF() > 0) {
        f.setPointSizeF(design.pointSizeF() * scale);
    } else if (design.pixelSize() > 0) {
        f.setPixelSize(std::max(1, Scaled(design.pixelSize(), scale)));
    }
    return f;
}

}  // namespace

qreal LayoutScaleFor(QSize available, QMargins frame, QSize design) {
    const int roomX = available.width() - frame.left() - frame.right();
    const int roomY = available.height() - frame.top() - frame.bottom();
    // An empty area is not known yet (an X screen with no output active reads 0x0): no reason to
    // shrink. The window keeps its design until the screen tells a real area.
    if (design.isEmpty() || available.isEmpty() ||
        (roomX >= design.width() && roomY >= design.height())) {
        return 1.0;
    }
    const qreal fit = std::min(static_cast<qreal>(roomX) / design.width(),
                               static_cast<qreal>(roomY) / design.height());
    return std::clamp(std::floor(fit * kScaleSteps) / kScaleSteps, kSmallestScale, 1.0);
}

qreal LayoutScaleForClient(QSize given, QSize design) {
    if (design.isEmpty() || given.isEmpty() ||
        (given.width() >= design.width() && given.height() >= design.height())) {
        return 1.0;
    }
    const QRect designRect(QPoint(0, 0), design);
    // The rounded size grows by several pixels with each step, so the first step down that fits
    // is the largest.
    for (int step = static_cast<int>(kScaleSteps) - 1; step > kSmallestScale * kScaleSteps;
         --step) {
        const QSize scaled = ScaledRect(designRect, step / kScaleSteps).size();
        if (scaled.width() <= given.width() && scaled.height() <= given.height()) {
            return step / kScaleSteps;
        }
    }
    return kSmallestScale;
}

QRect ScaledRect(const QRect& design, qreal scale) {
    const int left = Scaled(design.x(), scale);
    const int top = Scaled(design.y(), scale);
    const int right = Scaled(design.x() + design.width(), scale);
    const int bottom = Scaled(design.y() + design.height(), scale);
    return {left, top, right - left, bottom - top};
}

ScreenFit::ScreenFit(QWidget& window)
    : QObject(&window), window_(window), designSize_(window.size()), asked_(designSize_) {
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow()) {
            continue;
        }
        Control c{w, w->geometry(), w->font(), w->testAttribute(Qt::WA_SetFont), false, false};
        c.fixedSize = w->minimumSize() == w->maximumSize();
        if (const auto* label = qobject_cast<QLabel*>(w)) {
            c.sizesToText = !c.fixedSize && label->size() == label->sizeHint();
        }
        controls_.push_back(c);
    }
}

void ScreenFit::applyScale(qreal scale) {
    scaleControls(scale);
    const QSize size = ScaledRect(QRect(QPoint(0, 0), designSize_), scale_).size();
    // Asked before resizing, so that the resize this brings reads as the size asked for.
    asked_ = size;
    givenOther_ = false;
    window_.resize(size);
}

void ScreenFit::fitToGivenSize(QSize given) {
    givenOther_ = given != asked_;
    scaleControls(LayoutScaleForClient(given, designSize_));
}

void ScreenFit::scaleControls(qreal scale) {
    if (scale == scale_) {
        return;
    }
    scale_ = scale;
    for (const Control& c : controls_) {
        QWidget* w = c.widget;
        if (w == nullptr) {
            continue;
        }
        if (c.ownFont) {
            w->setFont(ScaledFont(c.font, scale));
        }
        const QRect at = ScaledRect(c.geometry, scale);
        if (c.sizesToText) {
            w->move(at.topLeft());
            w->adjustSize();
        } else if (c.fixedSize) {
            w->setFixedSize(at.size());
            w->move(at.topLeft());
        } else {
            w->setGeometry(at);
        }
        if (auto* button = qobject_cast<GraphicalButton*>(w)) {
            button->setPictureScale(scale);
        }
    }
}

QMargins ScreenFit::frameMargins() const {
    const QRect outer = window_.frameGeometry();
    const QRect inner = window_.geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // Before the window is shown, and where no window manager frames it, there is none to
    // tell: assume a usual one, so that a frame that comes later still fits.
    return frame.isNull() ? kAssumedFrame : frame;
}

void ScreenFit::fitToScreen() {
    QScreen* screen = window_.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameMargins();
    const qreal scale = LayoutScaleFor(available.size(), frame, designSize_);
    if (scale == scale_) {
        return;
    }
    applyScale(scale);
    if (scale < 1.0) {
        // The window with its frame inside the available area, as near as can be to where it
        // stood.
        const QRect outer = window_.geometry().marginsAdded(frame);
        const int dx = std::max(available.left() - outer.left(),
                                std::min(0, available.right() - outer.right()));
        const int dy = std::max(available.top() - outer.top(),
                                std::min(0, available.bottom() - outer.bottom()));
        if (dx != 0 || dy != 0) {
            window_.setGeometry(window_.geometry().translated(dx, dy));
        }
    }
}

void ScreenFit::followScreen() {
    window_.installEventFilter(this);
    fitToScreen();
}

void ScreenFit::watchScreen() {
    if (QWindow* handle = window_.windowHandle(); handle != nullptr && !watchingWindow_) {
        watchingWindow_ = true;
        connect(handle, &QWindow::screenChanged, this, [this] {
            watchScreen();
            givenOther_ = false;
            fitToScreen();
        });
    }
    QScreen* screen = window_.screen();
    if (screen != watched_) {
        if (watched_ != nullptr) {
            disconnect(watched_, nullptr, this, nullptr);
        }
        watched_ = screen;
        if (screen != nullptr) {
            connect(screen, &QScreen::availableGeometryChanged, this, [this] {
                givenOther_ = false;
                fitToScreen();
            });
        }
    }
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::Show:
                watchScreen();
                fitToScreen();
                break;
            case QEvent::Move:
            case QEvent::WindowActivate:
                // The window manager has framed the window (by the time it gives it the focus,
                // at the latest) or moved it: its real frame may differ from the one assumed.
                // A size the window system chose itself stands until the screen changes.
                if (!givenOther_) {
                    fitToScreen();
                }
                break;
            case QEvent::Resize:
                fitToGivenSize(static_cast<QResizeEvent*>(event)->size());
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace hamonera
