#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "score/SurfacePainter.h"

class QPainter;

namespace hamonera {

// Whether circles drawn on a surface are filled with its fill colour or left open.
enum class FillStyle { Solid, Transparent };

// A straight line painted over a surface's drawing, kept by clear. End points in surface units,
// its border width in pixels. Each change repaints the surface.
class LineObject {
public:
    double x1() const { return x1_; }
    double y1() const { return y1_; }
    double x2() const { return x2_; }
    double y2() const { return y2_; }
    int borderWidth() const { return borderWidth_; }
    QColor color() const { return color_; }

    void setX1(double v) { set(x1_, v); }
    void setY1(double v) { set(y1_, v); }
    void setX2(double v) { set(x2_, v); }
    void setY2(double v) { set(y2_, v); }
    void setBorderWidth(int v) { set(borderWidth_, v); }
    void setColor(QColor c) { set(color_, c); }

private:
    friend class DrawingSurface;
    LineObject(std::function<void()> changed, double x1, double y1, double x2, double y2, int width,
               QColor color);
    void changed();
    template <class T>
    void set(T& field, T value) {
        field = value;
        changed();
    }

    std::function<void()> changed_;
    double x1_, y1_, x2_, y2_;
    int borderWidth_;
    QColor color_;
};

// A picture box used as a drawing surface: stateful drawing operations in units of one pixel
// (origin top-left, y downward) that are kept as a list and replayed on every paint, so the
// drawing survives covering the window and stays crisp at any device pixel ratio. The surface
// keeps the drawing state and the list; its SurfacePainter replays them.
class DrawingSurface {
public:
    // Surface units are pixels at 96 dpi; font sizes are points.
    static constexpr double kUnitsPerInch = 96.0;

    // The recorded operations, each with the drawing state it was made with.
    struct CircleOp {
        double x, y;                  // centre
        double radiusX, radiusY;      // after the aspect rule
        QColor color;                 // outline
        int width;                    // drawWidth
        std::optional<QColor> fill;   // set only for a full ellipse drawn with FillStyle::Solid
        std::optional<double> start;  // radians, counter-clockwise from 3 o'clock
        std::optional<double> end;
    };
    struct LineOp {
        double x1, y1, x2, y2;
        QColor color;
        int width;
    };
    struct TextOp {
        double x, y;  // top-left corner of the text
        QString text;
        QFont font;  // with the fontSize in points
        QColor color;
    };
    using Operation = std::variant<CircleOp, LineOp, TextOp>;

    DrawingSurface(int width, int height);
    ~DrawingSurface();
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;

    // Drawing state, kept until changed.
    QColor foreColor{Qt::black};
    QColor backColor{Qt::white};
    int drawWidth = 1;
    FillStyle fillStyle = FillStyle::Transparent;
    QColor fillColor{Qt::black};
    double fontSize = 9;
    double currentX = 0;
    double currentY = 0;
    QFont font;      // face for print (a Japanese gothic unless set); fontSize gives its size
    QImage picture;  // background picture, drawn unscaled at the top-left corner
    // The same background drawn at two pixels per unit, if there is one: painted instead of
    // picture where a unit is more than one device pixel, so that it stays sharp there.
    QImage sharpPicture;

    // Erases the drawing back to backColor and picture; line objects stay.
    void clear();
    // An ellipse centred on (x, y). For aspect below 1 the horizontal radius is r and the
    // vertical r * aspect; above 1 the vertical radius is r and the horizontal r / aspect.
    // With start and end only that arc is drawn, never filled.
    void circle(double x, double y, double r, std::optional<QColor> color = std::nullopt,
                std::optional<double> start = std::nullopt,
                std::optional<double> end = std::nullopt,
                std::optional<double> aspect = std::nullopt);
    // A segment from (x, y) to (x + dx, y + dy) in foreColor at drawWidth.
    void line(double x, double y, double dx, double dy);
    // The text in foreColor with its top-left corner at (currentX, currentY); currentY then moves
    // down one line and currentX back to 0.
    void print(const QString& text);

    // Adds a line object; the surface owns it for its whole life.
    LineObject& addLineObject(double x1, double y1, double x2, double y2, int borderWidth,
                              QColor color);
    std::vector<LineObject*> lineObjects() const;

    const std::vector<Operation>& operations() const { return operations_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Paints background, drawing and line objects in surface units (the painter's transform maps
    // units to the device), with the surface's own SurfacePainter and its copies of device pixels.
    void render(QPainter& painter) const;
    // The same into an image of width x height units at the given device pixel ratio.
    QImage toImage(qreal devicePixelRatio = 1.0) const;

    // Painting reuses copies of device pixels unless this is turned off; what it paints is the
    // same either way, to within rounding. For comparing the two, in tests and benchmarks.
    void setPaintCopies(bool on) { painter_.setCopies(on); }

    // Called after every change that alters what the surface shows.
    void setChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    void record(Operation op);
    void notify();

    int width_, height_;
    std::vector<Operation> operations_;
    std::vector<std::unique_ptr<LineObject>> lines_;
    std::function<void()> changed_;
    // Painting only adds to the painter's copies of device pixels; what the surface shows stays.
    mutable SurfacePainter painter_;
};

}  // namespace hamonera
