/*
 * Draws a push button with a picture or caption inside a bevel and lets Return and Enter work it
 * as Space does. The setters store what to show and ask for a repaint; paintEvent then lays down
 * the face colour, picture, caption, bevel and focus mark in that order. With a scale other than 1
 * the picture comes from a cached copy made by scaledPicture.
 */
#include "window/GraphicalButton.h"

#include <qdrawutil.h>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "window/FocusMark.h"

namespace hamonera {

GraphicalButton::GraphicalButton(QWidget* parent) : QPushButton(parent) {
    faceColor_ = palette().color(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);
    FollowInputKind();
}

void GraphicalButton::setFaceColor(QColor color) {
    faceColor_ = color;
    update();
}

void GraphicalButton::setPicture(const QImage& picture, const QImage& sharpPicture) {
    picture_ = picture;
    // A sharp picture of another size than twice the picture's is not the same picture.
    const bool sharpFits = !picture.isNull() && sharpPicture.size() == picture.size() * 2;
    sharpPicture_ = sharpFits ? sharpPicture : QImage();
    if (!sharpPicture_.isNull()) {
        // At a ratio of 2 a sharp image of 112 by 82 measures 56 by 41, like its ordinary picture,
        // so paintEvent can place either one alike.
        sharpPicture_.setDevicePixelRatio(2.0);
    }
    update();
}

void GraphicalButton::setFallbackText(const QString& text, bool overline) {
    fallbackText_ = text;
    fallbackOverline_ = overline;
    update();
}

void GraphicalButton::setPictureScale(qreal scale) {
    pictureScale_ = scale;
    update();
}

const QImage& GraphicalButton::shownPicture(const QPainter& painter) const {
    const bool sharp = !sharpPicture_.isNull() && painter.deviceTransform().m11() > 1;
    return sharp ? sharpPicture_ : picture_;
}

// A 56 by 41 picture at scale 1.5 on a screen of ratio 2 becomes 168 by 123 device pixels. The
// lower bound of 1 keeps the size from being empty, for which scaled() gives a null image.
const QImage& GraphicalButton::scaledPicture(const QImage& source) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(
        std::max(1, qRound(source.deviceIndependentSize().width() * pictureScale_ * ratio)),
        std::max(1, qRound(source.deviceIndependentSize().height() * pictureScale_ * ratio)));
    // cacheKey tells one image's contents from another's, so setPicture and setPictureScale need
    // not clear the cached copy.
    if (scaledFrom_ != source.cacheKey() || scaledPicture_.size() != pixels ||
        scaledPicture_.devicePixelRatio() != ratio) {
        scaledPicture_ = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledPicture_.setDevicePixelRatio(ratio);
        scaledFrom_ = source.cacheKey();
    }
    return scaledPicture_;
}

void GraphicalButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    const bool sunken = isDown();
    const QRect face = outer.adjusted(2, 2, -2, -2);
    // A pressed face moves down and right by one pixel inside its sunken bevel, as on a Windows
    // 95-style push button.
    const QPoint shift = sunken ? QPoint(1, 1) : QPoint(0, 0);

    p.fillRect(outer, faceColor_);
    p.save();
    p.setClipRect(face);
    if (!picture_.isNull() && pictureScale_ != 1.0) {
        // Centred on whole pixels, copied pixel for pixel.
        const QImage& shown = scaledPicture(shownPicture(p));
        const QSizeF size = shown.deviceIndependentSize();
        const QPoint topLeft(qRound((outer.width() - size.width()) / 2.0),
                             qRound((outer.height() - size.height()) / 2.0));
        p.drawImage(QPointF(topLeft + shift), shown);
    } else if (!picture_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage& shown = shownPicture(p);
        const QSizeF size = shown.deviceIndependentSize();
        // This can be negative: a 73 wide picture on a 56 wide button starts at -8.5, and the clip
        // cuts both sides.
        const QPointF topLeft((outer.width() - size.width()) / 2.0,
                              (outer.height() - size.height()) / 2.0);
        p.drawImage(QRectF(topLeft + shift, size), shown);
    }
    const QString caption = picture_.isNull() && text().isEmpty() ? fallbackText_ : text();
    if (!caption.isEmpty()) {
        QFont f = font();
        if (caption == fallbackText_ && fallbackOverline_) {
            f.setOverline(true);
        }
        p.setFont(f);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(outer.translated(shift), Qt::AlignCenter | Qt::TextShowMnemonic, caption);
    }
    // Lifts the clip, which would otherwise cut off the bevel's two outer pixels.
    p.restore();

    // No fill brush is passed, so only the edges are drawn and the face stays.
    qDrawWinButton(&p, outer, palette(), sunken, nullptr);

    if (ShowsFocusMark(*this)) {
        PaintFocusMark(p, outer.adjusted(2, 2, -2, -2));
    }
}

namespace {

// Return and Enter press a focused button as Space does: down on the press, clicked on the
// release. Hands the handler a Space for either of them, else the event itself.
template <class Handler>
void AsSpaceIfReturn(QKeyEvent* event, Handler handle) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        handle(event);
        return;
    }
    QKeyEvent space(event->type(), Qt::Key_Space, event->modifiers(), QStringLiteral(" "),
                    event->isAutoRepeat());
    handle(&space);
    // The handler accepted or ignored the Space made here, so its answer is copied back; an
    // ignored key then goes on to the parent.
    event->setAccepted(space.isAccepted());
}

}  // namespace

void GraphicalButton::keyPressEvent(QKeyEvent* event) {
    AsSpaceIfReturn(event, [this](QKeyEvent* e) { QPushButton::keyPressEvent(e); });
}

// The release must be translated like the press, or Return would push the button down and not
// click it.
void GraphicalButton::keyReleaseEvent(QKeyEvent* event) {
    AsSpaceIfReturn(event, [this](QKeyEvent* e) { QPushButton::keyReleaseEvent(e); });
}

}  // namespace hamonera
