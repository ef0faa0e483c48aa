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
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.exec();
}

void ProcessEnder::endProgram() {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace hamonera
