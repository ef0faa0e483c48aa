/*
 * Tracks whether the last press came from the keyboard or from a mouse or touch screen, and paints
 * the focus mark. The event filter sets one shared flag and repaints the focused widget, whose
 * painting code can then ask ShowsFocusMark and call PaintFocusMark. Nothing is tracked until
 * FollowInputKind has run.
 */
#include "window/FocusMark.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace hamonera {

namespace {

bool keyboardUsed = false;

// Watches every input event of the application for its kind.
class InputKindFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                setKeyboardUsed(true);
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::TouchBegin:
                setKeyboardUsed(false);
                break;
            default:
                break;
        }
        // The filter only watches: the base class returns false, so the event still reaches its
        // receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    static void setKeyboardUsed(bool used) {
        // One press may pass the filter several times on its way up the parents; only a change
        // repaints.
        if (keyboardUsed == used) {
            return;
        }
        keyboardUsed = used;
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->update();
        }
    }
};

}  // namespace

bool FocusMarkShown() {
    return keyboardUsed;
}

void FollowInputKind() {
    static InputKindFilter* filter = nullptr;
    // Without an application the pointer stays null, so a later call can still install the filter.
    if (filter != nullptr || qApp == nullptr) {
        return;
    }
    filter = new InputKindFilter(qApp);
    qApp->installEventFilter(filter);
}

void PaintFocusMark(QPainter& painter, const QRect& outline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect outer = outline;
    const QRect inner = outline.adjusted(2, 2, -2, -2);
    auto ring = [&painter](const QRect& r, const QColor& color) {
        // Four bands of two pixels along the inside of r.
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 2), color);
        // bottom() is the last row inside r: at top 0 and height 41 it is 40, so this band covers
        // 39 and 40.
        painter.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), color);
        painter.fillRect(QRect(r.left(), r.top(), 2, r.height()), color);
        painter.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), color);
    };
    ring(outer, Qt::black);
    ring(inner, Qt::white);
    painter.restore();
}

bool ShowsFocusMark(const QWidget& widget) {
    return widget.hasFocus() && FocusMarkShown();
}

}  // namespace hamonera
