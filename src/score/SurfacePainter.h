#pragma once

#include <QImage>
#include <QtGlobal>
#include <memory>

class QPainter;

namespace hamonera {

class DrawingSurface;
struct PaintCache;

// Replays a drawing surface with a QPainter: the back colour and picture, then the recorded
// operations in order, then the line objects, in surface units (the painter's transform maps
// units to the device).
//
// Where the surface's corner lands on a device pixel corner and units are square, it paints the
// background and each circle and line shape once into a copy of device pixels and lays the copy
// down on later paints: the score repeats a few shapes many times, and copying them is much
// cheaper than rasterising them again. What it paints is the same with or without the copies, to
// within rounding.
class SurfacePainter {
public:
    SurfacePainter();
    ~SurfacePainter();
    SurfacePainter(const SurfacePainter&) = delete;
    SurfacePainter& operator=(const SurfacePainter&) = delete;

    void paint(QPainter& painter, const DrawingSurface& surface);
    // The surface painted into an image of its width x height units at the given device pixel
    // ratio.
    QImage toImage(const DrawingSurface& surface, qreal devicePixelRatio = 1.0);

    // Paints every shape directly when off; for comparing the two ways, in tests and benchmarks.
    void setCopies(bool on) { copies_ = on; }

private:
    bool copies_ = true;
    // Made on the first paint.
    std::unique_ptr<PaintCache> cache_;
};

}  // namespace hamonera
