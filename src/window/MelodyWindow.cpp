#include "window/MelodyWindow.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <future>
#include <map>
#include <utility>

#include "score/MelodyNotation.h"
#include "score/ResetScore.h"
#include "sound/MelodyPlayback.h"
#include "sound/NotePlayer.h"
#include "sound/ReportOnce.h"
#include "window/Accessibility.h"
#include "window/Announcer.h"
#include "window/DesignPictures.h"
#include "window/GraphicalButton.h"
#include "window/NoteColumn.h"
#include "window/PictureBox.h"
#include "window/PictureLoader.h"
#include "window/PictureTable.h"
#include "window/ShapeRectangle.h"
#include "window/SpokenWords.h"
#include "window/WindowLayout.h"

namespace hamonera {

namespace {

// The layout's plain values as Qt's.
// The design's families are not installed; each is asked for by the first of its substitutes
// that is (see InstallFontSubstitutes), which has every character of the window's captions
// (the layout test checks it), with no other font merged into it. So Qt sorts fontconfig's
// fallbacks neither for the design's name nor for each script of a caption, which was most of
// what the window's construction spent on its fonts. The captions are kana and kanji, which
// need no OpenType shaping, and in these fonts they lay out to the same glyphs at the same
// places without it (the layout test checks that too): their glyphs are taken straight from
// the font's character map. Where no substitute is installed, the design's family is asked
// for as it stands, shaped, and Qt's fallbacks find the fonts that show it.
// The captions are drawn without hinting (DrawingSurface's face likewise): they then lay out to
// the fonts' own metrics whatever hinting the desktop asks for, as they already do on any
// screen of more than one device pixel per pixel, where Qt never hints; and the start skips
// FreeType's auto-hinter, whose first glyph in each face first analyses the face's whole
// character map (about a millisecond for each of these CJK faces).
class DesignFonts {
public:
    QFont operator()(const layout::Font& design) {
        const QString family = QString::fromUtf8(design.family);
        QFont f(family);
        if (const QString& installed = installedSubstitute(family); !installed.isEmpty()) {
            f.setFamilies({installed});
            f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
        }
        f.setPointSizeF(design.points);
        f.setBold(design.bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }

private:
    // Asked of the font database once for each family the window uses.
    const QString& installedSubstitute(const QString& family) {
        const auto known = installed_.find(family);
        if (known != installed_.end()) {
            return known->second;
        }
        QString found;
        for (const QString& substitute : QFont::substitutes(family)) {
            if (QFontDatabase::hasFamily(substitute)) {
                found = substitute;
                break;
            }
        }
        return installed_.emplace(family, std::move(found)).first->second;
    }

    std::map<QString, QString> installed_;
};

QColor ColorOf(layout::Rgb c) {
    return {c.red, c.green, c.blue};
}

QRect RectOf(layout::Rect r) {
    return {r.x, r.y, r.w, r.h};
}

QPoint PointOf(layout::Point p) {
    return {p.x, p.y};
}

constexpr std::array<int, 4> kIconSizes{16, 32, 48, 256};

// The pictures built into the program that the window starts with.
// The button faces and the score's background come at two pixels per pixel too, for screens of
// more than one device pixel per pixel; decoding those is two thirds of the decoding, so it is
// done at start only where such a screen is there (see AnyScreenIsSharp).
struct BuiltInPictures {
    QImage play;
    QImage sharpPlay;
    QImage scoreBackground;
    QImage sharpScoreBackground;             // at two pixels per unit
    std::array<QImage, kDegreeCount> faces;  // by degree, each shared by its buttons
    std::array<QImage, kDegreeCount> sharpFaces;
    std::array<QImage, kIconSizes.size()> icons;
    bool sharpDecoded = false;  // whether the sharp ones were asked for
};

const QString kPlayPicture = QStringLiteral("play.png");

// The built-in face of a degree's tone, or none.
QString FaceOfDegree(int degree) {
    const auto pictures = PicturesOfDegree(static_cast<std::int16_t>(degree));
    return pictures ? QString::fromUtf8(pictures->normal + 1) : QString();
}

void DecodeSharpPictures(BuiltInPictures& p) {
    p.sharpPlay = ReadDesignPicture(SharpPictureName(kPlayPicture));
    p.sharpScoreBackground = ReadDesignPicture(QStringLiteral("score-background@2x.png"));
    for (int degree = 0; degree < kDegreeCount; ++degree) {
        if (const QString face = FaceOfDegree(degree); !face.isEmpty()) {
            p.sharpFaces[degree] = ReadDesignPicture(SharpPictureName(face));
        }
    }
    p.sharpDecoded = true;
}

BuiltInPictures DecodeBuiltInPictures(bool sharp) {
    BuiltInPictures p;
    p.play = ReadDesignPicture(kPlayPicture);
    p.scoreBackground = ReadDesignPicture(QStringLiteral("score-background.png"));
    for (int degree = 0; degree < kDegreeCount; ++degree) {
        if (const QString face = FaceOfDegree(degree); !face.isEmpty()) {
            p.faces[degree] = ReadDesignPicture(face);
        }
    }
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        p.icons[i] = ReadDesignPicture(QStringLiteral("icon-%1.png").arg(kIconSizes[i]));
    }
    if (sharp) {
        DecodeSharpPictures(p);
    }
    return p;
}

// Whether a screen has more than one device pixel per pixel, where the window may be shown.
bool AnyScreenIsSharp() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [](const QScreen* s) { return s->devicePixelRatio() > 1.0; });
}

