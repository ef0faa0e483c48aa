// The centres of the note buttons, from the window's own layout.
#include "support/ControlPoints.h"

#include "window/WindowLayout.h"

namespace hamonera::test {

Point NoteButton(int k) {
    const layout::Rect at = layout::NoteButtonPlace(k);
    return {at.x + at.w / 2, at.y + at.h / 2};
}

}  // namespace hamonera::test
