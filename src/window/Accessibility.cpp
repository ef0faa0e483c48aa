#include "window/Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QStringList>
#include <vector>

#include "model/RhythmPatterns.h"
#include "sound/MelodyPlayback.h"
#include "window/Announcer.h"
#include "window/GraphicalButton.h"
#include "window/MelodyWindow.h"
#include "window/NoteColumn.h"
#include "window/PictureBox.h"
#include "window/PictureTable.h"

namespace hamonera {

namespace {

// Dynamic properties the interfaces read.
constexpr const char* kColumnProperty = "hamoneraNoteColumn";  // a note button's NoteColumn
constexpr const char* kChosenProperty = "hamoneraChosen";      // it shows its selected face
constexpr const char* kPlayingProperty = "hamoneraPlaying";    // the play button is playing

QString NoteWords(std::int16_t ms) {
    return QString::fromUtf8(NoteValueWords(ms));
}

// Qt announces the change of a description itself; an unchanged one is left alone.
void SetDescription(QWidget* widget, const QString& text) {
    if (widget->accessibleDescription() != text) {
        widget->setAccessibleDescription(text);
    }
}

NoteColumn* ColumnOf(const QObject* button) {
    return qobject_cast<NoteColumn*>(button->property(kColumnProperty).value<QObject*>());
}

// A press from an assistive tool clicks the button once the tool's call has returned: a click can
// wait inside a sounding note.
void PressLater(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }
}

// A button that can be pressed from an assistive tool. A note button is one of the four choices
// of its column, checked when it shows its selected face; the play button is busy while it plays.
// Whether a button is a note button is read at each question, since Qt may make the interface
// before the button has joined its column.
class ButtonInterface : public QAccessibleWidget {
public:
    explicit ButtonInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QAccessible::Role role() const override {
        return ColumnOf(widget()) != nullptr ? QAccessible::RadioButton : QAccessible::Button;
    }
    QAccessibleInterface* parent() const override {
        if (NoteColumn* column = ColumnOf(widget())) {
            return QAccessible::queryAccessibleInterface(column);
        }
        return QAccessibleWidget::parent();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = widget()->property(kPlayingProperty).toBool();
        if (ColumnOf(widget()) != nullptr) {
            s.checkable = true;
            s.checked = widget()->property(kChosenProperty).toBool();
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = qobject_cast<QAbstractButton*>(widget())->text();
        }
        return text;
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            PressLater(widget());
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
};

// A column of note buttons: a group named for the column's place in the melody, whose children
// are its four buttons from the highest tone down.
class ColumnInterface : public QAccessibleObject {
public:
    explicit ColumnInterface(NoteColumn* column) : QAccessibleObject(column) {}

    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? column()->name() : QString();
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(column()->parent());
    }
    int childCount() const override { return kRowsPerCell; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= kRowsPerCell) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(button(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; child != nullptr && i < kRowsPerCell; ++i) {
            if (child->object() == button(i)) {
                return i;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c != nullptr && c->rect().contains(x, y)) {
                return c;
            }
        }
        return nullptr;
    }
    QRect rect() const override {
        QRect all;
        for (int i = 0; i < childCount(); ++i) {
            if (QAccessibleInterface* c = child(i)) {
                all |= c->rect();
            }
        }
        return all;
    }

private:
    NoteColumn* column() const { return static_cast<NoteColumn*>(object()); }
    GraphicalButton* button(int row) const { return column()->buttons()[row]; }
};

// Words to be said at once: a notification named with them, with nothing inside.
class AnnouncerInterface : public QAccessibleObject {
public:
    explicit AnnouncerInterface(Announcer* announcer) : QAccessibleObject(announcer) {}

    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? static_cast<Announcer*>(object())->words() : QString();
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(object()->parent());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QRect rect() const override { return {}; }
};

// The window: its controls as children, with each column of note buttons as one group in the
// place of its buttons.
class WindowInterface : public QAccessibleWidget {
public:
    explicit WindowInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QObject*> all = children();
        if (index < 0 || index >= static_cast<int>(all.size())) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(all[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QObject*> all = children();
        for (std::size_t i = 0; child != nullptr && i < all.size(); ++i) {
            if (all[i] == child->object()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // The topmost child at the point: later children stand above earlier ones (the frame round
    // the note buttons is behind them).
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface* c = child(i);
            if (c != nullptr && c->rect().contains(x, y)) {
                return c;
            }
        }
        return nullptr;
    }

private:
    std::vector<QObject*> children() const {
        std::vector<QObject*> all;
        std::vector<NoteColumn*> columnsAdded;
        for (QObject* o : widget()->children()) {
            if (qobject_cast<Announcer*>(o) != nullptr) {
                all.push_back(o);
                continue;
            }
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || w->isWindow()) {
                continue;
            }
            if (NoteColumn* column = ColumnOf(w)) {
                if (std::find(columnsAdded.begin(), columnsAdded.end(), column) ==
                    columnsAdded.end()) {
                    columnsAdded.push_back(column);
                    all.push_back(column);
                }
                continue;
            }
            all.push_back(w);
        }
        return all;
    }
};

QAccessibleInterface* MakeInterface(const QString& key, QObject* object) {
    if (key == QLatin1String("hamonera::NoteColumn")) {
        return new ColumnInterface(static_cast<NoteColumn*>(object));
    }
    if (key == QLatin1String("hamonera::Announcer")) {
        return new AnnouncerInterface(static_cast<Announcer*>(object));
    }
    if (key == QLatin1String("hamonera::MelodyWindow")) {
        return new WindowInterface(static_cast<QWidget*>(object));
    }
    if (key == QLatin1String("hamonera::GraphicalButton")) {
        return new ButtonInterface(static_cast<QWidget*>(object));
    }
    if (key == QLatin1String("hamonera::PictureBox")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    }
    return nullptr;
}

}  // namespace

QString ToneWords(std::int16_t degree) {
    return SyllableOfDegree(degree) + u' ' + PitchOfDegree(degree);
}

QString CellPlace(int cell) {
    if (cell == kCellCount - 1) {
        return QStringLiteral("%1小節目").arg(cell / 2 + 1);
    }
    return QStringLiteral("%1小節目 %2")
        .arg(cell / 2 + 1)
        .arg(cell % 2 == 0 ? QStringLiteral("前半") : QStringLiteral("後半"));
}

QString RhythmWords(std::int16_t code) {
    // Runs of equal notes are counted: 200, 200, 200, 200 is "八分音符 4つ".
    QStringList runs;
    const std::span<const std::int16_t> notes = RhythmDurations(code);
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t n = 1;
        while (i + n < notes.size() && notes[i + n] == notes[i]) {
            ++n;
        }
        runs << (n == 1 ? NoteWords(notes[i])
                        : QStringLiteral("%1 %2つ").arg(NoteWords(notes[i])).arg(n));
        i += n;
    }
    return runs.join(QStringLiteral("と"));
}

