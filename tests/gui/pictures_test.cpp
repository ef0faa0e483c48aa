// Checks the committed pictures: the note-button faces, the score's background, the play button's
// face, the icons and the resource list that builds them into the program.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

QString picturePath(const QString& name) {
    return QStringLiteral(HAMONERA_SOURCE_DIR "/pictures/") + name;
}

QImage loadPicture(const QString& name) {
    return QImage(picturePath(name)).convertToFormat(QImage::Format_RGB32);
}

// Counts the pixels of `area` for which `test` holds.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += test(image.pixel(x, y));
        }
    }
    return n;
}

bool isDark(QRgb p) {
    return qGray(p) < 96;
}
bool isLight(QRgb p) {
    return qGray(p) >= 200;
}
bool isWhite(QRgb p) {
    return qRed(p) >= 240 && qGreen(p) >= 240 && qBlue(p) >= 240;
}

double relativeLuminance(QRgb c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double contrastRatio(QRgb a, QRgb b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    const double lo = std::min(la, lb);
    const double hi = std::max(la, lb);
    return (hi + 0.05) / (lo + 0.05);
}

// Mean over the pixels and channels of the absolute difference of two images of the same size.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

constexpr int kFaceWidth = 65;
constexpr int kFaceHeight = 41;
// The columns that a 56-pixel button shows of a face centred on it, less a little for its border.
const QRect kVisibleMiddle(8, 0, 49, kFaceHeight);

// Normal and selected face of each degree, 7 (high ド) down to 0 (ド).
const std::array<std::pair<const char*, const char*>, 8> kFaces{{
    {"21.jpg", "31.jpg"},
    {"22.jpg", "32.jpg"},
    {"23.jpg", "33.jpg"},
    {"24.jpg", "34.jpg"},
    {"25.jpg", "35.jpg"},
    {"26.jpg", "36.jpg"},
    {"27.jpg", "37.jpg"},
    {"28.jpg", "38.jpg"},
}};

TEST(PicturesTest, NoteFacesShowTheirSyllableInTheVisibleMiddle) {
    const QRect whole(0, 0, kFaceWidth, kFaceHeight);
    std::vector<QImage> normals;
    for (const auto& [normalName, selectedName] : kFaces) {
        SCOPED_TRACE(normalName);
        const QImage normal = loadPicture(QString::fromLatin1(normalName));
        const QImage selected = loadPicture(QString::fromLatin1(selectedName));
        ASSERT_EQ(normal.size(), QSize(kFaceWidth, kFaceHeight));
        ASSERT_EQ(selected.size(), QSize(kFaceWidth, kFaceHeight));

        // Normal: black ink on white, all of it where the narrow buttons show it.
        const int pixels = kFaceWidth * kFaceHeight;
        EXPECT_GT(countPixels(normal, whole, isWhite), pixels * 7 / 10);
        const int ink = countPixels(normal, whole, isDark);
        EXPECT_GT(ink, 80);
        EXPECT_EQ(countPixels(normal, kVisibleMiddle, isDark), ink);

        // Selected: a coloured ground that white text stands out on, and plainly not the normal
        // face.
        const QRgb ground = selected.pixel(1, 1);
        EXPECT_FALSE(isWhite(ground));
        EXPECT_GE(contrastRatio(ground, qRgb(255, 255, 255)), 4.5);
        const int text = countPixels(selected, whole, isLight);
        EXPECT_GT(text, 80);
        EXPECT_EQ(countPixels(selected, kVisibleMiddle, isLight), text);
        EXPECT_GT(meanDifference(normal, selected), 60);
        normals.push_back(normal);
    }
    // Each degree has a face of its own (high ド differs from ド by its bar).
    for (std::size_t i = 0; i < normals.size(); ++i) {
        for (std::size_t j = i + 1; j < normals.size(); ++j) {
            EXPECT_GT(meanDifference(normals[i], normals[j]), 3)
                << kFaces[i].first << " vs " << kFaces[j].first;
        }
    }
}

// The score's background, as drawn for one and for two pixels per unit: the same drawing in
// the same places, the sharper one at twice the pixels.
struct BackgroundCase {
    const char* file;
    int ratio;  // pixels per unit
};

class ScoreBackground : public testing::TestWithParam<BackgroundCase> {};

TEST_P(ScoreBackground, HoldsStaffClefAndTimeSignatureAtTheLeft) {
    const int r = GetParam().ratio;
    const QImage score = loadPicture(QString::fromLatin1(GetParam().file));
    ASSERT_EQ(score.size(), QSize(1310, 196) * r);
    // A place in units, in the picture's pixels.
    const auto px = [r](const QRect& units) {
        return QRect(units.topLeft() * r, units.size() * r);
    };

    const std::array<QRect, 5> staffLines{{px({14, 65, 106, 2}), px({14, 81, 106, 2}),
                                           px({14, 97, 106, 2}), px({14, 113, 106, 2}),
                                           px({14, 129, 106, 3})}};
    const QRect clefBox = px({32, 47, 42, 110});
    const QRect upperFour = px({85, 67, 22, 30});
    const QRect lowerFour = px({85, 99, 22, 30});
    for (const QRect& line : staffLines) {
        SCOPED_TRACE(line.top());
        EXPECT_EQ(countPixels(score, line, isDark), line.width() * line.height());
    }
    // The rows between the lines are white where neither the clef nor a digit stands.
    for (const int y : {60, 73, 89, 105, 121, 137}) {
        SCOPED_TRACE(y);
        for (const QRect& gap : {px({14, y, 18, 1}), px({74, y, 11, 1}), px({107, y, 13, 1})}) {
            EXPECT_EQ(countPixels(score, gap, isWhite), gap.width() * gap.height());
        }
    }
    // Ink anywhere else than on the staff lines and in the three boxes is a fault.
    const auto allowed = [&](int x, int y) {
        const QPoint p(x, y);
        return clefBox.contains(p) || upperFour.contains(p) || lowerFour.contains(p) ||
               std::any_of(staffLines.begin(), staffLines.end(),
                           [&](const QRect& r) { return r.contains(p); });
    };
    int stray = 0;
    for (int y = 0; y < score.height(); ++y) {
        for (int x = 0; x < score.width(); ++x) {
            stray += !allowed(x, y) && qGray(score.pixel(x, y)) < 250;
        }
    }
    EXPECT_EQ(stray, 0);
    // Each box is well filled: the clef above and below the staff, the digits between the lines.
    EXPECT_GT(countPixels(score, px({32, 47, 42, 18}), isDark), 20 * r * r);
    EXPECT_GT(countPixels(score, px({32, 132, 42, 25}), isDark), 60 * r * r);
    EXPECT_GT(countPixels(score, upperFour, isDark), 120 * r * r);
    EXPECT_GT(countPixels(score, lowerFour, isDark), 120 * r * r);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ScoreBackground,
                         testing::Values(BackgroundCase{"score-background.png", 1},
                                         BackgroundCase{"score-background@2x.png", 2}),
                         [](const testing::TestParamInfo<BackgroundCase>& info) {
                             return "ratio" + std::to_string(info.param.ratio);
                         });

TEST(PicturesTest, PlayFaceIsABlueTriangleOnPink) {
    const QImage play = loadPicture(QStringLiteral("play.png"));
    ASSERT_EQ(play.size(), QSize(100, 80));
    const auto isBlue = [](QRgb p) { return qBlue(p) > 150 && qBlue(p) > qRed(p) + 80; };
    const auto isPink = [](QRgb p) {
        return qRed(p) > 220 && qGreen(p) > 140 && qGreen(p) < 220 && qBlue(p) > 150 &&
               qBlue(p) < qRed(p);
    };
    EXPECT_EQ(countPixels(play, QRect(44, 34, 12, 12), isBlue), 144);
    for (const QPoint& corner : {QPoint(1, 1), QPoint(98, 1), QPoint(1, 78), QPoint(98, 78)}) {
        EXPECT_TRUE(isPink(play.pixel(corner))) << corner.x() << "," << corner.y();
    }
    // It points right: the triangle is tall at its left and narrows to a tip at the right.
    const auto blueInColumn = [&](int x) { return countPixels(play, QRect(x, 0, 1, 80), isBlue); };
    EXPECT_GT(blueInColumn(40), 3 * blueInColumn(70));
}

// Each button face and the play face at two pixels per pixel: twice the size, and once brought
// down to the 1x size the same picture as the 1x one.
TEST(PicturesTest, SharpFacesAreTheFacesAtTwiceTheSize) {
    QStringList names{QStringLiteral("play")};
    for (const auto& [normalName, selectedName] : kFaces) {
        names << QString::fromLatin1(normalName).chopped(4)
              << QString::fromLatin1(selectedName).chopped(4);
    }
    for (const QString& name : names) {
        const QString extension = name == QLatin1String("play") ? ".png" : ".jpg";
        SCOPED_TRACE(name.toStdString());
        const QImage single = loadPicture(name + extension);
        const QImage sharp = loadPicture(name + "@2x" + extension);
        ASSERT_FALSE(single.isNull());
        ASSERT_EQ(sharp.size(), single.size() * 2);
        const QImage down =
            sharp.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(down, single), 4);
        // Not the 1x picture doubled: its edges fall between the doubled pixels.
        const QImage doubled = single.scaled(sharp.size());
        int between = 0;
        for (int y = 0; y < sharp.height(); ++y) {
            for (int x = 0; x < sharp.width(); ++x) {
                between += std::abs(qGray(sharp.pixel(x, y)) - qGray(doubled.pixel(x, y))) > 64;
            }
        }
        EXPECT_GT(between, 40);
    }
}

