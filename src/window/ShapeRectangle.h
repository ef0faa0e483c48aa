#pragma once

#include <QWidget>

namespace hamonera {

// A rectangle drawn as a thin outline in the window text colour, transparent inside and to the
// mouse, standing behind the controls it surrounds.
class ShapeRectangle : public QWidget {
    Q_OBJECT
public:
    explicit ShapeRectangle(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace hamonera
