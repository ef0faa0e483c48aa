#include "window/MelodyWindow.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QIcon>
#include <cstdio>
#include <future>

#include "score/MelodyNotation.h"
#include "score/ResetScore.h"
#include "sound/MelodyPlayback.h"
#include "sound/NotePlayer.h"
#include "window/Accessibility.h"
#include "window/GraphicalButton.h"
#include "window/PictureBox.h"
#include "window/PictureLoader.h"
#include "window/PictureTable.h"
#include "window/ShapeRectangle.h"

// The pictures built into the program live in a static library, whose resources are registered
// only when asked for by name.
static void RegisterBuiltInPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace hamonera {

namespace {

// Design fonts; they are resolved to their installed twins at startup.
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");

QFont DesignFont(const QString& family, double points, bool bold = false) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Colours the window design gives as blue, green, red bytes.
const QColor kWindowColor(192, 255, 255);  // pale cyan
const QColor kResetColor(255, 255, 192);   // pale yellow
const QColor kQuitColor(255, 192, 255);    // pale pink
const QColor kRhythmColor(255, 224, 192);  // pale orange
const QColor kTitleColor(0, 0, 255);

struct Place {
    int x, y, w, h;
};

constexpr std::array<int, 6> kRhythmX{152, 272, 456, 576, 752, 872};
constexpr std::array<int, 7> kColumnX{168, 288, 464, 584, 768, 888, 1064};
constexpr std::array<std::array<int, 4>, 7> kRowY{{{472, 536, 576, 616},
                                                   {472, 536, 576, 616},
                                                   {472, 512, 552, 616},
                                                   {472, 512, 552, 616},
                                                   {472, 536, 576, 616},
                                                   {488, 536, 560, 600},
                                                   {472, 536, 576, 616}}};

Place NoteButtonPlace(int k) {
    const int cell = k / 4;
    const int row = k % 4;
    // In cell 5 the G4 button stands right of its column: there it would overlap F4.
    const int x = k == 21 ? 944 : kColumnX[cell];
    return {x, kRowY[cell][row], cell == 6 ? 68 : 56, 41};
}

// Where the staff and bar lines stand before startup places them.
struct LineDesign {
    int x1, y1, x2, y2, width;
};
constexpr std::array<LineDesign, 5> kLine1Design{{{208, 24, 384, 24, 3},
                                                  {208, 40, 384, 40, 3},
                                                  {208, 56, 384, 56, 3},
                                                  {208, 72, 384, 72, 3},
                                                  {120, 65, 304, 65, 3}}};
constexpr std::array<LineDesign, 5> kLine2Design{{{488, 16, 488, 112, 3},
                                                  {520, 16, 520, 112, 3},
                                                  {544, 16, 544, 112, 3},
                                                  {584, 16, 584, 112, 3},
                                                  {616, 16, 616, 112, 6}}};

QImage DesignPicture(const QString& name) {
    return QImage(QStringLiteral(":/pictures/") + name);
}

constexpr std::array<int, 4> kIconSizes{16, 32, 48, 256};

// The pictures built into the program that the window starts with.
struct BuiltInPictures {
    QImage play;
    QImage scoreBackground;
    std::array<QImage, kDegreeCount> faces;  // by degree, each shared by its buttons
    std::array<QImage, kIconSizes.size()> icons;
};

BuiltInPictures DecodeBuiltInPictures() {
    BuiltInPictures p;
    p.play = DesignPicture(QStringLiteral("play.png"));
    p.scoreBackground = DesignPicture(QStringLiteral("score-background.png"));
    for (int degree = 0; degree < kDegreeCount; ++degree) {
        if (const auto pictures = PicturesOfDegree(static_cast<std::int16_t>(degree))) {
            p.faces[degree] = DesignPicture(QString::fromUtf8(pictures->normal + 1));
        }
    }
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        p.icons[i] = DesignPicture(QStringLiteral("icon-%1.png").arg(kIconSizes[i]));
    }
    return p;
}

// Puts the decoded pictures on the window: its icon, the play button, the score's background and
// the note buttons' faces.
void ShowBuiltInPictures(MelodyWindow& form, BuiltInPictures pictures) {
    QIcon icon;
    for (const QImage& picture : pictures.icons) {
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    form.setWindowIcon(icon);
    form.playButton->setPicture(pictures.play);
    form.score->surface().picture = pictures.scoreBackground;
    // Each note button first shows the picture of its own tone.
    MelodyModel design;
    design.fillTables();
    for (int k = 0; k < kNoteButtonCount; ++k) {
        form.noteButtons[k]->setPicture(pictures.faces[design.buttonDegree[k]]);
    }
}

}  // namespace

MelodyWindow::MelodyWindow(NotePlayer& notePlayer, PictureLoader& pictures,
                           QString applicationFolder, QWidget* parent)
    : QWidget(parent),
      notePlayer_(notePlayer),
      pictures_(pictures),
      applicationFolder_(std::move(applicationFolder)) {
    RegisterBuiltInPictures();
    InstallAccessibleInterfaces();
    // The pictures decode on a thread of their own while the controls, and the fonts their
    // captions need, are made here.
    std::future<BuiltInPictures> decoding = std::async(std::launch::async, DecodeBuiltInPictures);
    setObjectName(QStringLiteral("MelodyWindow"));
    setWindowTitle(QStringLiteral("ハモネラ　by n.Aosora"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColor);
    setPalette(pal);
    setAutoFillBackground(true);
    setGeometry(8, 31, 1351, 694);
    buildControls();
    InstallAccessibility(*this);
    connectHandlers();
    ShowBuiltInPictures(*this, decoding.get());
}

MelodyWindow::~MelodyWindow() = default;

void MelodyWindow::buildControls() {
    auto label = [this](const char* name, const QString& text, const QFont& font, QPoint at) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        l->move(at);
        return l;
    };
    auto button = [this](const QString& name, const QString& caption, QColor color, Place at) {
        auto* b = new GraphicalButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setFaceColor(color);
        b->setFont(DesignFont(kGothic, 12));
        b->setGeometry(at.x, at.y, at.w, at.h);
        return b;
    };

    // The frame round the note buttons stands behind them.
    noteButtonFrame = new ShapeRectangle(this);
    noteButtonFrame->setObjectName(QStringLiteral("noteButtonFrame"));
    noteButtonFrame->setGeometry(16, 456, 1321, 233);

    const QStringList titles{QStringLiteral("和音にふくまれる音を使って"),
                             QStringLiteral("旋律をつくりましょう。")};
    const std::array<QPoint, 2> titleAt{QPoint(24, 16), QPoint(88, 72)};
    for (int i = 0; i < 2; ++i) {
        titleLabels[i] = label("titleLabels", titles[i], DesignFont(kGothic, 36), titleAt[i]);
        titleLabels[i]->setObjectName(QStringLiteral("titleLabel%1").arg(i));
        QPalette p = titleLabels[i]->palette();
        p.setColor(QPalette::WindowText, kTitleColor);
        titleLabels[i]->setPalette(p);
        titleLabels[i]->adjustSize();
    }

    const QColor buttonFace = palette().color(QPalette::Button);
    playButton = button(QStringLiteral("playButton"), QString(), buttonFace, {696, 56, 100, 80});
    playButton->setAccessibleName(QStringLiteral("再生"));

    playCaption =
        label("playCaption", QStringLiteral("再生"), DesignFont(kMincho, 20.25), {808, 112});
    playCaption->adjustSize();

    rhythmCaption =
        label("rhythmCaption", QStringLiteral("リズムの変化"), DesignFont(kGothic, 12), {1088, 80});
    rhythmCaption->setFixedSize(161, 17);
    rhythmCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    rhythmCaption->setAutoFillBackground(true);
    {
        QPalette p = rhythmCaption->palette();
        p.setColor(QPalette::Window, kWindowColor);
        rhythmCaption->setPalette(p);
    }

    legend = new PictureBox(QSize(337, 113), 2, this);
    legend->setObjectName(QStringLiteral("legend"));
    legend->move(992, 104);
    {
        DrawingSurface& s = legend->surface();
        s.backColor = palette().color(QPalette::Base);
        s.foreColor = palette().color(QPalette::Text);
        s.drawWidth = 1;
        s.fillStyle = FillStyle::Transparent;
        s.fillColor = Qt::black;
        legendSeparator =
            &s.addLineObject(8, 56, 328, 56, 1, palette().color(QPalette::WindowText));
    }

    resetButton = button(QStringLiteral("resetButton"), QStringLiteral("初期画面"), kResetColor,
                         {1152, 16, 81, 41});
    quitButton = button(QStringLiteral("quitButton"), QStringLiteral("終了"), kQuitColor,
                        {1256, 16, 81, 57});
    for (int i = 0; i < 6; ++i) {
        rhythmButtons[i] = button(QStringLiteral("rhythmButton%1").arg(i), QStringLiteral("リズム"),
                                  kRhythmColor, {kRhythmX[i], 192, 73, 25});
    }

    score = new PictureBox(QSize(1325, 198), 2, this);
    score->setObjectName(QStringLiteral("score"));
    score->move(16, 232);
    {
        DrawingSurface& s = score->surface();
        s.backColor = Qt::white;
        s.foreColor = Qt::black;
        s.drawWidth = 3;
        s.fillStyle = FillStyle::Transparent;
        s.fillColor = Qt::white;
        s.font = DesignFont(kGothic, 14.25, true);
        s.fontSize = 14.25;
        const QColor lineColor = palette().color(QPalette::WindowText);
        for (int i = 0; i < 5; ++i) {
            const LineDesign a = kLine1Design[i];
            staffLines[i] = &s.addLineObject(a.x1, a.y1, a.x2, a.y2, a.width, lineColor);
            const LineDesign b = kLine2Design[i];
            barLines[i] = &s.addLineObject(b.x1, b.y1, b.x2, b.y2, b.width, lineColor);
        }
    }

    MelodyModel design;
    design.fillTables();
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const Place at = NoteButtonPlace(k);
        noteButtons[k] = button(QStringLiteral("noteButton%1").arg(k), QString(), buttonFace, at);
        const std::int16_t degree = design.buttonDegree[k];
        noteButtons[k]->setFallbackText(SyllableOfDegree(degree), degree == 7);
        noteButtons[k]->setAccessibleName(SyllableOfDegree(degree) + u' ' + PitchOfDegree(degree));
    }

    // Keyboard order: score, reset, play, the note buttons, quit, the rhythm buttons, legend.
    std::vector<QWidget*> order{score, resetButton, playButton};
    order.insert(order.end(), noteButtons.begin(), noteButtons.end());
    order.push_back(quitButton);
    order.insert(order.end(), rhythmButtons.begin(), rhythmButtons.end());
    order.push_back(legend);
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    score->setFocus();
}

