#pragma once

// Helpers for the score drawing tests: operations as short readable lines and pixel probes.

#include <QColor>
#include <QImage>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "score/DrawingSurface.h"
#include "score/StaffFrame.h"

namespace hamonera::test {

// A full circle or three quarters of one (wide open inside) of radius 50 round (100, 100), in
// each fill style with red as the fill colour, and whether the circle is filled.
struct FillCase {
    FillStyle fillStyle;
    bool arc;
    bool filled;
};
inline constexpr FillCase kFillCases[] = {{FillStyle::Solid, false, true},
                                          {FillStyle::Transparent, false, false},
                                          {FillStyle::Solid, true, false},
                                          {FillStyle::Transparent, true, false}};

inline void drawFillCase(DrawingSurface& s, const FillCase& c) {
    s.fillStyle = c.fillStyle;
    s.fillColor = QColor(255, 0, 0);
    if (c.arc) {
        s.circle(100, 100, 50, std::nullopt, 0.0, 1.5 * std::numbers::pi);
    } else {
        s.circle(100, 100, 50);
    }
}

// "H" printed in black at 20 points with the current position at (40, 30).
inline void printHAt40x30(DrawingSurface& s) {
    s.foreColor = QColor(0, 0, 0);
    s.fontSize = 20;
    s.currentX = 40;
    s.currentY = 30;
    s.print(QStringLiteral("H"));
}

inline std::string num(double v) {
    std::ostringstream out;
    out << std::round(v * 1000) / 1000;
    return out.str();
}

// "O x y rx ry wN [filled]" for an ellipse, "A x y rx ry wN start end" for an arc,
// "L x1 y1 x2 y2 wN" for a line, "T x y text size" for a text.
inline std::string describe(const DrawingSurface::Operation& op) {
    if (const auto* c = std::get_if<DrawingSurface::CircleOp>(&op)) {
        std::string s = (c->start ? "A " : "O ") + num(c->x) + " " + num(c->y) + " " +
                        num(c->radiusX) + " " + num(c->radiusY) + " w" + std::to_string(c->width);
        if (c->start) {
            s += " " + num(*c->start) + " " + num(c->end.value_or(-1));
        }
        if (c->fill) {
            s += " filled";
        }
        return s;
    }
    if (const auto* l = std::get_if<DrawingSurface::LineOp>(&op)) {
        return "L " + num(l->x1) + " " + num(l->y1) + " " + num(l->x2) + " " + num(l->y2) + " w" +
               std::to_string(l->width);
    }
    const auto& t = std::get<DrawingSurface::TextOp>(op);
    return "T " + num(t.x) + " " + num(t.y) + " " + t.text.toStdString() + " " +
           num(t.font.pointSizeF());
}

inline std::vector<std::string> describeAll(const DrawingSurface& surface) {
    std::vector<std::string> lines;
    for (const auto& op : surface.operations()) {
        lines.push_back(describe(op));
    }
    return lines;
}

// Ink as a grey level from 0 (white) to 255 (black).
inline int inkAt(const QImage& image, int x, int y) {
    return 255 - qGray(image.pixel(x, y));
}

inline bool isDark(const QImage& image, int x, int y) {
    return inkAt(image, x, y) > 200;
}
inline bool isClear(const QImage& image, int x, int y) {
    return inkAt(image, x, y) < 20;
}

// The smallest rectangle of device pixels with any ink in it (empty when there is none).
inline QRect inkBox(const QImage& image, QRect within) {
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (inkAt(image, x, y) > 40) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// A score surface in the state the first screen leaves it in, with its staff frame placed.
struct ScoreRig {
    DrawingSurface score{1325, 198};
    std::vector<LineObject*> staff, bars;

    ScoreRig() {
        score.drawWidth = 3;
        score.fillStyle = FillStyle::Solid;
        score.fillColor = QColor(0, 0, 0);
        for (int i = 0; i < 5; ++i) {
            staff.push_back(&score.addLineObject(0, 0, 0, 0, 3, Qt::black));
        }
        for (int i = 0; i < 5; ++i) {
            bars.push_back(&score.addLineObject(0, 0, 0, 0, i == 4 ? 6 : 3, Qt::black));
        }
        PlaceStaffFrame(staff, bars);
    }
};

// Keeps a rendered picture for a look when HAMONERA_TEST_PICTURES names a folder.
inline void keepPicture(const QImage& image, const QString& name) {
    if (const char* dir = std::getenv("HAMONERA_TEST_PICTURES")) {
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + name);
    }
}

}  // namespace hamonera::test
