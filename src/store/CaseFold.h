// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QStringView>

#include <vector>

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

// Every code point that folds to `folded`, `folded` itself first when it
// folds to itself. The table behind it is made once, on first use.
std::vector<char32_t> spellings(char32_t folded);

// The first byte of the code point's UTF-8 form.
inline unsigned char utf8Lead(char32_t c) {
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c < 0x800)
        return static_cast<unsigned char>(0xC0 | (c >> 6));
    if (c < 0x10000)
        return static_cast<unsigned char>(0xE0 | (c >> 12));
    return static_cast<unsigned char>(0xF0 | (c >> 18));
}

// Decodes one code point of well-formed UTF-8 at `p` (before `end`) and
// moves `p` past it; returns false, leaving `p`, where the bytes are not
// well-formed (overlong forms and surrogates included).
inline bool decodeUtf8(const unsigned char *&p, const unsigned char *end, char32_t *out) {
    const unsigned char b = *p;
    if (b < 0x80) {
        *out = b;
        ++p;
        return true;
    }
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1))
            return false;
        *out = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
        return true;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2))
            return false;
        *out = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        p += 3;
        return true;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2) || !cont(3))
            return false;
        *out = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
               (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        p += 4;
        return true;
    }
    return false;
}

} // namespace CaseFold
