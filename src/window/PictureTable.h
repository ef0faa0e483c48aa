#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace hamonera {

// The two picture files of a degree: the face a note button shows normally and the face it
// shows once chosen. The names begin with a backslash, which stands for the folder separator.
struct DegreePictures {
    const char* normal;
    const char* selected;
};

// The pictures of degree 0..7; nothing for any other value.
std::optional<DegreePictures> PicturesOfDegree(std::int16_t degree);

// The full name of a picture: the program's folder followed by the literal, whose leading
// backslash becomes the platform's separator.
QString PictureFullPath(const QString& applicationFolder, const char* literal);

// The name of the same picture at two pixels per pixel: "@2x" before the file name's extension
// ("…/28.jpg" gives "…/28@2x.jpg").
QString SharpPictureName(const QString& name);

// The syllable a degree's picture shows, and its pitch name (for the high ド, C5).
QString SyllableOfDegree(std::int16_t degree);
QString PitchOfDegree(std::int16_t degree);

}  // namespace hamonera
