// A window started where no screen has more than one device pixel per pixel decodes no pictures
// at two pixels per pixel; drawn at two device pixels per pixel later (moved to such a screen),
// it takes them then, for the controls that show built-in pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <array>

#include "support/WindowRig.h"
#include "window/DesignPictures.h"
#include "window/GraphicalButton.h"

namespace hamonera {
namespace {

using test::WindowRig;

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// The whole window drawn at `ratio` device pixels per pixel.
QImage Drawn(QWidget& window, qreal ratio) {
    QImage image(window.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    window.render(&image);
    return image;
}

TEST(SharpPicturesLater, AreDecodedWhenTheWindowIsFirstDrawnAtTwoDevicePixelsPerPixel) {
    WindowRig rig(1, false);
    MelodyWindow& window = *rig.window;
    ASSERT_EQ(window.devicePixelRatio(), 1.0);
    const WindowControls& c = window.controls();
    // Button 3 shows a face read from its file since, at one pixel per pixel.
    const QImage chosen = test::RecordingPictureLoader::PictureOf(QStringLiteral("38.jpg"));
    c.noteButtons[3]->setPicture(chosen);

    Drawn(window, 1.0);
    EXPECT_TRUE(c.playButton->sharpPicture().isNull());
    EXPECT_TRUE(rig.score().sharpPicture.isNull());
    EXPECT_TRUE(c.noteButtons[0]->sharpPicture().isNull());

    const QImage first = Drawn(window, 2.0);
    EXPECT_EQ(Rgb(c.playButton->sharpPicture()), Rgb(ReadDesignPicture("play@2x.png")));
    EXPECT_EQ(Rgb(rig.score().sharpPicture), Rgb(ReadDesignPicture("score-background@2x.png")));
    // Button 0 still shows its built-in face, high ド; button 3 keeps the face it was given.
    EXPECT_EQ(Rgb(c.noteButtons[0]->sharpPicture()), Rgb(ReadDesignPicture("21@2x.jpg")));
    EXPECT_EQ(c.noteButtons[3]->picture(), chosen);
    EXPECT_TRUE(c.noteButtons[3]->sharpPicture().isNull());
    // The first frame at two device pixels per pixel already shows them.
    const QImage again = Drawn(window, 2.0);
    const std::array<const QWidget*, 3> drawnFromThem{c.playButton, c.noteButtons[0], c.score};
    for (const QWidget* w : drawnFromThem) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QRect at(w->pos() * 2, w->size() * 2);
        EXPECT_EQ(first.copy(at), again.copy(at));
    }
}

}  // namespace
}  // namespace hamonera
