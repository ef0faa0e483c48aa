#include "window/PictureBox.h"

#include <QPaintEvent>
#include <QPainter>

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
}

void PictureBox::paintEvent(QPaintEvent* event) {
    const QRect inside = contentsRect();
    {
        QPainter p(this);
        p.setClipRect(inside & event->rect());
        p.translate(inside.topLeft());
        surface_.render(p);
    }
    if (!inside.contains(event->rect())) {
        QFrame::paintEvent(event);  // the frame round the edges
    }
}

}  // namespace hamonera
