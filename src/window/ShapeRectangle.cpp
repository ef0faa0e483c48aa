/*
 * Outlines its own area without taking clicks or focus.
 */
#include "window/ShapeRectangle.h"

#include <QPainter>

namespace hamonera {

ShapeRectangle::ShapeRectangle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ShapeRectangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen reaches one pixel past the given size; unshrunk, the right and bottom lines
    // would be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace hamonera