TEST(PicturesTest, ResourceListNamesTheDesignPicturesAndIcons) {
    QFile qrc(picturePath(QStringLiteral("pictures.qrc")));
    ASSERT_TRUE(qrc.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&qrc);
    QString prefix;
    QSet<QString> listed;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("qresource")) {
            prefix = xml.attributes().value(QLatin1String("prefix")).toString();
        } else if (xml.name() == QLatin1String("file")) {
            listed.insert(xml.readElementText());
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(prefix, QStringLiteral("/pictures"));
    const QSet<QString> expected{"21.jpg",
                                 "22.jpg",
                                 "23.jpg",
                                 "24.jpg",
                                 "25.jpg",
                                 "26.jpg",
                                 "27.jpg",
                                 "28.jpg",
                                 "21@2x.jpg",
                                 "22@2x.jpg",
                                 "23@2x.jpg",
                                 "24@2x.jpg",
                                 "25@2x.jpg",
                                 "26@2x.jpg",
                                 "27@2x.jpg",
                                 "28@2x.jpg",
                                 "score-background.png",
                                 "score-background@2x.png",
                                 "play.png",
                                 "play@2x.png",
                                 "icon-16.png",
                                 "icon-32.png",
                                 "icon-48.png",
                                 "icon-256.png",
                                 "icon.svg"};
    EXPECT_EQ(listed, expected);

    for (const int size : {16, 32, 48, 256}) {
        const QImage icon(picturePath(QStringLiteral("icon-%1.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
    }
    QImageReader svg(picturePath(QStringLiteral("icon.svg")));
    if (QImageReader::supportedImageFormats().contains("svg")) {
        svg.setScaledSize(QSize(64, 64));
        const QImage drawn = svg.read();
        ASSERT_FALSE(drawn.isNull()) << svg.errorString().toStdString();
        // Drawn from the same shapes as the PNGs.
        const QImage png = QImage(picturePath(QStringLiteral("icon-256.png")))
                               .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
        EXPECT_LT(meanDifference(drawn.convertToFormat(QImage::Format_ARGB32), png), 8);
    }
}

}  // namespace
