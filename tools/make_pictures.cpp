// Draws the program's pictures into a folder: the 16 note-button faces and the play button's face
// (each at one and at two pixels per pixel, the sharper one named with "@2x"), the score's
// background (at one and at two pixels per unit), the icons and the resource list pictures.qrc. To
// draw them again:
//   cmake --build build --target make_pictures && build/tools/make_pictures pictures

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// ---------------------------------------------------------------------------------------------
// Common helpers

QDir outDir;
int failures = 0;

void check(bool ok, const QString& what) {
    if (!ok) {
        std::fprintf(stderr, "make_pictures: check failed: %s\n", qPrintable(what));
        ++failures;
    }
}

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "make_pictures: %s\n", qPrintable(what));
    std::exit(1);
}

// A font of the given family, taken from that family only, so that a missing font or glyph is an
// error instead of a quiet substitute.
QFont requireFont(const QString& family, bool bold, char32_t sample) {
    QFont font(family);
    font.setBold(bold);
    font.setPixelSize(100);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontInfo info(font);
    if (info.family() != family || info.bold() != bold) {
        fail(QStringLiteral("font %1%2 is not installed (got %3)")
                 .arg(family, bold ? QStringLiteral(" Bold") : QString(), info.family()));
    }
    if (!QFontMetricsF(font).inFontUcs4(sample)) {
        fail(QStringLiteral("font %1 has no glyph U+%2").arg(family).arg(sample, 4, 16));
    }
    return font;
}

// The outline of `text` in `font` at a large reference size, so that scaling it down keeps the
// design's curves exactly.
QPainterPath textPath(QFont font, const QString& text) {
    font.setPixelSize(1000);
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

// `path` scaled by `sx`, `sy` with the top-left corner of its bounding box moved to `topLeft`.
QPainterPath placed(const QPainterPath& path, double sx, double sy, QPointF topLeft) {
    const QRectF box = path.boundingRect();
    QTransform t;
    t.translate(topLeft.x(), topLeft.y());
    t.scale(sx, sy);
    t.translate(-box.left(), -box.top());
    return t.map(path);
}

QImage canvas(int width, int height, QImage::Format format, QColor ground) {
    QImage image(width, height, format);
    image.setDotsPerMeterX(3780);  // 96 dpi: one pixel is one score unit
    image.setDotsPerMeterY(3780);
    image.fill(ground);
    return image;
}

// Writes `image` and reads it back, so that the checks look at what was stored.
QImage store(const QImage& image, const QString& name) {
    const QString path = outDir.filePath(name);
    QImageWriter writer(path);
    if (name.endsWith(QLatin1String(".jpg"))) {
        writer.setFormat("jpg");
        writer.setQuality(100);
        writer.setOptimizedWrite(false);
        writer.setProgressiveScanWrite(false);
    } else {
        writer.setFormat("png");
    }
    if (!writer.write(image)) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    }
    QImage stored(path);
    if (stored.isNull()) {
        fail(QStringLiteral("cannot read back %1").arg(path));
    }
    return stored.convertToFormat(QImage::Format_ARGB32);
}

void storeText(const QByteArray& text, const QString& name) {
    QFile file(outDir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }
}