std::future<BuiltInPictures> StartDecoding() {
    return std::async(std::launch::async, DecodeBuiltInPictures, AnyScreenIsSharp());
}

// The pictures decoding ahead of the next window's construction, if any.
std::future<BuiltInPictures>& PicturesAhead() {
    static std::future<BuiltInPictures> ahead;
    return ahead;
}

// Puts the decoded pictures on the window: its icon, the play button, the score's background and
// the note buttons' faces.
void ShowBuiltInPictures(MelodyWindow& window, BuiltInPictures pictures) {
    QIcon icon;
    for (const QImage& picture : pictures.icons) {
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    window.setWindowIcon(icon);
    window.controls().playButton->setPicture(pictures.play, pictures.sharpPlay);
    window.controls().score->surface().picture = pictures.scoreBackground;
    window.controls().score->surface().sharpPicture = pictures.sharpScoreBackground;
    // Each note button first shows the picture of its own tone.
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const int degree = kButtonDegrees[k];
        window.controls().noteButtons[k]->setPicture(pictures.faces[degree],
                                                     pictures.sharpFaces[degree]);
    }
}

}  // namespace

void MelodyWindow::DecodePicturesAhead() {
    if (!PicturesAhead().valid()) {
        PicturesAhead() = StartDecoding();
    }
}

