// The note buttons' faces on a screen of two device pixels per pixel: drawn from the faces'
// pictures at two pixels per pixel (the built-in ones, and the files named with "@2x" beside the
// program), and from the 1x pictures, without a word, where a 2x file is missing.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/Lifecycle.h"
#include "support/RatioTwo.h"
#include "support/WindowRig.h"
#include "window/FilePictureLoader.h"
#include "window/GraphicalButton.h"
#include "window/PictureTable.h"

namespace hamonera {
namespace {

using test::WindowRig;

QString SourcePicture(const QString& name) {
    return QStringLiteral(HAMONERA_SOURCE_DIR "/pictures/") + name;
}

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// Reads the picture files as the program does, keeping the names it was asked for.
class RecordingFileLoader final : public PictureLoader {
public:
    QImage loadPicture(const QString& fullPath) override {
        loaded.push_back(fullPath);
        return files_.loadPicture(fullPath);
    }
    QStringList loaded;

private:
    FilePictureLoader files_;
};

// The button as painted on the screen, in device pixels.
QImage OnScreen(GraphicalButton& button) {
    return Rgb(button.grab().toImage());
}

// The same button painted at one device pixel per pixel and doubled pixel for pixel.
QImage DoubledFromRatioOne(GraphicalButton& button) {
    QImage image(button.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    button.render(&image);
    return image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Device pixels of the button's face (inside its bevel) farther than `tolerance` from `other`.
int FaceDiffers(const QImage& shown, const QImage& other, int tolerance) {
    int differ = 0;
    for (int y = 4; y < shown.height() - 4; ++y) {
        for (int x = 4; x < shown.width() - 4; ++x) {
            differ += Distance(shown.pixel(x, y), other.pixel(x, y)) > tolerance;
        }
    }
    return differ;
}

// The 2x picture placed as the button centres it, in the button's device pixels.
QImage Placed(const QImage& sharp, const GraphicalButton& button) {
    QImage placed(button.size() * 2, QImage::Format_RGB32);
    placed.fill(Qt::black);
    const QPoint topLeft((button.width() * 2 - sharp.width()) / 2,
                         (button.height() * 2 - sharp.height()) / 2);
    for (int y = 0; y < placed.height(); ++y) {
        for (int x = 0; x < placed.width(); ++x) {
            const QPoint at = QPoint(x, y) - topLeft;
            if (sharp.rect().contains(at)) {
                placed.setPixel(x, y, sharp.pixel(at));
            }
        }
    }
    return placed;
}

// A button showing the face `file` (as "28.jpg") is drawn from its 2x picture: every device pixel
// of the face as in that picture, and not the 1x face doubled.
void ExpectDrawnFromSharp(GraphicalButton& button, const QString& file) {
    ASSERT_EQ(button.pictureScale(), 1.0);
    const QImage sharp = Rgb(QImage(SourcePicture(SharpPictureName(file))));
    ASSERT_EQ(sharp.size(), QSize(130, 82));
    const QImage shown = OnScreen(button);
    ASSERT_EQ(shown.size(), button.size() * 2);
    EXPECT_EQ(FaceDiffers(shown, Placed(sharp, button), 8), 0);
    EXPECT_GT(FaceDiffers(shown, DoubledFromRatioOne(button), 64), 40);
}

TEST(SharpFaces, BuiltInFacesAreDrawnFromTheirPicturesAtTwoPixelsPerPixel) {
    WindowRig rig(1, false);  // the first screen's faces, before any file is read
    ASSERT_EQ(rig.window->devicePixelRatio(), 2.0);
    // Button 0 shows high ド (21.jpg), button 3 ド (28.jpg); button 24 is one of the wide ones.
    for (const auto& [k, file] : {std::pair{0, "21.jpg"}, {3, "28.jpg"}, {24, "21.jpg"}}) {
        SCOPED_TRACE(k);
        ExpectDrawnFromSharp(*rig.window->controls().noteButtons[k], QString::fromLatin1(file));
    }
    EXPECT_TRUE(rig.pictures.loaded.isEmpty());
}

// The faces read from files beside the program, with or without their 2x files.
struct FileCase {
    const char* what;
    bool sharpFiles;  // whether the 2x faces are there
};

class SharpFaceFiles : public testing::TestWithParam<FileCase> {};

TEST_P(SharpFaceFiles, AreDrawnFromThe2xFileWhereThereIsOneWithoutAReportWhereNot) {
    QTemporaryDir folder;
    for (const int file : {21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 35, 36, 37, 38}) {
        QStringList names{QStringLiteral("%1.jpg").arg(file)};
        if (GetParam().sharpFiles) {
            names << SharpPictureName(names.front());
        }
        for (const QString& name : names) {
            ASSERT_TRUE(QFile::copy(SourcePicture(name), folder.filePath(name)))
                << name.toStdString();
        }
    }
    WindowRig rig(1, false);
    RecordingFileLoader files;
    MelodyWindow window(rig.notePlayer, files, folder.path());
    window.onQuit = [] {};

    testing::internal::CaptureStderr();
    LoadWindow(window, rig.notePlayer, rig.alerts);
    window.noteClicked(3);  // the first column's ド chosen: 38.jpg
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("cannot read picture"), std::string::npos) << err;

    // Each face and its 2x face are asked for through the loader, the 1x one first.
    const QString chosen = folder.filePath(QStringLiteral("38.jpg"));
    const qsizetype at = files.loaded.indexOf(chosen);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, files.loaded.size());
    EXPECT_EQ(files.loaded[at + 1], SharpPictureName(chosen));

    for (const auto& [k, file] : {std::pair{0, "21.jpg"}, {3, "38.jpg"}, {24, "21.jpg"}}) {
        SCOPED_TRACE(k);
        GraphicalButton& button = *window.controls().noteButtons[k];
        EXPECT_FALSE(button.showsFallback());
        EXPECT_EQ(Rgb(button.picture()), Rgb(QImage(SourcePicture(QString::fromLatin1(file)))));
        if (GetParam().sharpFiles) {
            ExpectDrawnFromSharp(button, QString::fromLatin1(file));
        } else {
            EXPECT_TRUE(button.sharpPicture().isNull());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, SharpFaceFiles,
                         testing::Values(FileCase{"with_2x_files", true},
                                         FileCase{"without_2x_files", false}),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
}  // namespace hamonera
