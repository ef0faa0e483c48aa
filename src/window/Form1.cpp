/*
 * Builds the melody window and turns clicks on its buttons into changes of the model, sound and a
 * redrawn score. The constructor starts decoding the built-in pictures on another thread, makes
 * and connects the controls, then waits for the pictures and puts them on. A note or rhythm click
 * changes the model first and then calls DrawMelody, which paints the score from it and passes the
 * form to ShowMelody. Further clicks can run while a preview sounds, so columnResets_ lets an
 * interrupted note click see that its column has changed, and playbackDepth_ limits nested
 * playbacks.
 */
#include "window/Form1.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QIcon>
#include <cstdio>
#include <future>

#include "score/MelodyNotation.h"
#include "score/ResetScore.h"
#include "sound/MelodyPlayback.h"
#include "sound/Module1.h"
#include "window/Accessibility.h"
#include "window/GraphicalButton.h"
#include "window/PictureBox.h"
#include "window/PictureLoader.h"
#include "window/PictureTable.h"
#include "window/ShapeRectangle.h"

// The pictures built into the program live in a static library, whose resources are registered
// only when asked for by name.
static void RegisterBuiltInPictures() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside hamonera.
    // Until it has run, the :/pictures/ paths are not found.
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

// k counts down each column in turn, four buttons to a column, and must lie in 0 to 27. Button 21
// is cell 5, row 1: at the column's own x of 888 it would cover 536 to 576 and run into row 2,
// which starts at 560, so it moves right by the width of a button, 56, to 944.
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

