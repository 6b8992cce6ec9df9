// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchKeyword.h"

#include "CaseFold.h"

using CaseFold::codePointAt;
using CaseFold::fold;

// Keeps the keyword as case-folded code points. codePointAt moves `i` past a whole surrogate pair.
SearchKeyword::SearchKeyword(const QString &keyword) : m_text(keyword) {
    for (qsizetype i = 0; i < keyword.size();)
        m_codes.push_back(fold(codePointAt(keyword, i, &i)));
}

// Strips space and control characters (U+0020 and below) from both ends; an all-blank box gives an
// empty string.
QString SearchKeyword::trimmed(const QString &boxText) {
    qsizetype b = 0, e = boxText.size();
    while (b < e && boxText[b].unicode() <= 0x20)
        ++b;
    while (e > b && boxText[e - 1].unicode() <= 0x20)
        --e;
    return boxText.mid(b, e - b);
}

// Gives the first position at or after `from` where a match could begin, or the text's size if
// there is none. These are only candidates, which matchAt confirms.
qsizetype SearchKeyword::nextStart(QStringView text, qsizetype from) const {
    const qsizetype n = text.size();
    const char32_t first = m_codes.front();
    if (first < 0x80) {
        // Code is mostly ASCII: compare units directly, and leave anything
        // beyond ASCII (which may fold to an ASCII letter, as the Kelvin sign
        // does) to the full test.
        const char16_t lower = char16_t(first);
        // A folded first code point is lower case, so only a–z need their upper-case unit checked.
        const char16_t upper = (first >= U'a' && first <= U'z') ? char16_t(first - 32) : lower;
        const char16_t *d = reinterpret_cast<const char16_t *>(text.data());
        for (qsizetype i = from; i < n; ++i) {
            const char16_t u = d[i];
            if (u == lower || u == upper || u >= 0x80)
                return i;
        }
        return n;
    }
    qsizetype i = from;
    while (i < n) {
        qsizetype next;
        if (fold(codePointAt(text, i, &next)) == first)
            return i;
        i = next;
    }
    return n;
}

// Gives the length of the match in UTF-16 units of `text`, which can differ from the keyword's own
// length when folding joins different encodings, or -1 when there is no match.
qsizetype SearchKeyword::matchAt(QStringView text, qsizetype at) const {
    qsizetype t = at;
    const qsizetype n = text.size();
    for (char32_t want : m_codes) {
        if (t >= n)
            return -1;
        qsizetype next;
        if (fold(codePointAt(text, t, &next)) != want)
            return -1;
        t = next;
    }
    return t - at;
}

bool SearchKeyword::foundIn(QStringView text) const {
    if (m_codes.empty())
        return true;
    const qsizetype n = text.size();
    // An empty keyword is found in any text.
    for (qsizetype i = nextStart(text, 0); i < n; i = nextStart(text, i + 1)) {
        if (matchAt(text, i) > 0)
            return true;
        // Never start inside a surrogate pair.
        if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
    }
    return false;
}

// Spans do not overlap, because the scan resumes after each match: "aa" in "aaa" gives one span,
// at 0.
std::vector<SearchKeyword::Span> SearchKeyword::find(QStringView text) const {
    std::vector<Span> spans;
    if (m_codes.empty())
        return spans;
    const qsizetype n = text.size();
    qsizetype i = nextStart(text, 0);
    while (i < n) {
        const qsizetype length = matchAt(text, i);
        if (length > 0) {
            spans.push_back({i, length});
            i = nextStart(text, i + length);
            continue;
        }
        if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        i = nextStart(text, i + 1);
    }
    return spans;
}
