// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QStringView>

// The letter-case folding that every search of the notebook shares: titles
// and contents fold alike, one Unicode code point at a time.
namespace CaseFold {

// Text is mostly ASCII, whose only folding is A-Z to a-z; the table lookup
// behind QChar::toCaseFolded is a call per character.
inline char32_t fold(char32_t c) {
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    return QChar::toCaseFolded(c);
}

// The code point at UTF-16 offset i and the offset after it. A lone
// surrogate stands for itself.
inline char32_t codePointAt(QStringView s, qsizetype i, qsizetype *next) {
    const char16_t hi = s[i].unicode();
    if (QChar::isHighSurrogate(hi) && i + 1 < s.size() &&
        QChar::isLowSurrogate(s[i + 1].unicode())) {
        *next = i + 2;
        return QChar::surrogateToUcs4(hi, s[i + 1].unicode());
    }
    *next = i + 1;
    return hi;
}

} // namespace CaseFold