// Runs on the decoding thread, so it makes QImages only and touches no widget; the QPixmaps are
// made later, in ShowBuiltInPictures, on the window's thread.
BuiltInPictures DecodeBuiltInPictures() {
    BuiltInPictures p;
    p.play = DesignPicture(QStringLiteral("play.png"));
    p.scoreBackground = DesignPicture(QStringLiteral("score-background.png"));
    for (int degree = 0; degree < kDegreeCount; ++degree) {
        if (const auto pictures = PicturesOfDegree(static_cast<std::int16_t>(degree))) {
            // The resource name is the literal without its first character, while setFace hands
            // the whole literal to PictureFullPath.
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
void ShowBuiltInPictures(Form1& form, BuiltInPictures pictures) {
    QIcon icon;
    for (const QImage& picture : pictures.icons) {
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    form.setWindowIcon(icon);
    form.Command3->setPicture(pictures.play);
    form.Picture1->surface().Picture = pictures.scoreBackground;
    // Each note button first shows the picture of its own tone.
    MelodyModel design;
    design.FillTables();
    for (int k = 0; k < kNoteButtonCount; ++k) {
        form.Command4[k]->setPicture(pictures.faces[design.buttonDegree[k]]);
    }
}

}  // namespace

Form1::Form1(Module1& module1, PictureLoader& pictures, QString applicationFolder, QWidget* parent)
    : QWidget(parent),
      module1_(module1),
      pictures_(pictures),
      applicationFolder_(std::move(applicationFolder)) {
    // Must come before the decoding starts, since that thread opens the resources at once.
    RegisterBuiltInPictures();
    InstallAccessibleInterfaces();
    // The pictures decode on a thread of their own while the controls, and the fonts their
    // captions need, are made here.
    std::future<BuiltInPictures> decoding = std::async(std::launch::async, DecodeBuiltInPictures);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ハモネラ　by n.Aosora"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColor);
    setPalette(pal);
    setAutoFillBackground(true);
    setGeometry(8, 31, 1351, 694);
    buildControls();
    InstallAccessibility(*this);
    connectHandlers();
    // get() waits for the decoding thread and rethrows whatever it threw. It comes after
    // buildControls because the pictures go into Command3, Picture1 and Command4. Should the
    // constructor fail before this line, the future's destructor still waits for the thread.
    ShowBuiltInPictures(*this, decoding.get());
}

Form1::~Form1() = default;

// The controls get the form as parent, so Qt deletes them with it. Those made later lie above
// those made earlier where they overlap. connectHandlers and ShowBuiltInPictures use the pointers
// set here, so they run afterwards.
void Form1::buildControls() {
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
    Shape1 = new ShapeRectangle(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(16, 456, 1321, 233);

    const QStringList titles{QStringLiteral("和音にふくまれる音を使って"),
                             QStringLiteral("旋律をつくりましょう。")};
    const std::array<QPoint, 2> titleAt{QPoint(24, 16), QPoint(88, 72)};
    for (int i = 0; i < 2; ++i) {
        Label1[i] = label("Label1", titles[i], DesignFont(kGothic, 36), titleAt[i]);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        QPalette p = Label1[i]->palette();
        p.setColor(QPalette::WindowText, kTitleColor);
        Label1[i]->setPalette(p);
        Label1[i]->adjustSize();
    }

    const QColor buttonFace = palette().color(QPalette::Button);
    Command3 = button(QStringLiteral("Command3"), QString(), buttonFace, {696, 56, 100, 80});
    Command3->setAccessibleName(QStringLiteral("再生"));

    Label3 = label("Label3", QStringLiteral("再生"), DesignFont(kMincho, 20.25), {808, 112});
    Label3->adjustSize();

    Label2 = label("Label2", QStringLiteral("リズムの変化"), DesignFont(kGothic, 12), {1088, 80});
    Label2->setFixedSize(161, 17);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setAutoFillBackground(true);
    {
        QPalette p = Label2->palette();
        p.setColor(QPalette::Window, kWindowColor);
        Label2->setPalette(p);
    }

    Picture2 = new PictureBox(QSize(337, 113), 2, this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->move(992, 104);
    {
        DrawingSurface& s = Picture2->surface();
        s.BackColor = palette().color(QPalette::Base);
        s.ForeColor = palette().color(QPalette::Text);
        s.DrawWidth = 1;
        s.FillStyle = 1;
        s.FillColor = Qt::black;
        // Line3 keeps the address of an object the surface hands out, so it is good only as long
        // as the surface keeps that object in place; Line1 and Line2 below depend on the same.
        Line3 = &s.addLineObject(8, 56, 328, 56, 1, palette().color(QPalette::WindowText));
    }

    Command1 = button(QStringLiteral("Command1"), QStringLiteral("初期画面"), kResetColor,
                      {1152, 16, 81, 41});
    Command5 =
        button(QStringLiteral("Command5"), QStringLiteral("終了"), kQuitColor, {1256, 16, 81, 57});
    for (int i = 0; i < 6; ++i) {
        Command2[i] = button(QStringLiteral("Command2_%1").arg(i), QStringLiteral("リズム"),
                             kRhythmColor, {kRhythmX[i], 192, 73, 25});
    }

    Picture1 = new PictureBox(QSize(1325, 198), 2, this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->move(16, 232);
    {
        DrawingSurface& s = Picture1->surface();
        s.BackColor = Qt::white;
        s.ForeColor = Qt::black;
        s.DrawWidth = 3;
        s.FillStyle = 1;
        s.FillColor = Qt::white;
        s.Font = DesignFont(kGothic, 14.25, true);
        s.FontSize = 14.25;
        const QColor lineColor = palette().color(QPalette::WindowText);
        for (int i = 0; i < 5; ++i) {
            const LineDesign a = kLine1Design[i];
            Line1[i] = &s.addLineObject(a.x1, a.y1, a.x2, a.y2, a.width, lineColor);
            const LineDesign b = kLine2Design[i];
            Line2[i] = &s.addLineObject(b.x1, b.y1, b.x2, b.y2, b.width, lineColor);
        }
    }

    MelodyModel design;
    design.FillTables();
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const Place at = NoteButtonPlace(k);
        Command4[k] = button(QStringLiteral("Command4_%1").arg(k), QString(), buttonFace, at);
        const std::int16_t degree = design.buttonDegree[k];
        // These buttons have an empty caption, so this syllable is drawn whenever the picture is
        // null; degree 7 gets a line above it.
        Command4[k]->setFallbackText(SyllableOfDegree(degree), degree == 7);
        Command4[k]->setAccessibleName(SyllableOfDegree(degree) + u' ' + PitchOfDegree(degree));
    }

    // Keyboard order: score, reset, play, the note buttons, quit, the rhythm buttons, legend.
    std::vector<QWidget*> order{Picture1, Command1, Command3};
    order.insert(order.end(), Command4.begin(), Command4.end());
    order.push_back(Command5);
    order.insert(order.end(), Command2.begin(), Command2.end());
    order.push_back(Picture2);
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Each call links one widget to the next, so the pairs must be made from front to back:
        // Picture1 to Command1, then Command1 to Command3, and so on.
        setTabOrder(order[i - 1], order[i]);
    }
    Picture1->setFocus();
}

void Form1::connectHandlers() {
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    for (int i = 0; i < 6; ++i) {
        connect(Command2[i], &QPushButton::clicked, this,
                [this, i] { Command2_Click(static_cast<std::int16_t>(i)); });
    }
    for (int k = 0; k < kNoteButtonCount; ++k) {
        connect(Command4[k], &QPushButton::clicked, this,
                [this, k] { Command4_Click(static_cast<std::int16_t>(k)); });
    }
}

void Form1::reportUnreadable(const QString& path) {
    // insert tells whether the path is new, so a file that stays unreadable is reported once and
    // not at every click.
    if (reported_.insert(path).second) {
        std::fprintf(stderr, "hamonera: cannot read picture %s\n", path.toLocal8Bit().constData());
    }
}

// Shows on button k the picture file named by literal. read, when given, holds the pictures loaded
// during one reset, failed ones included; without it the file is loaded each time. A null picture
// is passed on as well, which clears the old face and brings up the fallback text.
void Form1::setFace(int k, std::int16_t degree, const char* literal, FacesRead* read) {
    const QString path = PictureFullPath(applicationFolder_, literal);
    QImage picture;
    if (read != nullptr && read->count(literal) != 0) {
        picture = read->at(literal);
    } else {
        picture = pictures_.LoadPicture(path);
        if (read != nullptr) {
            (*read)[literal] = picture;
        }
    }
    if (picture.isNull()) {
        reportUnreadable(path);
    }
    Command4[k]->setFallbackText(SyllableOfDegree(degree), degree == 7);
    Command4[k]->setPicture(picture);
    // A screen reader hears the button checked while it shows its selected face.
    const auto pictures = PicturesOfDegree(degree);
    // This compares addresses, not characters: literal counts as selected only if it is the very
    // pointer PicturesOfDegree gives, as when Command4_Click passes pictures->selected on.
    ShowNoteChosen(*Command4[k], pictures && literal == pictures->selected);
}

void Form1::Command1_Click() {
    // Several buttons show the same tone: each file is read once for all of them.
    FacesRead read;
    for (int k = 0; k < kNoteButtonCount; ++k) {
        const std::int16_t degree = model.buttonDegree[k];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(k, degree, pictures->normal, &read);
        }
    }
    // Tells a Command4_Click still waiting in its preview that its column has been reset.
    for (unsigned& resets : columnResets_) {
        ++resets;
    }
    model.ResetMelody();
    DrawResetScore(Picture1->surface());
    ShowMelody(*this);
}

void Form1::Command2_Click(std::int16_t index) {
    model.CycleRhythm(index);
    DrawMelody();
}

void Form1::Command3_Click() {
    // Deeper than the notes may wait, a playback would be its notes struck all at once.
    if (playbackDepth_ >= kMaxPlaybackDepth || !module1_.noteCanWait()) {
        return;
    }
    struct Depth {
        int& depth;
        // ++d gives back the variable itself, so depth refers to playbackDepth_ and the destructor
        // lowers it again on every way out, exceptions included. A nested playback, where the
        // limit allows one, takes it from 1 to 2 and back to 1.
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(playbackDepth_);
    // Made after depth, so it is destroyed first, while the playback still counts.
    PlayingShown playing(*this);
    PlayMelody(model, module1_);
}

// Puts the column back to its normal faces, chooses the clicked note, sounds it, and only then
// shows the selected face and redraws the score.
void Form1::Command4_Click(std::int16_t index) {
    model.currentCell = CellOfButton(index);
    // A copy is kept because a click during the preview can set model.currentCell to another
    // column.
    const int cell = model.currentCell;
    for (int i = 0; i < kRowsPerCell; ++i) {
        // For cell 5 and i = 1 this is button 21, the numbering NoteButtonPlace uses.
        const int j = 4 * cell + i;
        const std::int16_t degree = model.buttonDegree[j];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(j, degree, pictures->normal);
        }
    }
    // Remembers the count this click produced. If it is 5 and a reset during the preview makes it
    // 6, the comparison below fails and the selected face is not shown. Only equality is tested,
    // so the count's size has no meaning.
    const unsigned resets = ++columnResets_[cell];
    model.ChooseCandidate(index);
    PreviewNote(model, module1_);
    // A click or reset that ran during the preview has reset this column since; its faces then
    // stay as that left them, so the column never shows two selected buttons.
    if (resets == columnResets_[cell]) {
        const std::int16_t degree = model.buttonDegree[index];
        if (const auto pictures = PicturesOfDegree(degree)) {
            setFace(index, degree, pictures->selected);
        }
    }
    // Draws the model as it now stands, so changes made during the preview are in the score even
    // if the face was left alone.
    DrawMelody();
}

void Form1::Command5_Click() {
    if (onQuit) {
        onQuit();
    }
}

void Form1::DrawMelody() {
    // The member hides the free function of the same name, so the namespace must be written out.
    hamonera::DrawMelody(Picture1->surface(), model);
    ShowMelody(*this);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the window ends the program as the quit button does.
    if (onQuit) {
        onQuit();
    }
    event->accept();
}

}  // namespace hamonera
