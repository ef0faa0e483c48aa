#pragma once

#include <QObject>
#include <QString>
#include <array>

#include "model/MelodyModel.h"

namespace hamonera {

class Announcer;
class GraphicalButton;

// The four note buttons of one cell's column, kept together as one radio group, as the keyboard
// and a screen reader expect of one: the column is a single Tab stop, entered at its chosen
// button or else its top one; Up and Down (Left and Right too) move within it, round from the
// last to the first, and pick the tone they land on as a click does; Return or Enter on a button
// says the tone it picks, which a screen reader does not say itself.
class NoteColumn : public QObject {
    Q_OBJECT
public:
    using Buttons = std::array<GraphicalButton*, kRowsPerCell>;

    // `buttons` from the highest tone down.
    NoteColumn(int cell, const Buttons& buttons, Announcer& announcer, QObject* parent);

    // The column that note button `button` stands in, or null.
    static NoteColumn* of(const QObject* button);

    int cell() const { return cell_; }
    const Buttons& buttons() const { return buttons_; }
    // The row of `button` in this column, or -1.
    int rowOf(const QObject* button) const;

    // The column's name for a screen reader: its place in the melody and the tone its cell holds
    // now, also before any of its buttons is chosen ("1小節目 前半、今の音: ソ G4"). A screen
    // reader says it as the focus comes into the column.
    QString name() const;
    // The tone the cell holds, in words; a change is announced as a change of the name.
    void setTone(const QString& words);

    // Makes the chosen button the column's Tab stop, or the top one while none is chosen. Run
    // after each change of which button is chosen.
    void updateTabStop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int cell_;
    Buttons buttons_;
    Announcer& announcer_;
    QString tone_;
};

// Whether note button `button` is the tone chosen for its cell: checked from the moment it is
// picked (its selected face shows once its note has sounded). A change is announced as a change
// of its checked state, and makes the chosen button its column's Tab stop.
void ShowNoteChosen(GraphicalButton& button, bool chosen);
bool NoteChosen(const GraphicalButton& button);

}  // namespace hamonera
