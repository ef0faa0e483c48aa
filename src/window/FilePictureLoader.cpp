/*
 * Loads one picture from disk, giving a null image for a missing, unreadable, oversized or
 * undecodable file.
 */
#include "window/FilePictureLoader.h"

#include <QFileInfo>
#include <QImageReader>

namespace hamonera {

QImage FilePictureLoader::loadPicture(const QString& fullPath) {
    const QFileInfo info(fullPath);
    if (!info.isFile() || !info.isReadable()) {
        return {};
    }
    QImageReader reader(fullPath);
    reader.setAllocationLimit(kAllocationLimitMb);
    // Known before decoding; if the format gives none, only the allocation limit applies.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
        return {};
    }
    return reader.read();  // null on any decoding error
}

}  // namespace hamonera