QString MelodyText(const MelodyModel& model) {
    QString text;
    for (int cell = 0; cell < kCellCount; ++cell) {
        const QString rhythm = cell < kHalfBarCellCount ? RhythmWords(model.cellRhythm[cell])
                                                        : NoteWords(kFinalNoteMs);
        text += QStringLiteral("%1: %2、%3。")
                    .arg(CellPlace(cell), ToneWords(model.cellDegree[cell]), rhythm);
    }
    return text;
}

QString LegendText() {
    QStringList patterns;
    for (std::int16_t code = HalfNote; code <= DottedQuarterEighth; ++code) {
        patterns << RhythmWords(code);
    }
    return QStringLiteral("リズムボタンを押すたびに、%1の順に変わり、また%2に戻ります。")
        .arg(patterns.join(QStringLiteral("、")), patterns.front());
}

void InstallAccessibleInterfaces() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(MakeInterface);
        installed = true;
    }
}

void InstallAccessibility(MelodyWindow& form) {
    InstallAccessibleInterfaces();
    for (int cell = 0; cell < kCellCount; ++cell) {
        NoteColumn::Buttons buttons{};
        for (int row = 0; row < kRowsPerCell; ++row) {
            buttons[row] = form.noteButtons[kRowsPerCell * cell + row];
        }
        auto* column = new NoteColumn(cell, buttons, *form.announcer, &form);
        column->setObjectName(QStringLiteral("NoteColumn%1").arg(cell));
        for (GraphicalButton* b : buttons) {
            b->setProperty(kColumnProperty, QVariant::fromValue<QObject*>(column));
        }
    }
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        form.rhythmButtons[i]->setAccessibleName(QStringLiteral("リズム ") + CellPlace(i));
    }
    form.score->setAccessibleName(QStringLiteral("楽譜"));
    form.legend->setAccessibleName(QStringLiteral("リズムの変化"));
    form.legend->setAccessibleDescription(LegendText());
}

void ShowNoteChosen(GraphicalButton& button, bool chosen) {
    if (NoteChosen(button) == chosen) {
        return;
    }
    button.setProperty(kChosenProperty, chosen);
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(&button, changed);
    QAccessible::updateAccessibility(&event);
    if (NoteColumn* column = ColumnOf(&button)) {
        column->updateTabStop();
    }
}

bool NoteChosen(const GraphicalButton& button) {
    return button.property(kChosenProperty).toBool();
}

void ShowMelody(MelodyWindow& form) {
    SetDescription(form.score, MelodyText(form.model));
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        SetDescription(form.rhythmButtons[i], RhythmWords(form.model.cellRhythm[i]));
    }
    for (NoteColumn* column : form.findChildren<NoteColumn*>(Qt::FindDirectChildrenOnly)) {
        column->setTone(ToneWords(form.model.cellDegree[column->cell()]));
    }
}

PlayingShown::PlayingShown(MelodyWindow& form) : form_(form) {
    GraphicalButton* play = form_.playButton;
    const int depth = play->property(kPlayingProperty).toInt() + 1;
    play->setProperty(kPlayingProperty, depth);
    if (depth == 1) {
        form_.announcer->say(QStringLiteral("再生を始めます"));
        SetDescription(play, QStringLiteral("再生中"));
        QAccessible::State changed;
        changed.busy = true;
        QAccessibleStateChangeEvent event(play, changed);
        QAccessible::updateAccessibility(&event);
    }
}

PlayingShown::~PlayingShown() {
    GraphicalButton* play = form_.playButton;
    const int depth = play->property(kPlayingProperty).toInt() - 1;
    play->setProperty(kPlayingProperty, depth);
    if (depth == 0) {
        form_.announcer->say(QStringLiteral("再生が終わりました"));
        SetDescription(play, QString());
        QAccessible::State changed;
        changed.busy = true;
        QAccessibleStateChangeEvent event(play, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace hamonera