// Relative luminance and contrast ratio as the web accessibility guidelines define them.
double relativeLuminance(QColor c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrastRatio(QColor a, QColor b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int colourDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The smallest rectangle holding every pixel for which `ink` holds (empty if there is none).
QRect inkBounds(const QImage& image, const std::function<bool(QRgb)>& ink) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (ink(image.pixel(x, y))) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// How many pixels of `single` are far in colour from `sharp` (a picture at two pixels per pixel)
// brought down to its size; checks that `sharp` has `single`'s size in pixels of the 1x picture.
int farFromSingle(const QImage& sharp, const QImage& single, const QString& name) {
    check(sharp.size() == single.size() * 2, name + " size");
    const QImage down =
        sharp.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int far = 0;
    for (int y = 0; y < single.height(); ++y) {
        for (int x = 0; x < single.width(); ++x) {
            far += colourDistance(down.pixel(x, y), single.pixel(x, y)) > 96;
        }
    }
    return far;
}

// ---------------------------------------------------------------------------------------------
// Note-button faces: 21..28.jpg normal (black on white), 31..38.jpg selected (white on blue), and
// 21@2x.jpg..38@2x.jpg, the same faces at two pixels per pixel

constexpr int kFaceWidth = 65;
constexpr int kFaceHeight = 41;
// The 56-pixel buttons show only the middle of a face, so the syllable keeps to columns 9..55.
constexpr double kFaceInkLeft = 9;
constexpr double kFaceInkWidth = 47;
constexpr double kFaceGlyphHeight = 30;  // most ink height of a syllable
constexpr double kFaceStroke = 1.0;      // outline pen that makes the light gothic strokes bolder
constexpr int kBarThickness = 3;         // the bar above high ド
constexpr int kBarGap = 3;

const QColor kFaceInk(0, 0, 0);
const QColor kFaceGround(255, 255, 255);
const QColor kSelectedInk(255, 255, 255);
const QColor kSelectedGround(0, 80, 200);

struct Syllable {
    int degree;
    const char* text;
    bool bar;  // high ド, C5
};

constexpr std::array<Syllable, 8> kSyllables{{
    {7, "ド", true},
    {6, "シ", false},
    {5, "ラ", false},
    {4, "ソ", false},
    {3, "ファ", false},
    {2, "ミ", false},
    {1, "レ", false},
    {0, "ド", false},
}};

// The name of a picture drawn at `ratio` pixels per pixel of its 1x picture `name`: "@2x"
// before the extension, as the program looks for it.
QString atRatio(const QString& name, int ratio) {
    if (ratio == 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return name.left(dot) + QStringLiteral("@%1x").arg(ratio) + name.mid(dot);
}

// A canvas of `width` by `height` pixels at `ratio` device pixels each, with `painter` drawing
// on it in pixels of the 1x picture.
QImage canvasAt(int ratio, int width, int height, QColor ground) {
    return canvas(width * ratio, height * ratio, QImage::Format_RGB32, ground);
}

void scaleTo(QPainter& painter, int ratio) {
    if (ratio != 1) {
        painter.scale(ratio, ratio);
    }
}

QString faceName(int degree, bool selected, int ratio = 1) {
    return atRatio(QStringLiteral("%1%2.jpg").arg(selected ? 3 : 2).arg(8 - degree), ratio);
}

// A face at `ratio` pixels per pixel of the 1x face: the same outline and bar, drawn at the
// picture's own resolution.
QImage drawFace(const QPainterPath& glyph, double scale, bool bar, bool selected, int ratio) {
    const QColor ink = selected ? kSelectedInk : kFaceInk;
    QImage image =
        canvasAt(ratio, kFaceWidth, kFaceHeight, selected ? kSelectedGround : kFaceGround);
    const QRectF box = glyph.boundingRect();
    const double inkWidth = box.width() * scale + kFaceStroke;
    const double inkHeight = box.height() * scale + kFaceStroke;
    const double groupHeight = inkHeight + (bar ? kBarThickness + kBarGap : 0);
    const double groupTop = std::round((kFaceHeight - groupHeight) / 2);
    const double inkLeft = (kFaceWidth - inkWidth) / 2;
    const double glyphTop = groupTop + (bar ? kBarThickness + kBarGap : 0);
    const QPainterPath path =
        placed(glyph, scale, scale, {inkLeft + kFaceStroke / 2, glyphTop + kFaceStroke / 2});

    QPainter painter(&image);
    scaleTo(painter, ratio);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, ink);
    painter.strokePath(path, QPen(ink, kFaceStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (bar) {
        const double left = std::floor(inkLeft) - 1;
        const double right = std::ceil(inkLeft + inkWidth) + 1;
        painter.fillRect(QRectF(left, groupTop, right - left, kBarThickness), ink);
    }
    return image;
}

void checkFace(const QImage& face, const QString& name, bool selected) {
    check(face.size() == QSize(kFaceWidth, kFaceHeight), name + " size");
    const QRgb ground = (selected ? kSelectedGround : kFaceGround).rgb();
    const QRgb ink = (selected ? kSelectedInk : kFaceInk).rgb();
    // Anything far from the ground colour is ink; it must stay inside the visible middle.
    const QRect bounds = inkBounds(face, [&](QRgb p) { return colourDistance(p, ground) > 40; });
    check(!bounds.isEmpty(), name + " has ink");
    check(bounds.left() >= kFaceInkLeft - 1 && bounds.right() <= kFaceInkLeft + kFaceInkWidth,
          name + " ink within the middle columns");
    check(bounds.top() >= 2 && bounds.bottom() <= kFaceHeight - 3,
          name + " ink clear of the edges");
    int solid = 0;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            solid += colourDistance(face.pixel(x, y), ink) < 48;
        }
    }
    check(solid >= 80, name + " has solid strokes");
}

void makeFaces() {
    const QFont gothic = requireFont(QStringLiteral("IPAPGothic"), false, U'ド');
    // One size for all syllables: the largest at which every one fits the ink box.
    double scale = 1e9;
    std::array<QPainterPath, kSyllables.size()> glyphs;
    for (std::size_t i = 0; i < kSyllables.size(); ++i) {
        glyphs[i] = textPath(gothic, QString::fromUtf8(kSyllables[i].text));
        const QRectF box = glyphs[i].boundingRect();
        scale = std::min({scale, (kFaceInkWidth - kFaceStroke) / box.width(),
                          (kFaceGlyphHeight - kFaceStroke) / box.height()});
    }
    int mostFar = 0;  // pixels of a 1x face far from its 2x face brought down
    for (std::size_t i = 0; i < kSyllables.size(); ++i) {
        const Syllable& s = kSyllables[i];
        for (const bool selected : {false, true}) {
            const QString name = faceName(s.degree, selected);
            const QImage single = store(drawFace(glyphs[i], scale, s.bar, selected, 1), name);
            checkFace(single, name, selected);
            const QString sharpName = faceName(s.degree, selected, 2);
            const QImage sharp = store(drawFace(glyphs[i], scale, s.bar, selected, 2), sharpName);
            const int far = farFromSingle(sharp, single, sharpName);
            check(far < 20, QStringLiteral("%1 differs in %2 pixels").arg(sharpName).arg(far));
            mostFar = std::max(mostFar, far);
        }
    }
    const double ratio = contrastRatio(kSelectedInk, kSelectedGround);
    check(ratio >= 4.5, QStringLiteral("selected face contrast %1").arg(ratio));
    std::printf(
        "faces: syllables at %.1f px, selected faces white on %s, contrast %.2f:1, "
        "2x faces far in at most %d pixels\n",
        scale * 1000, qPrintable(kSelectedGround.name()), ratio, mostFar);
}

// ---------------------------------------------------------------------------------------------
// The score's background: a short staff with the treble clef and the time signature 4/4

constexpr int kScoreWidth = 1310;
constexpr int kScoreHeight = 196;
// Pixel rows of the five staff lines, top to bottom, each run from column 14 to column 119.
constexpr std::array<std::pair<int, int>, 5> kStaffRows{
    {{65, 66}, {81, 82}, {97, 98}, {113, 114}, {129, 131}}};
constexpr int kStaffLeft = 14;
constexpr int kStaffRight = 119;
const QRect kClefBox(32, 47, 42, 110);      // columns 32..73, rows 47..156
const QRect kUpperFourBox(85, 67, 22, 30);  // columns 85..106, rows 67..96
const QRect kLowerFourBox(85, 99, 22, 30);  // columns 85..106, rows 99..128
constexpr double kGLineY = 114;             // centre of the G4 line, rows 113..114
// Where the centre of FreeSerif's G clef curl lies, as a fraction of the glyph's height from its
// top (measured on the outline: the curl's outer loop spans 0.46..0.77, its eye 0.55..0.75).
constexpr double kClefCurlCentre = 0.63;
constexpr double kInset = 0.25;  // keeps antialiased edges inside their boxes

bool isStaffPixel(int x, int y) {
    if (x < kStaffLeft || x > kStaffRight) {
        return false;
    }
    return std::any_of(kStaffRows.begin(), kStaffRows.end(),
                       [y](auto rows) { return y >= rows.first && y <= rows.second; });
}

// The time signature digit fitted into `box`: as tall as the box, centred across it.
QPainterPath fourIn(const QPainterPath& four, const QRect& box) {
    const QRectF b = four.boundingRect();
    const QRectF room = QRectF(box).adjusted(kInset, kInset, -kInset, -kInset);
    const double scale = std::min(room.height() / b.height(), room.width() / b.width());
    return placed(
        four, scale, scale,
        {room.center().x() - b.width() * scale / 2, room.center().y() - b.height() * scale / 2});
}

QPainterPath clefPath(const QPainterPath& clef) {
    // The top of the clef stays at the top of its box; the height is chosen so that the curl's
    // centre falls on the G4 line, as in engraved music.
    const QRectF b = clef.boundingRect();
    const double top = kClefBox.top() + kInset;
    const double height = (kGLineY - top) / kClefCurlCentre;
    const double scale = height / b.height();
    const double left = kClefBox.left() + (kClefBox.width() - b.width() * scale) / 2;
    return placed(clef, scale, scale, {left, top});
}

// Checks the clef drawn alone, without the staff lines that cross its box.
void checkClef(const QPainterPath& clef) {
    QImage image = canvas(kScoreWidth, kScoreHeight, QImage::Format_RGB32, Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(clef, Qt::black);
    painter.end();
    // Along the G4 line the curl gives ink on both sides of its eye and the clef's stem between.
    int runs = 0;
    bool inInk = false;
    for (int x = kClefBox.left(); x <= kClefBox.right(); ++x) {
        const bool ink = qGray(image.pixel(x, static_cast<int>(kGLineY))) < 128;
        runs += ink && !inInk;
        inInk = ink;
    }
    check(runs >= 3, QStringLiteral("clef curl crosses the G4 line in %1 strokes").arg(runs));
    const QRect bounds = inkBounds(image, [](QRgb p) { return qGray(p) != 255; });
    check(kClefBox.contains(bounds), "clef inside its box");
    check(bounds.height() >= 100 && bounds.width() >= 34, "clef fills its box");
    std::printf("clef: columns %d..%d, rows %d..%d\n", bounds.left(), bounds.right(), bounds.top(),
                bounds.bottom());
}

void checkBackground(const QImage& image) {
    check(image.size() == QSize(kScoreWidth, kScoreHeight), "score background size");
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(image.pixel(x, y));
            if (isStaffPixel(x, y)) {
                if (gray != 0) {
                    check(false, QStringLiteral("staff pixel %1,%2 not black").arg(x).arg(y));
                }
            } else if (gray != 255 && !kClefBox.contains(x, y) && !kUpperFourBox.contains(x, y) &&
                       !kLowerFourBox.contains(x, y)) {
                check(false, QStringLiteral("stray ink at %1,%2").arg(x).arg(y));
            }
        }
    }
    const auto inkIn = [&](const QRect& box) {
        return inkBounds(image.copy(box), [](QRgb p) { return qGray(p) < 128; })
            .translated(box.topLeft());
    };
    for (const QRect& box : {kUpperFourBox, kLowerFourBox}) {
        const QRect four = inkIn(box);
        check(four.height() >= box.height() - 2 && four.width() >= 17, "time signature digit size");
    }
}

// The background at `ratio` pixels per score unit: the staff's rows as whole pixels, the clef and
// the digits from their outlines, so that the sharper picture is the same drawing, not a copy.
QImage drawScoreBackground(const QPainterPath& clef, const QPainterPath& four, int ratio) {
    QImage image =
        canvas(kScoreWidth * ratio, kScoreHeight * ratio, QImage::Format_RGB32, Qt::white);
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    for (const auto& [first, last] : kStaffRows) {
        painter.fillRect(QRect(kStaffLeft, first, kStaffRight - kStaffLeft + 1, last - first + 1),
                         Qt::black);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(clef, Qt::black);
    painter.fillPath(fourIn(four, kUpperFourBox), Qt::black);
    painter.fillPath(fourIn(four, kLowerFourBox), Qt::black);
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The background at two pixels per unit against the one at one: the same size in units, the
// staff on the same rows, and the same ink once brought down to one pixel per unit.
void checkSharpBackground(const QImage& sharp, const QImage& single) {
    for (int y = 0; y < single.height(); ++y) {
        for (int x = 0; x < single.width(); ++x) {
            if (isStaffPixel(x, y) && qGray(sharp.pixel(2 * x, 2 * y)) != 0) {
                check(false, QStringLiteral("sharp staff pixel %1,%2 not black").arg(x).arg(y));
            }
        }
    }
    const int far = farFromSingle(sharp, single, QStringLiteral("sharp score background"));
    check(far < 40, QStringLiteral("sharp background differs in %1 pixels").arg(far));
}

void makeScoreBackground() {
    const QFont serif = requireFont(QStringLiteral("FreeSerif"), false, U'\U0001D11E');
    const QFont serifBold = requireFont(QStringLiteral("FreeSerif"), true, U'4');
    const QPainterPath clef = clefPath(textPath(serif, QString::fromUcs4(U"\U0001D11E")));
    const QPainterPath four = textPath(serifBold, QStringLiteral("4"));

    checkClef(clef);
    const QImage single =
        store(drawScoreBackground(clef, four, 1), QStringLiteral("score-background.png"));
    checkBackground(single);
    checkSharpBackground(
        store(drawScoreBackground(clef, four, 2), QStringLiteral("score-background@2x.png")),
        single);
}

// ---------------------------------------------------------------------------------------------
// The play button's face: a blue triangle pointing right on a pink ground

const QColor kPlayGround(255, 182, 193);
const QColor kPlayTriangle(20, 70, 220);

QImage drawPlayButton(int ratio) {
    QImage image = canvasAt(ratio, 100, 80, kPlayGround);
    QPainter painter(&image);
    scaleTo(painter, ratio);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF triangle({{37, 18}, {37, 62}, {75, 40}});
    painter.setPen(QPen(kPlayTriangle, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kPlayTriangle);
    painter.drawPolygon(triangle);
    painter.end();
    return image;
}

void makePlayButton() {
    const QImage stored = store(drawPlayButton(1), QStringLiteral("play.png"));
    check(stored.size() == QSize(100, 80), "play face size");
    check(stored.pixel(45, 40) == kPlayTriangle.rgb(), "play triangle in the middle");
    check(stored.pixel(2, 2) == kPlayGround.rgb() && stored.pixel(97, 77) == kPlayGround.rgb(),
          "play ground in the corners");
    const QString sharpName = atRatio(QStringLiteral("play.png"), 2);
    const int far = farFromSingle(store(drawPlayButton(2), sharpName), stored, sharpName);
    check(far < 20, QStringLiteral("%1 differs in %2 pixels").arg(sharpName).arg(far));
}

// ---------------------------------------------------------------------------------------------
// The icon: two beamed eighth notes, white on a blue rounded square. One description in a
// 256-unit square gives both the SVG and the PNGs.

constexpr double kIconUnits = 256;
const QColor kIconGround(32, 96, 192);
const QColor kIconInk(255, 255, 255);
const QRectF kIconPlate(0, 0, 256, 256);
constexpr double kIconPlateRadius = 48;
// Stems on whole pixels of the 16-pixel icon (multiples of 16 units) stay sharp at every size.
constexpr std::array<double, 2> kIconStemLeft{96, 208};
constexpr double kIconStemWidth = 16;
constexpr std::array<double, 2> kIconHeadY{196, 176};
constexpr double kIconHeadRx = 40;
constexpr double kIconHeadRy = 28;
constexpr double kIconHeadAngle = -25;
constexpr double kIconBeamTop = 52;  // top of the beam at the left stem
constexpr double kIconBeamRise = 20;
constexpr double kIconBeamThickness = 40;

// The centre of each head, placed so that the head's right edge meets its stem's right side.
std::array<QPointF, 2> iconHeads() {
    const double a = qDegreesToRadians(kIconHeadAngle);
    const double halfWidth =
        std::sqrt(std::pow(kIconHeadRx * std::cos(a), 2) + std::pow(kIconHeadRy * std::sin(a), 2));
    std::array<QPointF, 2> heads;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        heads[i] =
            QPointF(std::round(kIconStemLeft[i] + kIconStemWidth - halfWidth), kIconHeadY[i]);
    }
    return heads;
}

std::array<QRectF, 2> iconStems() {
    std::array<QRectF, 2> stems;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const double top = kIconBeamTop - kIconBeamRise * static_cast<double>(i) + 4;
        stems[i] = QRectF(kIconStemLeft[i], top, kIconStemWidth, kIconHeadY[i] - top);
    }
    return stems;
}

QPolygonF iconBeam() {
    const double left = kIconStemLeft[0];
    const double right = kIconStemLeft[1] + kIconStemWidth;
    return QPolygonF({{left, kIconBeamTop},
                      {right, kIconBeamTop - kIconBeamRise},
                      {right, kIconBeamTop - kIconBeamRise + kIconBeamThickness},
                      {left, kIconBeamTop + kIconBeamThickness}});
}

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kIconUnits, size / kIconUnits);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIconGround);
    painter.drawRoundedRect(kIconPlate, kIconPlateRadius, kIconPlateRadius);
    painter.setBrush(kIconInk);
    for (const QPointF& centre : iconHeads()) {
        painter.save();
        painter.translate(centre);
        painter.rotate(kIconHeadAngle);
        painter.drawEllipse(QPointF(0, 0), kIconHeadRx, kIconHeadRy);
        painter.restore();
    }
    for (const QRectF& stem : iconStems()) {
        painter.drawRect(stem);
    }
    painter.drawPolygon(iconBeam());
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QString svgNumber(double v) {
    return QString::number(v, 'g', 6);
}

