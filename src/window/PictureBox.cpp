#include "window/PictureBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "window/FocusMark.h"

namespace hamonera {

PictureBox::PictureBox(QSize outerSize, int frameWidth, QWidget* parent)
    : QFrame(parent),
      surface_(outerSize.width() - 2 * frameWidth, outerSize.height() - 2 * frameWidth) {
    if (frameWidth > 0) {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setLineWidth(frameWidth / 2);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    setFixedSize(outerSize);
    setFocusPolicy(Qt::StrongFocus);
    // The frame and the surface cover every pixel: nothing of the window behind needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A change of the drawing repaints the inside only; the frame stays as it is.
    surface_.setChangedCallback([this] { update(contentsRect()); });
    FollowInputKind();
}

qreal PictureBox::surfaceScale() const {
    const QSize inside = contentsRect().size();
    if (inside == QSize(surface_.width(), surface_.height()) || surface_.width() <= 0 ||
        surface_.height() <= 0) {
        return 1.0;
    }
    return std::min(static_cast<qreal>(inside.width()) / surface_.width(),
                    static_cast<qreal>(inside.height()) / surface_.height());
}

// The strips inside the frame right of and below the scaled surface, in its back colour.
void PictureBox::paintBesideScaledSurface(QPainter& p, QSize inside, qreal scale) const {
    const qreal right = surface_.width() * scale;
    const qreal bottom = surface_.height() * scale;
    p.fillRect(QRectF(right, 0, inside.width() - right, inside.height()), surface_.backColor);
    p.fillRect(QRectF(0, bottom, right, inside.height() - bottom), surface_.backColor);
}

void PictureBox::paintEvent(QPaintEvent* event) {
    const QRect inside = contentsRect();
    {
        QPainter p(this);
        p.setClipRect(inside & event->rect());
        p.translate(inside.topLeft());
        p.save();
        if (const qreal scale = surfaceScale(); scale != 1.0) {
            paintBesideScaledSurface(p, inside.size(), scale);
            p.scale(scale, scale);
        }
        surface_.render(p);
        // The mark runs along the inside of the frame, whatever the surface's scale.
        p.restore();
        if (ShowsFocusMark(*this)) {
            PaintFocusMark(p, QRect(QPoint(0, 0), inside.size()));
        }
    }
    if (!inside.contains(event->rect())) {
        QFrame::paintEvent(event);  // the frame round the edges
    }
}

// The focus mark comes and goes with the focus.
void PictureBox::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    update(contentsRect());
}

void PictureBox::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    update(contentsRect());
}

}  // namespace hamonera
