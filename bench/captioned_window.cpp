// The bare window with one line of Japanese text in the program's caption font: what any start
// that shows text pays over a window with none (Qt's font database, the font and its
// fallbacks, the shaping of the line), for reading the program's start against.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("captioned window"));
    window.setGeometry(8, 31, 1351, 694);
    QLabel caption(QStringLiteral("和音にふくまれる音を使って"), &window);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(12);
    caption.setFont(font);
    caption.move(16, 16);
    caption.adjustSize();
    window.show();
    return QApplication::exec();
}
