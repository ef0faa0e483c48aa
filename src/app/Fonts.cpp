#include "app/Fonts.h"

#include <QFont>
#include <QStringList>

#include "window/WindowLayout.h"

namespace hamonera {

void InstallFontSubstitutes() {
    const QString fallback = QStringLiteral("Noto Sans CJK JP");
    QFont::insertSubstitutions(QString::fromUtf8(layout::kGothic),
                               {QStringLiteral("IPAPGothic"), fallback});
    // Qt tries substitutes in list order, so the serif face must precede the sans fallback.
    QFont::insertSubstitutions(
        QString::fromUtf8(layout::kMincho),
        {QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP"), fallback});
}

}  // namespace hamonera
