#pragma once

#include <QObject>
#include <QString>

namespace hamonera {

// Words a screen reader is to say at once, wherever the focus is: what an action did when the
// control's own state does not say it (the rhythm a click gave, the melody starting and ending,
// the reset). Each is shown to the accessibility tree as a notification appearing, which screen
// readers speak as it appears.
class Announcer : public QObject {
    Q_OBJECT
public:
    explicit Announcer(QObject* parent) : QObject(parent) {}

    void say(const QString& words);
    // The words last said; the notification's name.
    const QString& words() const { return words_; }

private:
    QString words_;
};

}  // namespace hamonera