QByteArray iconSvg() {
    QStringList lines;
    lines << QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 "
        "256\">");
    lines << QStringLiteral(
                 "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>")
                 .arg(svgNumber(kIconPlate.x()), svgNumber(kIconPlate.y()),
                      svgNumber(kIconPlate.width()), svgNumber(kIconPlate.height()),
                      svgNumber(kIconPlateRadius), kIconGround.name());
    lines << QStringLiteral("  <g fill=\"%1\">").arg(kIconInk.name());
    for (const QPointF& c : iconHeads()) {
        lines << QStringLiteral(
                     "    <ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" transform=\"rotate(%5 "
                     "%1 %2)\"/>")
                     .arg(svgNumber(c.x()), svgNumber(c.y()), svgNumber(kIconHeadRx),
                          svgNumber(kIconHeadRy), svgNumber(kIconHeadAngle));
    }
    for (const QRectF& s : iconStems()) {
        lines << QStringLiteral("    <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                     .arg(svgNumber(s.x()), svgNumber(s.y()), svgNumber(s.width()),
                          svgNumber(s.height()));
    }
    QStringList points;
    for (const QPointF& p : iconBeam()) {
        points << svgNumber(p.x()) + QLatin1Char(',') + svgNumber(p.y());
    }
    lines << QStringLiteral("    <polygon points=\"%1\"/>").arg(points.join(QLatin1Char(' ')));
    lines << QStringLiteral("  </g>") << QStringLiteral("</svg>") << QString();
    return lines.join(QLatin1Char('\n')).toUtf8();
}

