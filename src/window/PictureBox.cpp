#include "window/PictureBox.h"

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
    surface_.setChangedCallback([this] { update(); });
}

void PictureBox::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        const QRect inside = contentsRect();
        p.setClipRect(inside);
        p.translate(inside.topLeft());
        surface_.render(p);
    }
    QFrame::paintEvent(event);  // the frame over the edges
}

}  // namespace hamonera
