#include "window/DesignPictures.h"

#include <QImageReader>
#include <mutex>

// The pictures built into the program live in a static library, whose resources are registered
// only when asked for by name: once, by the first thread that reads one.
static void RegisterBuiltInPictures() {
    static std::once_flag registered;
    std::call_once(registered, [] { Q_INIT_RESOURCE(pictures); });
}

namespace hamonera {

namespace {

QString ResourcePath(const QString& name) {
    return QStringLiteral(":/pictures/") + name;
}

// A reader left to find the format asks every image plugin installed whether it reads a PNG
// file, and so loads them all (GIF, ICO, JPEG; TIFF, WebP, SVG and more where they are
// installed), for a format Qt reads itself.
const char* FormatOf(const QString& name) {
    return name.endsWith(QStringLiteral(".png")) ? "png" : "jpeg";
}

}  // namespace

QImage ReadDesignPicture(const QString& name) {
    RegisterBuiltInPictures();
    QImageReader reader(ResourcePath(name), FormatOf(name));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

void LoadDesignPictureReaders() {
    RegisterBuiltInPictures();
    // Asking whether it can read one makes the reader load its plugin, and reads only the head.
    const QString face = QStringLiteral("21.jpg");
    QImageReader reader(ResourcePath(face), FormatOf(face));
    reader.setAutoDetectImageFormat(false);
    reader.canRead();
}

}  // namespace hamonera
