#pragma once

#include <QFrame>

#include "score/DrawingSurface.h"

class QPainter;

namespace hamonera {

// A picture box: a framed widget whose inside is a drawing surface in pixel units, with the
// surface's origin at the top-left corner inside the frame.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    // outerSize includes the frame; frameWidth is 0 for no frame or 2 for a sunken one.
    PictureBox(QSize outerSize, int frameWidth, QWidget* parent = nullptr);

    DrawingSurface& surface() { return surface_; }
    const DrawingSurface& surface() const { return surface_; }

    // Surface units per pixel: 1 at the designed size; where the window shows its design
    // smaller, the largest scale, the same across and down, at which the whole surface fits
    // inside the frame.
    qreal surfaceScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintBesideScaledSurface(QPainter& p, QSize inside, qreal scale) const;

    DrawingSurface surface_;
};

}  // namespace hamonera