void MelodyWindow::connectHandlers() {
    connect(resetButton, &QPushButton::clicked, this, [this] { resetClicked(); });
    connect(playButton, &QPushButton::clicked, this, [this] { playClicked(); });
    connect(quitButton, &QPushButton::clicked, this, [this] { quitClicked(); });
    for (int i = 0; i < 6; ++i) {
        connect(rhythmButtons[i], &QPushButton::clicked, this,
                [this, i] { rhythmClicked(static_cast<std::int16_t>(i)); });
    }
    for (int k = 0; k < kNoteButtonCount; ++k) {
        connect(noteButtons[k], &QPushButton::clicked, this,
                [this, k] { noteClicked(static_cast<std::int16_t>(k)); });
    }
}

void MelodyWindow::reportUnreadable(const QString& path) {
    if (reported_.insert(path).second) {
        std::fprintf(stderr, "hamonera: cannot read picture %s\n", path.toLocal8Bit().constData());
    }
}

void MelodyWindow::setFace(int k, std::int16_t degree, const char* literal, FacesRead* read) {
    const QString path = PictureFullPath(applicationFolder_, literal);
    QImage picture;
    if (read != nullptr && read->count(literal) != 0) {
        picture = read->at(literal);
    } else {
        picture = pictures_.loadPicture(path);
        if (read != nullptr) {
            (*read)[literal] = picture;
        }
    }
    if (picture.isNull()) {
        reportUnreadable(path);
    }
    noteButtons[k]->setFallbackText(SyllableOfDegree(degree), degree == 7);
    noteButtons[k]->setPicture(picture);
    // A screen reader hears the button checked while it shows its selected face.
    const auto pictures = PicturesOfDegree(degree);
    ShowNoteChosen(*noteButtons[k], pictures && literal == pictures->selected);
}