MelodyWindow::MelodyWindow(NotePlayer& notePlayer, PictureLoader& pictures,
                           QString applicationFolder, QWidget* parent)
    : QWidget(parent),
      notePlayer_(notePlayer),
      pictures_(pictures),
      applicationFolder_(std::move(applicationFolder)) {
    controls_.window = this;
    controls_.model = &model_;
    InstallAccessibleInterfaces();
    // The pictures decode on a thread of their own while the controls, and the fonts their
    // captions need, are made here.
    std::future<BuiltInPictures> decoding =
        PicturesAhead().valid() ? std::move(PicturesAhead()) : StartDecoding();
    setObjectName(QStringLiteral("MelodyWindow"));
    setWindowTitle(QStringLiteral("ハモネラ　by n.Aosora"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorOf(layout::kWindowColor));
    setPalette(pal);
    setAutoFillBackground(true);
    setGeometry(RectOf(layout::kWindow));
    buildControls();
    controls_.announcer = new Announcer(this);
    InstallAccessibility(controls_);
    connectHandlers();
    BuiltInPictures decoded = decoding.get();
    builtInFaces_ = decoded.faces;
    hasSharpPictures_ = decoded.sharpDecoded;
    ShowBuiltInPictures(*this, std::move(decoded));
}

MelodyWindow::~MelodyWindow() = default;

void MelodyWindow::buildControls() {
    DesignFonts fontOf;
    auto label = [this, &fontOf](const QString& name, const QString& text, const layout::Font& font,
                                 layout::Point at) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setFont(fontOf(font));
        l->move(PointOf(at));
        return l;
    };
    auto button = [this, &fontOf](const QString& name, const QString& caption, QColor color,
                                  layout::Rect at) {
        auto* b = new GraphicalButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setFaceColor(color);
        b->setFont(fontOf(layout::kCaptionFont));
        b->setGeometry(RectOf(at));
        return b;
    };
    auto pictureBox = [this](const QString& name, layout::Rect at) {
        auto* box = new PictureBox(RectOf(at).size(), layout::kPictureBoxFrame, this);
        box->setObjectName(name);
        box->move(at.x, at.y);
        return box;
    };
    const auto addLine = [](DrawingSurface& s, const layout::Line& l, QColor color) {
        return &s.addLineObject(l.x1, l.y1, l.x2, l.y2, l.width, color);
    };

    // The frame round the note buttons stands behind them.
    noteButtonFrame_ = new ShapeRectangle(this);
    noteButtonFrame_->setObjectName(QStringLiteral("noteButtonFrame"));
    noteButtonFrame_->setGeometry(RectOf(layout::kNoteButtonFrame));

    const QStringList titles{QStringLiteral("和音にふくまれる音を使って"),
                             QStringLiteral("旋律をつくりましょう。")};
    for (int i = 0; i < 2; ++i) {
        titleLabels_[i] = label(QStringLiteral("titleLabel%1").arg(i), titles[i],
                                layout::kTitleFont, layout::kTitlePlaces[i]);
        QPalette p = titleLabels_[i]->palette();
        p.setColor(QPalette::WindowText, ColorOf(layout::kTitleColor));
        titleLabels_[i]->setPalette(p);
        titleLabels_[i]->adjustSize();
    }

    const QColor buttonFace = palette().color(QPalette::Button);
    controls_.playButton =
        button(QStringLiteral("playButton"), QString(), buttonFace, layout::kPlayButton);
    controls_.playButton->setAccessibleName(QStringLiteral("再生"));

    playCaption_ = label(QStringLiteral("playCaption"), QStringLiteral("再生"),
                         layout::kPlayCaptionFont, layout::kPlayCaptionPlace);
    playCaption_->adjustSize();

    const layout::Rect captionAt = layout::kRhythmCaption;
    rhythmCaption_ =
        label(QStringLiteral("rhythmCaption"), QString::fromUtf8(layout::kRhythmCaptionText),
              layout::kCaptionFont, {captionAt.x, captionAt.y});
    rhythmCaption_->setFixedSize(captionAt.w, captionAt.h);
    rhythmCaption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    rhythmCaption_->setAutoFillBackground(true);
    {
        QPalette p = rhythmCaption_->palette();
        p.setColor(QPalette::Window, ColorOf(layout::kWindowColor));
        rhythmCaption_->setPalette(p);
    }

    controls_.legend = pictureBox(QStringLiteral("legend"), layout::kLegend);
    {
        DrawingSurface& s = controls_.legend->surface();
        s.backColor = palette().color(QPalette::Base);
        s.foreColor = palette().color(QPalette::Text);
        s.drawWidth = 1;
        s.fillStyle = FillStyle::Transparent;
        s.fillColor = Qt::black;
        legendSeparator_ =
            addLine(s, layout::kLegendSeparator, palette().color(QPalette::WindowText));
    }

    controls_.resetButton = button(QStringLiteral("resetButton"), QStringLiteral("初期画面"),
                                   ColorOf(layout::kResetColor), layout::kResetButton);
    controls_.quitButton = button(QStringLiteral("quitButton"), QStringLiteral("終了"),
                                  ColorOf(layout::kQuitColor), layout::kQuitButton);
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        controls_.rhythmButtons[i] =
            button(QStringLiteral("rhythmButton%1").arg(i), QStringLiteral("リズム"),
                   ColorOf(layout::kRhythmColor), layout::RhythmButtonPlace(i));
    }

    controls_.score = pictureBox(QStringLiteral("score"), layout::kScore);
    {
        DrawingSurface& s = controls_.score->surface();
        s.backColor = Qt::white;
        s.foreColor = Qt::black;
        s.drawWidth = layout::kScoreDrawWidth;
        s.fillStyle = FillStyle::Transparent;
        s.fillColor = Qt::white;
        s.font = fontOf(layout::kScoreFont);
        s.fontSize = layout::kScoreFont.points;
        const QColor lineColor = palette().color(QPalette::WindowText);
        for (int i = 0; i < 5; ++i) {
            staffLines_[i] = addLine(s, layout::kStaffLines[i], lineColor);
            barLines_[i] = addLine(s, layout::kBarLines[i], lineColor);
        }
    }

    for (int k = 0; k < kNoteButtonCount; ++k) {
        controls_.noteButtons[k] = button(QStringLiteral("noteButton%1").arg(k), QString(),
                                          buttonFace, layout::NoteButtonPlace(k));
        const std::int16_t degree = kButtonDegrees[k];
        controls_.noteButtons[k]->setFallbackText(SyllableOfDegree(degree), degree == 7);
        controls_.noteButtons[k]->setAccessibleName(ToneWords(degree));
    }

    // Keyboard order: score, reset, play, the note buttons, quit, the rhythm buttons, legend.
    std::vector<QWidget*> order{controls_.score, controls_.resetButton, controls_.playButton};
    order.insert(order.end(), controls_.noteButtons.begin(), controls_.noteButtons.end());
    order.push_back(controls_.quitButton);
    order.insert(order.end(), controls_.rhythmButtons.begin(), controls_.rhythmButtons.end());
    order.push_back(controls_.legend);
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    controls_.score->setFocus();
}

void MelodyWindow::connectHandlers() {
    connect(controls_.resetButton, &QPushButton::clicked, this, [this] { resetClicked(); });
    connect(controls_.playButton, &QPushButton::clicked, this, [this] { playClicked(); });
    connect(controls_.quitButton, &QPushButton::clicked, this, [this] { quitClicked(); });
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        connect(controls_.rhythmButtons[i], &QPushButton::clicked, this,
                [this, i] { rhythmClicked(static_cast<std::int16_t>(i)); });
    }
    for (int k = 0; k < kNoteButtonCount; ++k) {
        connect(controls_.noteButtons[k], &QPushButton::clicked, this,
                [this, k] { noteClicked(static_cast<std::int16_t>(k)); });
    }
}

