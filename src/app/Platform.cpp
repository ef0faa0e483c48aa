#include "app/Platform.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace hamonera {

void QtStartupAlerts::beep() {
    QApplication::beep();
}

void QtStartupAlerts::showMessage(const QString& text) {
    // The box has no title of its own: it shows the program's name.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ハモネラ"), text, QMessageBox::Ok);
    box.exec();
}

void ProcessEnder::endProgram() {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace hamonera
