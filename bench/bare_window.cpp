// The smallest Qt Widgets program with a window of the main window's size and place: what a
// start of the program is measured against.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setGeometry(8, 31, 1351, 694);
    window.show();
    return QApplication::exec();
}
