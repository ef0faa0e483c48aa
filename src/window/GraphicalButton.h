#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>

class QPainter;

namespace hamonera {

// A push button that shows a picture: a face in its own colour inside a raised Windows 95-style
// bevel (sunken while pressed), with its picture centred on it (cut off at the sides when the
// button is narrower than the picture) and its caption. A button whose picture could not be had
// shows its fallback text instead, so it stays usable.
class GraphicalButton : public QPushButton {
    Q_OBJECT
public:
    explicit GraphicalButton(QWidget* parent = nullptr);

    void setFaceColor(QColor color);
    QColor faceColor() const { return faceColor_; }

    // Shows the picture; a null image clears it and shows the fallback text. `sharpPicture`, if
    // given, is the same picture at two pixels per pixel: it is shown instead where the button
    // is on a screen of more than one device pixel per pixel (and kept only if it is twice the
    // picture's size).
    void setPicture(const QImage& picture, const QImage& sharpPicture = {});
    const QImage& picture() const { return picture_; }
    const QImage& sharpPicture() const { return sharpPicture_; }
    void setFallbackText(const QString& text, bool overline = false);
    QString fallbackText() const { return fallbackText_; }
    bool showsFallback() const { return picture_.isNull() && !fallbackText_.isEmpty(); }

    // The picture is shown at this many times its size (the window's design scale), filtered
    // to that size once, so it stays sharp.
    void setPictureScale(qreal scale);
    qreal pictureScale() const { return pictureScale_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QColor faceColor_;
    QImage picture_;
    QImage sharpPicture_;  // at a device pixel ratio of 2, so that it has picture_'s size
    QString fallbackText_;
    bool fallbackOverline_ = false;
    qreal pictureScale_ = 1.0;
    // The picture to paint with `painter`: the sharp one where a pixel is more than one device
    // pixel, if there is one.
    const QImage& shownPicture(const QPainter& painter) const;
    // The shown picture filtered to its shown size, made when first painted at a scale.
    QImage scaledPicture_;
    qint64 scaledFrom_ = 0;
    const QImage& scaledPicture(const QImage& source);
};

}  // namespace hamonera
