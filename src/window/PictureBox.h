#pragma once

#include <QFrame>

#include "score/DrawingSurface.h"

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    DrawingSurface surface_;
};

}  // namespace hamonera
