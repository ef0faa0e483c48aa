#include "app/Platform.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace hamonera {

void QtStartupAlerts::Beep() {
    QApplication::beep();
}

void QtStartupAlerts::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.exec();
}

void ProcessEnder::EndProgram() {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace hamonera
