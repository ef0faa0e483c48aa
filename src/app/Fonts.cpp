#include "app/Fonts.h"

#include <QFont>
#include <QStringList>

namespace hamonera {

void InstallFontSubstitutes() {
    const QString fallback = QStringLiteral("Noto Sans CJK JP");
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), fallback});
    QFont::insertSubstitutions(
        QStringLiteral("ＭＳ Ｐ明朝"),
        {QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP"), fallback});
}

}  // namespace hamonera
