/*
 * Turns a degree into its picture names, syllable and pitch name through three tables indexed by
 * the degree, so their rows must keep the same order. One range check guards each lookup, and a
 * degree outside 0..7 gives nullopt or a null string. The two name functions only edit text and
 * never look at the disk.
 */
#include "window/PictureTable.h"

#include <QDir>
#include <algorithm>
#include <array>

namespace hamonera {

namespace {

constexpr std::array<DegreePictures, 8> kPictures{{
    {"\\28.jpg", "\\38.jpg"},  // C4
    {"\\27.jpg", "\\37.jpg"},  // D4
    {"\\26.jpg", "\\36.jpg"},  // E4
    {"\\25.jpg", "\\35.jpg"},  // F4
    {"\\24.jpg", "\\34.jpg"},  // G4
    {"\\23.jpg", "\\33.jpg"},  // A4
    {"\\22.jpg", "\\32.jpg"},  // B4
    {"\\21.jpg", "\\31.jpg"},  // C5
}};

constexpr std::array<const char*, 8> kSyllables{"ド", "レ", "ミ", "ファ", "ソ", "ラ", "シ", "ド"};
constexpr std::array<const char*, 8> kPitches{"C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"};

bool IsDegree(std::int16_t degree) {
    return degree >= 0 && degree < 8;
}

}  // namespace

std::optional<DegreePictures> PicturesOfDegree(std::int16_t degree) {
    if (!IsDegree(degree)) {
        return std::nullopt;
    }
    return kPictures[degree];
}

QString PictureFullPath(const QString& applicationFolder, const char* literal) {
    QString name = QString::fromUtf8(literal);
    if (name.startsWith(u'\\')) {
        name[0] = QDir::separator();
    }
    return applicationFolder + name;
}

QString SharpPictureName(const QString& name) {
    // The later separator of either kind ends the folder part, or -1 without one. A dot before it
    // belongs to a folder: "/a.b/28" becomes "/a.b/28@2x".
    const qsizetype folderEnd = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= folderEnd) {
        dot = name.size();
    }
    return name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
}

QString SyllableOfDegree(std::int16_t degree) {
    return IsDegree(degree) ? QString::fromUtf8(kSyllables[degree]) : QString();
}

QString PitchOfDegree(std::int16_t degree) {
    return IsDegree(degree) ? QString::fromLatin1(kPitches[degree]) : QString();
}

}  // namespace hamonera
