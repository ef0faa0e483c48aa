#include "score/SurfacePainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "score/DrawingSurface.h"

namespace hamonera {

namespace {

// A unit coordinate names a pixel, as in Windows GDI drawing: a pen of odd width drawn along
// y = 66 covers the pixel rows 65, 66 and 67, and a circle's centre is the middle of a pixel. In
// painter coordinates, where pixel n spans n to n + 1, that is the coordinate plus half a pixel.
constexpr double kPixelCentre = 0.5;

// The painter coordinate across an axis-aligned stroke of the given width: an odd width is
// centred on the named pixel, an even one covers as many whole pixels on each side of the
// coordinate, so both fill whole pixel rows (or columns) at a device pixel ratio of 1.
double acrossStroke(double v, int width) {
    return width % 2 == 0 ? v : v + kPixelCentre;
}

QRectF ellipseBox(const DrawingSurface::CircleOp& c) {
    return {c.x + kPixelCentre - c.radiusX, c.y + kPixelCentre - c.radiusY, 2 * c.radiusX,
            2 * c.radiusY};
}

QPen drawingPen(QColor color, int width) {
    // Drawn lines and arcs end in round caps, as wide pens do in Windows GDI.
    QPen pen(color, std::max(width, 1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// The font with its point size scaled so that it has the size it would have at 96 dpi, whatever
// the resolution the painting device reports.
QFont fontForDevice(const QFont& font, const QPaintDevice* device) {
    QFont f = font;
    const int dpi = device != nullptr ? device->logicalDpiY() : 0;
    if (dpi > 0) {
        f.setPointSizeF(font.pointSizeF() * DrawingSurface::kUnitsPerInch / dpi);
    }
    return f;
}

struct OpPainter {
    QPainter& painter;

    void operator()(const DrawingSurface::CircleOp& c) const {
        painter.setPen(drawingPen(c.color, c.width));
        const QRectF box = ellipseBox(c);
        if (c.start && c.end) {
            // Counter-clockwise from start to end as seen on screen, the way the painter
            // measures angles too; an end below the start goes round through 0.
            const double startDeg = *c.start * 180.0 / std::numbers::pi;
            double sweep = *c.end - *c.start;
            if (sweep < 0) {
                sweep += 2 * std::numbers::pi;
            }
            const double sweepDeg = sweep * 180.0 / std::numbers::pi;
            QPainterPath arc;
            arc.arcMoveTo(box, startDeg);
            arc.arcTo(box, startDeg, sweepDeg);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(arc);
            return;
        }
        painter.setBrush(c.fill ? QBrush(*c.fill) : QBrush(Qt::NoBrush));
        painter.drawEllipse(box);
    }

    void operator()(const DrawingSurface::LineOp& l) const {
        painter.setPen(drawingPen(l.color, l.width));
        painter.setBrush(Qt::NoBrush);
        QPointF p1(l.x1 + kPixelCentre, l.y1 + kPixelCentre);
        QPointF p2(l.x2 + kPixelCentre, l.y2 + kPixelCentre);
        if (l.y1 == l.y2) {
            p1.setY(acrossStroke(l.y1, l.width));
            p2.setY(p1.y());
        } else if (l.x1 == l.x2) {
            p1.setX(acrossStroke(l.x1, l.width));
            p2.setX(p1.x());
        }
        if (p1 == p2) {
            painter.drawPoint(p1);
        } else {
            painter.drawLine(p1, p2);
        }
    }

    void operator()(const DrawingSurface::TextOp& t) const {
        painter.setPen(t.color);
        painter.setFont(fontForDevice(t.font, painter.device()));
        const QRectF from(t.x, t.y, 1e6, 1e6);
        painter.drawText(from, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
    }
};

// A line object: a flat-ended stroke that covers exactly the span between its end points along
// its length, and whole pixels across it.
void paintLineObject(QPainter& painter, const LineObject& line) {
    const int width = line.borderWidth();
    QPen pen(line.color(), std::max(width, 1), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    QPointF p1(line.x1(), line.y1());
    QPointF p2(line.x2(), line.y2());
    if (line.y1() == line.y2()) {
        p1.setY(acrossStroke(line.y1(), width));
        p2.setY(p1.y());
    } else if (line.x1() == line.x2()) {
        p1.setX(acrossStroke(line.x1(), width));
        p2.setX(p1.x());
    } else {
        p1 += QPointF(kPixelCentre, kPixelCentre);
        p2 += QPointF(kPixelCentre, kPixelCentre);
    }
    painter.drawLine(p1, p2);
}

}  // namespace

// ---- Painting from copies ----
//
// Where the surface's corner lands on a device pixel corner and units are square (one unit may
// be any number of device pixels, whole or not), the background is painted once into a picture
// of device pixels and copied on every paint after, and so is each circle and line shape, once
// for each place inside a device pixel (to a quarter pixel) where it stands: the score repeats a
// few shapes (heads, stems, beams, flags) many times, and an antialiased stroke with round ends
// costs many times more to rasterise than to copy. A shape's copy is painted on transparent
// pixels and laid over what is below, which gives the same pixels as painting the shape there,
// to within rounding of the last bit, and where units fall between device pixels, to within an
// eighth of a pixel in place.

namespace {

bool isWhole(qreal v) {
    return std::abs(v - std::round(v)) < 1e-6;
}

// The device pixels per unit when units map to device pixels by one factor on both axes with no
// rotation and the surface's corner on a pixel corner; 0 otherwise. The factor itself may be
// fractional, as when the window is shown smaller than designed.
qreal wholePixelScale(const QTransform& device) {
    const qreal scale = device.m11();
    if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale ||
        !isWhole(device.dx()) || !isWhole(device.dy())) {
        return 0;
    }
    return scale;
}

// A shape as painted relative to its anchor point: everything but where it stands.
struct ShapeKey {
    int kind;  // 0 circle, 1 line
    qreal scale;
    double a, b, c, d;  // circle: radii and angles (-10 without); line: end minus start
    QRgb color;
    int width;
    bool filled;
    QRgb fill;
    // Where the anchor falls inside its device pixel: 0 where units land on whole pixels.
    double phaseX, phaseY;

    bool operator<(const ShapeKey& o) const {
        return std::tie(kind, scale, a, b, c, d, color, width, filled, fill, phaseX, phaseY) <
               std::tie(o.kind, o.scale, o.a, o.b, o.c, o.d, o.color, o.width, o.filled, o.fill,
                        o.phaseX, o.phaseY);
    }
};

}  // namespace

// The copies of device pixels that painting reuses: the background, and each circle and line
// shape once painted. Kept only for speed; what is painted is the same without them.
struct PaintCache {
    struct Background {
        QImage image;  // device pixels
        qreal scale = 0;
        QColor color;
        qint64 pictureKey = 0;
    } background;

    struct Shape {
        QImage image;   // device pixels
        QPoint corner;  // of the image, in device pixels from the anchor
    };
    std::map<ShapeKey, Shape> shapes;
    // More kinds of shape than a score and its legend use: the surface draws something else.
    static constexpr std::size_t kMaxShapes = 512;
};

namespace {

// How many picture pixels the sharp background has to a unit.
constexpr int kSharpPictureRatio = 2;

void paintBackground(QPainter& painter, qreal scale, const DrawingSurface& surface, bool copies,
                     PaintCache::Background& cache) {
    const int width = surface.width();
    const int height = surface.height();
    const QColor backColor = surface.backColor;
    // Where a unit is more than one device pixel, the picture drawn at two pixels per unit.
    const bool sharp = !surface.sharpPicture.isNull() && painter.deviceTransform().m11() > 1;
    const QImage& picture = sharp ? surface.sharpPicture : surface.picture;
    const int ratio = sharp ? kSharpPictureRatio : 1;
    const auto paintDirectly = [&](QPainter& p) {
        p.fillRect(QRectF(0, 0, width, height), backColor);
        if (!picture.isNull()) {
            // One picture pixel is one unit (or half a unit in the sharp picture), whatever
            // ratio the picture itself carries. Where a picture pixel is a fraction of a device
            // pixel or falls between them the picture is filtered, not sampled, so that its
            // thin lines keep an even weight.
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform,
                            !isWhole(p.deviceTransform().m11() / ratio));
            // Only the part that lies on the surface.
            const QRectF shown(0, 0, std::min(picture.width() / ratio, width),
                               std::min(picture.height() / ratio, height));
            p.drawImage(shown, picture, QRectF(shown.topLeft() * ratio, shown.size() * ratio));
            p.restore();
        }
    };
    if (scale == 0 || !copies) {
        paintDirectly(painter);
        return;
    }
    // The copy covers every device pixel that the surface touches; at a fractional scale the
    // last row and column are only partly inside, and stay transparent where painting leaves
    // them so.
    const QSize size(static_cast<int>(std::ceil(width * scale - 1e-6)),
                     static_cast<int>(std::ceil(height * scale - 1e-6)));
    if (cache.image.isNull() || cache.scale != scale || cache.color != backColor ||
        cache.pictureKey != picture.cacheKey() || cache.image.size() != size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Scaled by the painter, not by the image's pixel ratio: a painter takes no ratio below 1.
        QPainter p(&image);
        p.scale(scale, scale);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        paintDirectly(p);
        p.end();
        cache = {std::move(image), scale, backColor, picture.cacheKey()};
    }
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(cache.image.size()) / scale), cache.image);
}

void paintOperation(QPainter& painter, qreal scale, const DrawingSurface::Operation& op,
                    bool copies, std::map<ShapeKey, PaintCache::Shape>& shapes) {
    const OpPainter paintDirectly{painter};
    if (scale == 0 || !copies || std::holds_alternative<DrawingSurface::TextOp>(op)) {
        std::visit(paintDirectly, op);
        return;
    }
    // The anchor, the shape's extent around it in units, and what the shape looks like.
    QPointF anchor;
    QRectF extent;
    int width = 1;
    ShapeKey key{};
    key.scale = scale;
    if (const auto* c = std::get_if<DrawingSurface::CircleOp>(&op)) {
        anchor = {c->x, c->y};
        extent = ellipseBox(*c).translated(-anchor);
        width = c->width;
        key.kind = 0;
        key.a = c->radiusX;
        key.b = c->radiusY;
        key.c = c->start.value_or(-10);
        key.d = c->end.value_or(-10);
        key.color = c->color.rgba();
        key.filled = c->fill.has_value();
        key.fill = c->fill ? c->fill->rgba() : 0;
    } else {
        const auto& l = std::get<DrawingSurface::LineOp>(op);
        anchor = {l.x1, l.y1};
        extent = QRectF(QPointF(0, 0), QPointF(l.x2 - l.x1, l.y2 - l.y1)).normalized();
        width = l.width;
        key.kind = 1;
        key.a = l.x2 - l.x1;
        key.b = l.y2 - l.y1;
        key.color = l.color.rgba();
    }
    key.width = width;
    // The device pixel the anchor falls in and where inside it, to a quarter pixel: a copy is
    // made for each such place, so that copies of a shape land within an eighth of a pixel of
    // where the shape itself would be painted, and a few copies serve every place.
    const QPointF device = painter.deviceTransform().map(anchor);
    const auto place = [](qreal v) {
        if (isWhole(v)) {
            return std::pair<qreal, qreal>{std::round(v), 0.0};
        }
        qreal pixel = std::floor(v);
        qreal quarter = std::round((v - pixel) * 4) / 4;
        if (quarter >= 1) {
            pixel += 1;
            quarter = 0;
        }
        return std::pair<qreal, qreal>{pixel, quarter};
    };
    const auto [pixelX, quarterX] = place(device.x());
    const auto [pixelY, quarterY] = place(device.y());
    const QPointF phase(quarterX, quarterY);  // where the copy has the anchor
    const QPointF offset(device.x() - pixelX, device.y() - pixelY);  // where the anchor is
    key.phaseX = phase.x();
    key.phaseY = phase.y();

    auto found = shapes.find(key);
    if (found == shapes.end()) {
        if (shapes.size() >= PaintCache::kMaxShapes) {
            shapes.clear();
        }
        // Half the pen and the round ends on every side, the pixel centre and a pixel of
        // antialiasing to spare.
        const double margin = std::max(width, 1) / 2.0 + 2;
        const QRectF around = extent.adjusted(-margin, -margin, margin, margin);
        const QPoint corner(static_cast<int>(std::floor(around.left() * scale)),
                            static_cast<int>(std::floor(around.top() * scale)));
        const QPoint far(static_cast<int>(std::ceil(around.right() * scale + phase.x())),
                         static_cast<int>(std::ceil(around.bottom() * scale + phase.y())));
        QImage image(far.x() - corner.x(), far.y() - corner.y(),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Units to the image's pixels, with the anchor where the corner offset puts it.
        p.setTransform(QTransform(scale, 0, 0, scale, phase.x() - corner.x() - scale * anchor.x(),
                                  phase.y() - corner.y() - scale * anchor.y()));
        std::visit(OpPainter{p}, op);
        p.end();
        found = shapes.emplace(key, PaintCache::Shape{std::move(image), corner}).first;
    }
    const PaintCache::Shape& shape = found->second;
    painter.drawImage(QRectF(anchor + (QPointF(shape.corner) - offset) / scale,
                             QSizeF(shape.image.size()) / scale),
                      shape.image);
}

}  // namespace

SurfacePainter::SurfacePainter() = default;
SurfacePainter::~SurfacePainter() = default;

void SurfacePainter::paint(QPainter& painter, const DrawingSurface& surface) {
    if (!cache_) {
        cache_ = std::make_unique<PaintCache>();
    }
    painter.save();
    const qreal scale = wholePixelScale(painter.deviceTransform());
    paintBackground(painter, scale, surface, copies_, cache_->background);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const DrawingSurface::Operation& op : surface.operations()) {
        paintOperation(painter, scale, op, copies_, cache_->shapes);
    }
    painter.setBrush(Qt::NoBrush);
    for (const LineObject* line : surface.lineObjects()) {
        paintLineObject(painter, *line);
    }
    painter.restore();
}

QImage SurfacePainter::toImage(const DrawingSurface& surface, qreal devicePixelRatio) {
    QImage image(static_cast<int>(std::lround(surface.width() * devicePixelRatio)),
                 static_cast<int>(std::lround(surface.height() * devicePixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(surface.backColor);
    // The painter scales, as a painter takes no pixel ratio below 1 from its image.
    QPainter painter(&image);
    painter.scale(devicePixelRatio, devicePixelRatio);
    paint(painter, surface);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace hamonera