const std::array<int, 4> kIconSizes{16, 32, 48, 256};

void makeIcons() {
    for (const int size : kIconSizes) {
        const QString name = QStringLiteral("icon-%1.png").arg(size);
        const QImage icon = store(drawIcon(size), name);
        check(icon.size() == QSize(size, size), name + " size");
        check(qAlpha(icon.pixel(0, 0)) < 100, name + " rounded corner");
        check(qAlpha(icon.pixel(size / 2, size / 8)) == 255, name + " opaque plate");
    }
    storeText(iconSvg(), QStringLiteral("icon.svg"));
}

// ---------------------------------------------------------------------------------------------
// The resource list: the design faces, the score's background, the play face and the icons

void makeResourceList() {
    QStringList files;
    for (const int ratio : {1, 2}) {
        for (const Syllable& s : kSyllables) {
            files << faceName(s.degree, false, ratio);
        }
    }
    files << QStringLiteral("score-background.png") << QStringLiteral("score-background@2x.png")
          << QStringLiteral("play.png") << QStringLiteral("play@2x.png");
    for (const int size : kIconSizes) {
        files << QStringLiteral("icon-%1.png").arg(size);
    }
    files << QStringLiteral("icon.svg");

    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/pictures\">\n";
    for (const QString& f : files) {
        qrc += "    <file>" + f.toUtf8() + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    storeText(qrc, QStringLiteral("pictures.qrc"));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTDIR\n");
        return 2;
    }
    outDir.setPath(QString::fromLocal8Bit(argv[1]));
    if (!outDir.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot make %1").arg(outDir.path()));
    }
    makeFaces();
    makeScoreBackground();
    makePlayButton();
    makeIcons();
    makeResourceList();
    if (failures > 0) {
        std::fprintf(stderr, "make_pictures: %d checks failed\n", failures);
        return 1;
    }
    return 0;
}
