/*
 * Records drawing calls as operations that carry their own colour, pen and font, so a later change
 * of the drawing state leaves earlier marks as they were. Line objects are kept apart from that
 * list and survive clear. Changes to either go through notify to the owner's callback, while
 * render and toImage hand the whole surface to the SurfacePainter.
 */
#include "score/DrawingSurface.h"

#include <QFontMetricsF>
#include <cmath>
#include <numbers>

namespace hamonera {

namespace {

// A device of DrawingSurface::kUnitsPerInch for measuring text in surface units.
const QPaintDevice& measuringDevice() {
    // Built once, on first use: 96 / 0.0254 rounds to 3780 dots per metre, so a point size gives
    // the same line height whatever screen the window is on.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter =
            static_cast<int>(std::lround(DrawingSurface::kUnitsPerInch / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

}  // namespace

// ---- LineObject ----

LineObject::LineObject(std::function<void()> changed, double x1, double y1, double x2, double y2,
                       int width, QColor color)
    : changed_(std::move(changed)),
      x1_(x1),
      y1_(y1),
      x2_(x2),
      y2_(y2),
      borderWidth_(width),
      color_(color) {}

void LineObject::changed() {
    if (changed_) {
        changed_();
    }
}

// ---- DrawingSurface ----

DrawingSurface::DrawingSurface(int width, int height) : width_(width), height_(height) {
    // The default face for print: a Japanese gothic whose Latin letters and signs are half
    // width, so that short texts such as arrows stay narrow at large sizes.
    font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans Mono CJK JP")});
    // Unhinted, as the window's captions are: the same metrics on every desktop.
    font.setHintingPreference(QFont::PreferNoHinting);
}

DrawingSurface::~DrawingSurface() = default;

// Pens, colours, fill style and font keep their values; only the print position returns to the
// origin.
void DrawingSurface::clear() {
    operations_.clear();
    currentX = 0;
    currentY = 0;
    notify();
}

void DrawingSurface::circle(double x, double y, double r, std::optional<QColor> color,
                            std::optional<double> start, std::optional<double> end,
                            std::optional<double> aspect) {
    CircleOp op;
    op.x = x;
    op.y = y;
    op.radiusX = r;
    op.radiusY = r;
    // The aspect only ever shrinks one radius: r 8 with 0.8 gives 8 by 6.4, and r 35 with 2 gives
    // 17.5 by 35. An aspect of exactly 1, or none, leaves a circle.
    if (aspect && *aspect < 1.0) {
        op.radiusY = r * *aspect;
    } else if (aspect && *aspect > 1.0) {
        op.radiusX = r / *aspect;
    }
    op.color = color.value_or(foreColor);
    op.width = drawWidth;
    // One given angle is enough to make an arc, and an arc gets no fill even while fillStyle is
    // Solid.
    if (start || end) {
        // An arc: a missing angle is the start or the end of the full turn.
        op.start = start.value_or(0.0);
        op.end = end.value_or(2 * std::numbers::pi);
    } else if (fillStyle == FillStyle::Solid) {
        op.fill = fillColor;
    }
    record(op);
}

void DrawingSurface::line(double x, double y, double dx, double dy) {
    record(LineOp{x, y, x + dx, y + dy, foreColor, drawWidth});
}

void DrawingSurface::print(const QString& text) {
    QFont sized = font;
    sized.setPointSizeF(fontSize);
    record(TextOp{currentX, currentY, text, sized, foreColor});
    // Measured with the same sized font that was recorded, so the next line starts one line
    // spacing below this text.
    const QFontMetricsF metrics(sized, &measuringDevice());
    currentY += metrics.lineSpacing();
    currentX = 0;
}

LineObject& DrawingSurface::addLineObject(double x1, double y1, double x2, double y2,
                                          int borderWidth, QColor color) {
    // Each line has its own allocation, so the returned reference holds when the vector grows. The
    // callback captures this, which stays valid because the surface cannot be copied.
    lines_.push_back(std::unique_ptr<LineObject>(
        new LineObject([this] { notify(); }, x1, y1, x2, y2, borderWidth, color)));
    notify();
    return *lines_.back();
}

std::vector<LineObject*> DrawingSurface::lineObjects() const {
    std::vector<LineObject*> lines;
    lines.reserve(lines_.size());
    for (const auto& line : lines_) {
        lines.push_back(line.get());
    }
    return lines;
}

void DrawingSurface::render(QPainter& painter) const {
    painter_.paint(painter, *this);
}

QImage DrawingSurface::toImage(qreal devicePixelRatio) const {
    return painter_.toImage(*this, devicePixelRatio);
}

void DrawingSurface::record(Operation op) {
    operations_.push_back(std::move(op));
    notify();
}

void DrawingSurface::notify() {
    if (changed_) {
        changed_();
    }
}

}  // namespace hamonera
