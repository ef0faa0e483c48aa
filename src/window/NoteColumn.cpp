#include "window/NoteColumn.h"

#include <QAccessible>
#include <QKeyEvent>

#include "window/Announcer.h"
#include "window/GraphicalButton.h"
#include "window/SpokenWords.h"

namespace hamonera {

namespace {

// Dynamic properties of a note button.
constexpr const char* kColumnProperty = "hamoneraNoteColumn";  // its NoteColumn
constexpr const char* kChosenProperty = "hamoneraChosen";      // it shows its selected face

}  // namespace

NoteColumn::NoteColumn(int cell, const Buttons& buttons, Announcer& announcer, QObject* parent)
    : QObject(parent), cell_(cell), buttons_(buttons), announcer_(announcer) {
    for (GraphicalButton* b : buttons_) {
        b->installEventFilter(this);
    }
    updateTabStop();
    for (GraphicalButton* b : buttons_) {
        b->setProperty(kColumnProperty, QVariant::fromValue<QObject*>(this));
    }
}

NoteColumn* NoteColumn::of(const QObject* button) {
    return qobject_cast<NoteColumn*>(button->property(kColumnProperty).value<QObject*>());
}

int NoteColumn::rowOf(const QObject* button) const {
    for (int row = 0; row < kRowsPerCell; ++row) {
        if (buttons_[row] == button) {
            return row;
        }
    }
    return -1;
}

QString NoteColumn::name() const {
    return QStringLiteral("%1、今の音: %2").arg(CellPlace(cell_), tone_);
}

void NoteColumn::setTone(const QString& words) {
    if (tone_ == words) {
        return;
    }
    tone_ = words;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void NoteColumn::updateTabStop() {
    int stop = 0;
    for (int row = 0; row < kRowsPerCell; ++row) {
        if (NoteChosen(*buttons_[row])) {
            stop = row;
            break;
        }
    }
    // The other buttons still take the focus from a click or an arrow key.
    for (int row = 0; row < kRowsPerCell; ++row) {
        buttons_[row]->setFocusPolicy(row == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool NoteColumn::eventFilter(QObject* watched, QEvent* event) {
    const int row = rowOf(watched);
    if (row < 0 || event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        return false;
    }
    int step = 0;
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = kRowsPerCell - 1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The button clicks when the key is let go; the tone is said now, as it sounds.
            if (!key->isAutoRepeat()) {
                announcer_.say(buttons_[row]->accessibleName());
            }
            return false;
        default:
            return false;
    }
    if (key->modifiers() & Qt::ShiftModifier) {
        return false;
    }
    // The focus moves before the click, so that a screen reader, reading the button it lands
    // on, finds it already chosen.
    GraphicalButton* next = buttons_[(row + step) % kRowsPerCell];
    next->setFocus(Qt::OtherFocusReason);
    next->click();
    return true;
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
    if (NoteColumn* column = NoteColumn::of(&button)) {
        column->updateTabStop();
    }
}

bool NoteChosen(const GraphicalButton& button) {
    return button.property(kChosenProperty).toBool();
}

}  // namespace hamonera