MelodyWindow::Face MelodyWindow::readFace(const QString& path, bool sharp) {
    Face face{pictures_.loadPicture(path), {}};
    if (sharp && !face.picture.isNull()) {
        face.sharpPicture = pictures_.loadPicture(SharpPictureName(path));
    }
    return face;
}

void MelodyWindow::setFace(int k, std::int16_t degree, const char* literal, FacesRead* read) {
    GraphicalButton& button = *controls_.noteButtons[k];
    const QString path = PictureFullPath(applicationFolder_, literal);
    Face face;
    if (read != nullptr && read->count(literal) != 0) {
        face = read->at(literal);
    } else {
        face = readFace(path, button.devicePixelRatioF() > 1.0);
        if (read != nullptr) {
            (*read)[literal] = face;
        }
    }
    if (face.picture.isNull()) {
        ReportOnce("hamonera: cannot read picture " + path.toLocal8Bit().toStdString());
    }
    button.setFallbackText(SyllableOfDegree(degree), degree == 7);
    button.setPicture(face.picture, face.sharpPicture);
}

void MelodyWindow::resetClicked() {
    // Several buttons show the same tone: each file is read once for all of them.
    FacesRead read;
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const std::int16_t degree = model_.buttonDegree[k];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(k, degree, pictures->normal, &read);
        }
        ShowNoteChosen(*controls_.noteButtons[k], false);
    }
    for (unsigned& resets : columnResets_) {
        ++resets;
    }
    model_.resetMelody();
    DrawResetScore(controls_.score->surface());
    ShowMelody(controls_);
    controls_.announcer->say(QStringLiteral("初期画面に戻しました。旋律はすべて %1 です。")
                                 .arg(ToneWords(model_.cellDegree[0])));
}

void MelodyWindow::rhythmClicked(std::int16_t index) {
    model_.cycleRhythm(index);
    redrawScore();
    controls_.announcer->say(RhythmWords(model_.cellRhythm[index]));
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
    PlayingShown playing(controls_);
    PlayMelody(model_, notePlayer_);
}

void MelodyWindow::noteClicked(std::int16_t index) {
    model_.currentCell = CellOfButton(index);
    const int cell = model_.currentCell;
    for (int i = 0; i < kRowsPerCell; ++i) {
        const int j = 4 * cell + i;
        const std::int16_t degree = model_.buttonDegree[j];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(j, degree, pictures->normal);
        }
        // The pick is made now: a screen reader hears it while the tone sounds.
        ShowNoteChosen(*controls_.noteButtons[j], j == index);
    }
    const unsigned resets = ++columnResets_[cell];
    model_.chooseCandidate(index);
    PreviewNote(model_, notePlayer_);
    // A click or reset that ran during the preview has reset this column since; its faces then
    // stay as that left them, so the column never shows two selected buttons.
    if (resets == columnResets_[cell]) {
        const std::int16_t degree = model_.buttonDegree[index];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(index, degree, pictures->selected);
        }
    }
    redrawScore();
}

void MelodyWindow::quitClicked() {
    if (onQuit) {
        onQuit();
    }
}

void MelodyWindow::redrawScore() {
    DrawMelody(controls_.score->surface(), model_);
    ShowMelody(controls_);
}

void MelodyWindow::paintEvent(QPaintEvent* event) {
    if (!hasSharpPictures_ && QPainter(this).deviceTransform().m11() > 1.0) {
        showSharpPictures();
    }
    QWidget::paintEvent(event);
}

void MelodyWindow::showSharpPictures() {
    hasSharpPictures_ = true;
    BuiltInPictures sharp;
    DecodeSharpPictures(sharp);
    GraphicalButton& play = *controls_.playButton;
    play.setPicture(play.picture(), sharp.sharpPlay);
    controls_.score->surface().sharpPicture = sharp.sharpScoreBackground;
    controls_.score->update();
    // Only the buttons that still show their built-in face: a face read from its file since
    // was read at two pixels per pixel or not as its screen was then.
    for (int k = 0; k < kNoteButtonCount; ++k) {
        GraphicalButton& button = *controls_.noteButtons[k];
        const int degree = kButtonDegrees[k];
        if (!button.picture().isNull() &&
            button.picture().cacheKey() == builtInFaces_[degree].cacheKey()) {
            button.setPicture(button.picture(), sharp.sharpFaces[degree]);
        }
    }
}

void MelodyWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends the program as the quit button does.
    if (onQuit) {
        onQuit();
    }
    event->accept();
}

}  // namespace hamonera
