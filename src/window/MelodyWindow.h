#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "model/MelodyModel.h"
#include "window/WindowControls.h"

namespace hamonera {

class LineObject;
class NotePlayer;
class PictureLoader;
class ShapeRectangle;

// The program's one window. It holds the melody and every control, and its click handlers do
// the program's work: a note button gives its tone to its cell, previews it and redraws the
// score; a rhythm button steps its cell's pattern; the reset brings back the initial melody; the
// play button plays the melody; the quit button ends the program.
class MelodyWindow : public QWidget {
    Q_OBJECT
public:
    // A play click is ignored once this many playbacks are running inside one another, so rapid
    // clicking cannot pile up nested playbacks without end.
    static constexpr int kMaxPlaybackDepth = 4;

    MelodyWindow(NotePlayer& notePlayer, PictureLoader& pictures, QString applicationFolder,
                 QWidget* parent = nullptr);
    ~MelodyWindow() override;

    // Starts decoding the built-in pictures on their own thread ahead of the next window's
    // construction, which takes them instead of starting that thread itself (see main: no
    // thread can start while another thread loads libraries). From the window's thread.
    static void DecodePicturesAhead();

    void resetClicked();
    void rhythmClicked(std::int16_t index);
    void playClicked();
    void noteClicked(std::int16_t index);
    void quitClicked();

    // Clears the score and draws the melody the model holds.
    void redrawScore();

    // The controls by role and place, and the melody they show.
    const WindowControls& controls() const { return controls_; }
    MelodyModel& model() { return model_; }
    const MelodyModel& model() const { return model_; }
    // The staff and bar lines on the score's surface.
    const std::array<LineObject*, 5>& staffLines() const { return staffLines_; }
    const std::array<LineObject*, 5>& barLines() const { return barLines_; }

    // What the quit button (and closing the window) runs; set by the program's startup.
    std::function<void()> onQuit;

    int playbackDepth() const { return playbackDepth_; }

protected:
    // Where the window started with no screen of more than one device pixel per pixel, its
    // built-in pictures at two pixels per pixel are decoded the first time it is drawn at such a
    // ratio (moved to such a screen, or its screen's scale raised).
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    // A face as read from its files: the picture, and on a screen of more than one device
    // pixel per pixel the same picture at two pixels per pixel (null where it is missing).
    struct Face {
        QImage picture;
        QImage sharpPicture;
    };
    // Faces already read during one reset, by file name.
    using FacesRead = std::map<std::string_view, Face>;
    // Shows the picture file `literal` (the normal or selected face of `degree`) on note button
    // k, taken from `read` where it was read already; a file that cannot be read leaves the
    // button showing the syllable of the degree as text, and is reported once (ReportOnce). On a
    // screen of more than one device pixel per pixel the button also gets the face's file at two
    // pixels per pixel (SharpPictureName), if there is one; none is no fault.
    void setFace(int k, std::int16_t degree, const char* literal, FacesRead* read = nullptr);
    Face readFace(const QString& path, bool sharp);
    // Gives the play button, the score's background and the note buttons that still show their
    // built-in face those pictures at two pixels per pixel.
    void showSharpPictures();

    MelodyModel model_;
    WindowControls controls_;
    std::array<QLabel*, 2> titleLabels_{};       // the two title lines
    QLabel* rhythmCaption_ = nullptr;            // the caption over the legend
    QLabel* playCaption_ = nullptr;              // "再生"
    std::array<LineObject*, 5> staffLines_{};    // staff lines of the score
    std::array<LineObject*, 5> barLines_{};      // bar lines of the score
    LineObject* legendSeparator_ = nullptr;      // separator in the legend
    ShapeRectangle* noteButtonFrame_ = nullptr;  // frame round the note buttons

    NotePlayer& notePlayer_;
    PictureLoader& pictures_;
    QString applicationFolder_;
    // Counts the face resets of each column, so a click can tell whether anything reset its
    // column while its tone was sounding.
    std::array<unsigned, kCellCount> columnResets_{};
    int playbackDepth_ = 0;
    // The faces the note buttons were built with, by degree, and whether the built-in pictures
    // at two pixels per pixel are on the controls.
    std::array<QImage, kDegreeCount> builtInFaces_;
    bool hasSharpPictures_ = false;
};

}  // namespace hamonera
