#pragma once

#include <QImage>
#include <QString>

namespace hamonera {

// One of the pictures built into the program, by its name ("play.png", "21.jpg"), read as the
// format its name says and as that alone.
QImage ReadDesignPicture(const QString& name);

// Makes the built-in pictures readable and loads the one image plugin they need (JPEG). The
// window reads them on a thread of its own while it is made; loaded here first, the plugin is
// not left waiting there while another thread loads libraries, which only one thread at a time
// can do.
void LoadDesignPictureReaders();

}  // namespace hamonera
