#pragma once

#include <QRect>

class QPainter;
class QWidget;

namespace hamonera {

// Whether the focused control shows its focus mark. The mark shows once the keyboard has been
// used and hides again at the next mouse press, so a pupil who only uses the mouse sees the
// window as designed, and one who uses the keyboard always sees where the focus is.
bool FocusMarkShown();

// Starts following the kind of input the pupil last used (once per application; later calls do
// nothing).
void FollowInputKind();

// Draws the focus mark along the inside of `outline`: a black ring two pixels wide with a white
// ring two pixels wide inside it, so that one of the two stands out by at least 3:1 against any
// face it is drawn on, light or dark.
void PaintFocusMark(QPainter& painter, const QRect& outline);

// Whether `widget` has the focus and shows it.
bool ShowsFocusMark(const QWidget& widget);

}  // namespace hamonera
