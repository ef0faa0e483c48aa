// The window's built-in pictures are read as the formats they are: PNG by Qt itself, JPEG by its
// one plugin. No other image plugin is loaded for them, as a reader left to find the format would
// load every plugin installed.
#include <gtest/gtest.h>
#include <link.h>

#include <QImage>
#include <QString>
#include <QStringList>
#include <string>
#include <thread>

#include "support/WindowRig.h"
#include "window/DesignPictures.h"
#include "window/GraphicalButton.h"

namespace hamonera::test {
namespace {

// The image plugins this process has loaded, by file name, in one line.
std::string LoadedImagePlugins() {
    QStringList plugins;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const QString path = QString::fromLocal8Bit(info->dlpi_name);
            if (path.contains(QStringLiteral("/imageformats/"))) {
                static_cast<QStringList*>(data)->push_back(path.section(QLatin1Char('/'), -1));
            }
            return 0;
        },
        &plugins);
    return plugins.join(QLatin1Char(' ')).toStdString();
}

// Each test runs in a process of its own under ctest; run together, the second finds the
// plugins loaded by the first.
#define SKIP_WHERE_LOADED_BEFORE()                                               \
    if (!LoadedImagePlugins().empty()) {                                         \
        GTEST_SKIP() << "image plugins loaded before: " << LoadedImagePlugins(); \
    }

TEST(ImagePlugins, TheBuiltInPicturesLoadNoneButJpegs) {
    SKIP_WHERE_LOADED_BEFORE();
    WindowRig rig;
    EXPECT_EQ(LoadedImagePlugins(), "libqjpeg.so");
    // And they are read: the faces from their JPEGs, the play button's from its PNG.
    EXPECT_FALSE(rig.window->controls().noteButtons[0]->picture().isNull());
    EXPECT_FALSE(rig.window->controls().playButton->picture().isNull());
}

TEST(ImagePlugins, TheReadersLoadedAheadAreTheJpegPluginAlone) {
    SKIP_WHERE_LOADED_BEFORE();
    // On a thread of its own, as the window reads its pictures: where this test's main thread
    // loads the plugin, LeakSanitizer's check at the process's end reads a wrong range of that
    // thread's thread-local storage and crashes (GCC 12's, with Debian 12's C library).
    std::thread([] { LoadDesignPictureReaders(); }).join();
    EXPECT_EQ(LoadedImagePlugins(), "libqjpeg.so");
    EXPECT_FALSE(ReadDesignPicture(QStringLiteral("21.jpg")).isNull());
    EXPECT_FALSE(ReadDesignPicture(QStringLiteral("play.png")).isNull());
    EXPECT_EQ(LoadedImagePlugins(), "libqjpeg.so");
}

}  // namespace
}  // namespace hamonera::test
