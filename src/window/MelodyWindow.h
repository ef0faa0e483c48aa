#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "model/MelodyModel.h"

namespace hamonera {

class Announcer;
class GraphicalButton;
class LineObject;
class NotePlayer;
class PictureBox;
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

    MelodyModel model;

    GraphicalButton* resetButton = nullptr;                           // reset, "初期画面"
    std::array<GraphicalButton*, kHalfBarCellCount> rhythmButtons{};  // rhythm buttons, "リズム"
    GraphicalButton* playButton = nullptr;                            // play
    std::array<GraphicalButton*, kNoteButtonCount> noteButtons{};     // note buttons
    GraphicalButton* quitButton = nullptr;                            // quit, "終了"
    PictureBox* score = nullptr;                                      // the score
    PictureBox* legend = nullptr;                                     // the rhythm legend
    std::array<QLabel*, 2> titleLabels{};                             // the two title lines
    QLabel* rhythmCaption = nullptr;                                  // "リズムの変化"
    QLabel* playCaption = nullptr;                                    // "再生"
    std::array<LineObject*, 5> staffLines{};                          // staff lines of the score
    std::array<LineObject*, 5> barLines{};                            // bar lines of the score
    LineObject* legendSeparator = nullptr;                            // separator in the legend
    ShapeRectangle* noteButtonFrame = nullptr;  // frame round the note buttons
    Announcer* announcer = nullptr;             // what a screen reader is to say at once

    void resetClicked();
    void rhythmClicked(std::int16_t index);
    void playClicked();
    void noteClicked(std::int16_t index);
    void quitClicked();

    // Clears the score and draws the melody the model holds.
    void DrawMelody();

    // What the quit button (and closing the window) runs; set by the program's startup.
    std::function<void()> onQuit;

    int playbackDepth() const { return playbackDepth_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    // Pictures already read during one reset, by file name.
    using FacesRead = std::map<std::string_view, QImage>;
    // Shows the picture file `literal` (the normal or selected face of `degree`) on note button
    // k, taken from `read` where it was read already; a file that cannot be read leaves the
    // button showing the syllable of the degree as text, and is reported once.
    void setFace(int k, std::int16_t degree, const char* literal, FacesRead* read = nullptr);
    void reportUnreadable(const QString& path);

    NotePlayer& notePlayer_;
    PictureLoader& pictures_;
    QString applicationFolder_;
    // Counts the face resets of each column, so a click can tell whether anything reset its
    // column while its tone was sounding.
    std::array<unsigned, kCellCount> columnResets_{};
    int playbackDepth_ = 0;
    std::set<QString> reported_;
};

}  // namespace hamonera