void MelodyWindow::resetClicked() {
    // Several buttons show the same tone: each file is read once for all of them.
    FacesRead read;
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const std::int16_t degree = model.buttonDegree[k];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(k, degree, pictures->normal, &read);
        }
    }
    for (unsigned& resets : columnResets_) {
        ++resets;
    }
    model.resetMelody();
    DrawResetScore(score->surface());
    ShowMelody(*this);
}

void MelodyWindow::rhythmClicked(std::int16_t index) {
    model.cycleRhythm(index);
    DrawMelody();
}

void MelodyWindow::playClicked() {
    // Deeper than the notes may wait, a playback would be its notes struck all at once.
    if (playbackDepth_ >= kMaxPlaybackDepth || !notePlayer_.noteCanWait()) {
        return;
    }
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(playbackDepth_);
    PlayingShown playing(*this);
    PlayMelody(model, notePlayer_);
}

void MelodyWindow::noteClicked(std::int16_t index) {
    model.currentCell = CellOfButton(index);
    const int cell = model.currentCell;
    for (int i = 0; i < kRowsPerCell; ++i) {
        const int j = 4 * cell + i;
        const std::int16_t degree = model.buttonDegree[j];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(j, degree, pictures->normal);
        }
    }
    const unsigned resets = ++columnResets_[cell];
    model.chooseCandidate(index);
    PreviewNote(model, notePlayer_);
    // A click or reset that ran during the preview has reset this column since; its faces then
    // stay as that left them, so the column never shows two selected buttons.
    if (resets == columnResets_[cell]) {
        const std::int16_t degree = model.buttonDegree[index];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(index, degree, pictures->selected);
        }
    }
    DrawMelody();
}

void MelodyWindow::quitClicked() {
    if (onQuit) {
        onQuit();
    }
}

void MelodyWindow::DrawMelody() {
    hamonera::DrawMelody(score->surface(), model);
    ShowMelody(*this);
}

void MelodyWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends the program as the quit button does.
    if (onQuit) {
        onQuit();
    }
    event->accept();
}

}  // namespace hamonera
