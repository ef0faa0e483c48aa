/*
 * Describes the window to assistive tools through Qt interfaces, and keeps names, descriptions and
 * events in step with the melody and playback. Qt hands MakeInterface a class name, and the
 * interface it gets back answers each question from the live object. The tree described differs
 * from the widget tree: a NoteColumn stands between the window and its note buttons, so the
 * parent, child and index answers of three classes must agree. The factory goes in first, the
 * columns are made once the controls exist, and ShowMelody then follows the model.
 */
#include "window/Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QStringList>
#include <vector>

#include "window/Announcer.h"
#include "window/GraphicalButton.h"
#include "window/NoteColumn.h"
#include "window/PictureBox.h"
#include "window/SpokenWords.h"
#include "window/WindowControls.h"
#include "window/WindowLayout.h"

namespace hamonera {

namespace {

// A dynamic property the interfaces read: the play button is playing.
constexpr const char* kPlayingProperty = "hamoneraPlaying";

// Qt announces the change of a description or a name itself; an unchanged one is left alone.
void SetDescription(QWidget* widget, const QString& text) {
    if (widget->accessibleDescription() != text) {
        widget->setAccessibleDescription(text);
    }
}
void SetName(QWidget* widget, const QString& text) {
    if (widget->accessibleName() != text) {
        widget->setAccessibleName(text);
    }
}

// A press from an assistive tool clicks the button once the tool's call has returned: a click can
// wait inside a sounding note.
void PressLater(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // The queued call runs from the event loop, and Qt drops it if the button is destroyed
        // before then.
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
        return NoteColumn::of(widget()) != nullptr ? QAccessible::RadioButton : QAccessible::Button;
    }
    // The widget's own parent would skip the column. Naming the column here matches
    // ColumnInterface::child and WindowInterface::children, so a tool walking up the tree meets
    // the same objects as one walking down.
    QAccessibleInterface* parent() const override {
        if (NoteColumn* column = NoteColumn::of(widget())) {
            return QAccessible::queryAccessibleInterface(column);
        }
        return QAccessibleWidget::parent();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The property holds the depth that PlayingShown counts, so 1 or 2 reads as true and 0 as
        // false. A button that never had the property reads as false too.
        s.busy = widget()->property(kPlayingProperty).toBool();
        if (NoteColumn::of(widget()) != nullptr) {
            s.checkable = true;
            // The cast holds because a column's buttons are GraphicalButtons.
            s.checked = NoteChosen(*static_cast<const GraphicalButton*>(widget()));
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // A name set on the widget wins; the button's own text fills in only when there is none.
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
            // Compares the objects behind the interfaces, not the interface pointers. A null child
            // never enters the loop and gives -1.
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
    // The union of the buttons' rectangles, which also covers any gap between them: a point in
    // such a gap lies inside the column, yet childAt gives null for it. Starting from a null
    // rectangle adds nothing to the union.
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
    // An empty rectangle contains no point, so WindowInterface::childAt passes over the announcer.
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
    // Built afresh at each question, so childCount, child and indexOfChild share one order as long
    // as the window's children stay the same; an index kept across a change may name another
    // child. For example, a frame, the four buttons of one column and a score, in that order, give
    // three entries: frame, column, score.
    std::vector<QObject*> children() const {
        std::vector<QObject*> all;
        std::vector<NoteColumn*> columnsAdded;
        for (QObject* o : widget()->children()) {
            // The announcer is a plain QObject, which the widget test below would drop. It must be
            // listed, since AnnouncerInterface names its object's parent as its own parent.
            if (qobject_cast<Announcer*>(o) != nullptr) {
                all.push_back(o);
                continue;
            }
            auto* w = qobject_cast<QWidget*>(o);
            // Leaves out helper objects that are not widgets, and top-level windows that merely
            // have this one as their parent. Hidden widgets stay in the list.
            if (w == nullptr || w->isWindow()) {
                continue;
            }
            // The column takes the place of the first of its buttons met here, and the rest are
            // skipped. Listing the buttons as well would put them in the tree twice, under the
            // window and under the column.
            if (NoteColumn* column = NoteColumn::of(w)) {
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

// Qt tries the object's class name, then those of its base classes, until a factory answers. The
// keys must therefore equal the full class names with their namespace: after a rename without a
// new key here, the class quietly falls back to what Qt gives its base. Null means the name is not
// one of ours.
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

void InstallAccessibleInterfaces() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(MakeInterface);
        installed = true;
    }
}

void InstallAccessibility(const WindowControls& controls) {
    // Does nothing if the factory is already in. Installing it only now would not replace
    // interfaces Qt has already made for the controls.
    InstallAccessibleInterfaces();
    for (int cell = 0; cell < kCellCount; ++cell) {
        NoteColumn::Buttons buttons{};
        for (int row = 0; row < kRowsPerCell; ++row) {
            buttons[row] = controls.noteButton(cell, row);
        }
        // The window is the column's parent: it deletes the column, and ShowMelody finds the
        // column among its direct children.
        auto* column = new NoteColumn(cell, buttons, *controls.announcer, controls.window);
        column->setObjectName(QStringLiteral("NoteColumn%1").arg(cell));
    }
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        SetName(controls.rhythmButtons[i], RhythmButtonWords(i, controls.model->cellRhythm[i]));
    }
    // Only the score's fixed name is set here; its description, the melody as text, comes from
    // ShowMelody.
    controls.score->setAccessibleName(QStringLiteral("楽譜"));
    controls.legend->setAccessibleName(QString::fromUtf8(layout::kRhythmCaptionText));
    controls.legend->setAccessibleDescription(LegendText());
}

// Can be run after a change of any size, since equal texts are dropped on the way. If only
// cellRhythm[2] changed, button 2 is renamed and the other rhythm buttons get the words they
// already have, so they stay silent.
void ShowMelody(const WindowControls& controls) {
    const MelodyModel& model = *controls.model;
    SetDescription(controls.score, MelodyText(model));
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        SetName(controls.rhythmButtons[i], RhythmButtonWords(i, model.cellRhythm[i]));
    }
    // Each column carries its own cell number, so the order in which the search finds them does
    // not matter.
    for (NoteColumn* column :
         controls.window->findChildren<NoteColumn*>(Qt::FindDirectChildrenOnly)) {
        column->setTone(ToneWords(model.cellDegree[column->cell()]));
    }
}

// Playbacks may nest, so the depth is kept on the button, where all instances share it; an unset
// property counts as 0. The first instance takes it from 0 to 1 and announces the start, a second
// takes it to 2 in silence. The controls are held by reference and must outlive this object.
PlayingShown::PlayingShown(const WindowControls& controls) : controls_(controls) {
    GraphicalButton* play = controls_.playButton;
    const int depth = play->property(kPlayingProperty).toInt() + 1;
    play->setProperty(kPlayingProperty, depth);
    if (depth == 1) {
        controls_.announcer->say(QStringLiteral("再生を始めます"));
        SetDescription(play, QStringLiteral("再生中"));
        QAccessible::State changed;
        // The event's state marks which flags changed, not their new values. A listener then asks
        // ButtonInterface::state, so the property has to be set before the event is sent.
        changed.busy = true;
        QAccessibleStateChangeEvent event(play, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// Takes back one level. With two instances alive, the first to go leaves 1 and says nothing; the
// last leaves 0 and announces the end.
PlayingShown::~PlayingShown() {
    GraphicalButton* play = controls_.playButton;
    const int depth = play->property(kPlayingProperty).toInt() - 1;
    play->setProperty(kPlayingProperty, depth);
    if (depth == 0) {
        controls_.announcer->say(QStringLiteral("再生が終わりました"));
        SetDescription(play, QString());
        QAccessible::State changed;
        // Set to true although playing has ended, because it marks busy as the flag that changed;
        // ButtonInterface now reads depth 0 and answers not busy.
        changed.busy = true;
        QAccessibleStateChangeEvent event(play, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace hamonera
