// Picture files go missing or get damaged on classroom machines: every click and the reset still
// finish, the button shows its syllable instead, and each bad file is reported once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/WindowRig.h"
#include "window/FilePictureLoader.h"
#include "window/GraphicalButton.h"

namespace hamonera {
namespace {

using test::FakeClock;
using test::ScriptedPump;

// Each number is the stem of a picture's file name, so 21 stands for 21.jpg. The list stocks every
// temporary folder with good files and also serves as the set in which all of them are damaged
// together.
const std::vector<int> kFiles{21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 35, 36, 37, 38};

enum class Damage { Missing, Empty, Truncated, NotAJpeg, HugeClaim, Folder };

// Uses EXPECT_TRUE because gtest's ASSERT macros work only in functions that return void. If the
// file cannot be opened, the failure is recorded and an empty array comes back.
QByteArray GoodFace(int file) {
    QFile f(QStringLiteral(HAMONERA_SOURCE_DIR "/pictures/%1.jpg").arg(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// A valid JPEG whose frame header claims 30000 x 30000 pixels.
QByteArray HugeClaim(QByteArray jpeg) {
    // Looks for the first 0xFF byte followed by 0xC0 or 0xC2, the JPEG frame headers for baseline
    // and progressive images. After the two marker bytes come a two-byte length and one precision
    // byte, so height sits at i + 5 and width at i + 7, high byte first. 30000 is 0x7530 and is
    // written as 0x75, 0x30. The bound i + 8 keeps the last of these writes inside the array.
    for (int i = 0; i + 8 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = char(30000 >> 8);
            jpeg[i + 6] = char(30000 & 0xFF);
            jpeg[i + 7] = char(30000 >> 8);
            jpeg[i + 8] = char(30000 & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A failed ASSERT_TRUE here leaves only this helper, and the calling test runs on. Opening with
// WriteOnly empties an existing file first, and the QFile destructor closes it, so the bytes are
// written out before a loader reads them.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void Damaged(const QString& folder, int file, Damage damage) {
    const QString path = folder + QStringLiteral("/%1.jpg").arg(file);
    // Removing the good file first is all that Missing needs, and it frees the name for Folder,
    // where mkdir would fail if the file were still there.
    QFile::remove(path);
    switch (damage) {
        case Damage::Missing:
            break;
        case Damage::Empty:
            Write(path, {});
            break;
        case Damage::Truncated:
            Write(path, GoodFace(file).left(300));
            break;
        case Damage::NotAJpeg:
            Write(path, "this is not a picture\n");
            break;
        case Damage::HugeClaim:
            Write(path, HugeClaim(GoodFace(file)));
            break;
        case Damage::Folder:
            ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("%1.jpg").arg(file)));
            break;
    }
}

// Members are built in the order they are declared, so the clock must come before the pump and the
// output, and the note player and pictures before the window that is built from them. Destruction
// runs the other way, and the window goes first.
struct Window {
    explicit Window(const QString& folder) : window(notePlayer, pictures, folder) {
        window.onQuit = [] {};
        LoadWindow(window, notePlayer, alerts);
    }
    FakeClock clock;
    ScriptedPump pump{clock};
    RecordingMidiOutput out{clock};
    NotePlayer notePlayer{out, clock, pump};
    FilePictureLoader pictures;
    test::RecordingAlerts alerts;
    MelodyWindow window;
};

// Clicks every note button and every rhythm button, plays, and resets.
void ClickEverything(MelodyWindow& window) {
    for (std::int16_t k = 0; k < kNoteButtonCount; ++k)
        window.noteClicked(k);
    for (std::int16_t i = 0; i < kHalfBarCellCount; ++i)
        window.rhythmClicked(i);
    window.playClicked();
    window.resetClicked();
    // These clicks follow the reset, so the cell degrees checked afterwards show that the window
    // still takes notes once a reset has run.
    for (std::int16_t k : {0, 9, 20, 23, 27})
        window.noteClicked(k);
}

int Occurrences(const std::string& text, const std::string& line) {
    int n = 0;
    // The search resumes one character after the start of the last match, so overlapping matches
    // would count too. An empty line must not be passed, as it would match at every position.
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

TEST(BrokenPictures, EachDamageOfEachFileAndOfAllAtOnce) {
    const std::vector<Damage> damages{Damage::Missing,  Damage::Empty,     Damage::Truncated,
                                      Damage::NotAJpeg, Damage::HugeClaim, Damage::Folder};
    // Six kinds of damage times seventeen sets gives 102 windows, each with its own folder, so no
    // damage carries over from one round to the next.
    for (Damage damage : damages) {
        // Each file in turn, then all sixteen together.
        std::vector<std::vector<int>> sets;
        for (int file : kFiles)
            sets.push_back({file});
        sets.push_back(kFiles);
        for (const auto& broken : sets) {
            SCOPED_TRACE(testing::Message() << "damage " << int(damage) << ", " << broken.size()
                                            << " file(s) from " << broken.front());
            QTemporaryDir dir;
            for (int file : kFiles)
                Write(dir.filePath(QStringLiteral("%1.jpg").arg(file)), GoodFace(file));
            for (int file : broken)
                Damaged(dir.path(), file, damage);

            // Capturing starts before the window is built, so reports made while it loads are
            // counted along with those made during the clicks.
            testing::internal::CaptureStderr();
            Window w(dir.path());
            ClickEverything(w.window);
            const std::string err = testing::internal::GetCapturedStderr();

            // Everything finished: the last clicks' tones are in the model and were heard.
            EXPECT_EQ(w.window.model().cellDegree[5], 1);
            EXPECT_EQ(w.window.model().cellDegree[6], 0);
            EXPECT_TRUE(w.out.soundingKeys().empty());
            for (int file : broken) {
                const std::string line =
                    "cannot read picture " +
                    dir.filePath(QStringLiteral("%1.jpg").arg(file)).toStdString() + "\n";
                EXPECT_EQ(Occurrences(err, line), 1) << err;
            }
            // With each broken file already found exactly once, an equal total means that no
            // intact file was reported.
            EXPECT_EQ(Occurrences(err, "cannot read picture"), static_cast<int>(broken.size()));
            // Buttons whose face is missing show their syllable; the others their picture.
            for (int k = 0; k < kNoteButtonCount; ++k) {
                const GraphicalButton* b = w.window.controls().noteButtons[k];
                EXPECT_EQ(b->showsFallback(), b->picture().isNull()) << k;
                // The syllable must be set on every button, including those that show a picture.
                EXPECT_FALSE(b->fallbackText().isEmpty()) << k;
            }
        }
    }
}

TEST(BrokenPictures, LoaderRefusesPicturesFarLargerThanAButton) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("24.jpg"));
    Write(path, HugeClaim(GoodFace(24)));
    FilePictureLoader loader;
    EXPECT_TRUE(loader.loadPicture(path).isNull());
    // The good picture replaces the bad one under the same path and goes to the same loader, so a
    // refusal must not stick to the path.
    Write(path, GoodFace(24));
    EXPECT_EQ(loader.loadPicture(path).size(), QSize(65, 41));
}

}  // namespace
}  // namespace hamonera
