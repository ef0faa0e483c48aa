#pragma once

#include "window/PictureLoader.h"

namespace hamonera {

// Reads JPEG (and other) files from disk, refusing anything that is not a regular file or that
// would decode to more than a button-sized picture could ever need.
class FilePictureLoader final : public PictureLoader {
public:
    static constexpr int kMaxSide = 2048;          // pixels, either side
    static constexpr int kAllocationLimitMb = 16;  // for the decoded picture

    QImage loadPicture(const QString& fullPath) override;
};

}  // namespace hamonera
