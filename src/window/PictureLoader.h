#pragma once

#include <QImage>
#include <QString>

namespace hamonera {

// Reads a picture file by its full name. A file that cannot be read gives a null image.
class PictureLoader {
public:
    virtual ~PictureLoader() = default;
    virtual QImage loadPicture(const QString& fullPath) = 0;
};

}  // namespace hamonera
