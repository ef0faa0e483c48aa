#include "window/Announcer.h"

#include <QAccessible>

namespace hamonera {

void Announcer::say(const QString& words) {
    if (words != words_) {
        words_ = words;
        // A screen reader that keeps a copy of the tree reads the new words, not the last ones.
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    // Hidden and shown again: a screen reader speaks a notification each time it appears, also
    // when the same words come twice.
    QAccessibleEvent hidden(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace hamonera
