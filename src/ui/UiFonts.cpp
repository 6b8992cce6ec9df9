// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiFonts.h"

#include <QStringList>

namespace UiFonts {
namespace {
// Order matters: QFont tries these families in turn, so the face's own Chinese and English names
// come before the fallbacks from other systems.
QStringList yaHeiFaces() {
    return {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Droid Sans Fallback")};
}

QStringList tahomaFaces() {
    return {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("WenQuanYi Micro Hei")};
}
} // namespace

QFont yaHei(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(yaHeiFaces());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont tahoma(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(tahomaFaces());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void installSubstitutes() {
    // A function-local static is set up only once, so repeated calls do not add the substitutes
    // again.
    static const bool installed = [] {
        // mid(2) skips YaHei's own two names and mid(1) skips Tahoma, so each family is
        // substituted only by the faces after it.
        QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), yaHeiFaces().mid(2));
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), tahomaFaces().mid(1));
        return true;
    }();
    (void)installed;
}

} // namespace UiFonts
