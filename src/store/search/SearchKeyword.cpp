// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchKeyword.h"

#include "store/CaseFold.h"

#include <algorithm>
#include <array>
#include <cstring>

using CaseFold::codePointAt;
using CaseFold::fold;

namespace {

// First bytes looked for with memchr, each in a pass of its own.
constexpr std::size_t MaxLeadStreams = 4;

// How rare a folded code point is in code and notes, higher for rarer: the
// letters by their usual frequency, blanks and the commonest punctuation
// least rare of all. Text beyond ASCII falls in between.
int rarity(char32_t c) {
    static constexpr char Letters[] = "etaoinsrhldcumfpgwybvkxjqz";
    if (c >= 0x80)
        return 14;
    for (int i = 0; Letters[i]; ++i)
        if (char32_t(Letters[i]) == c)
            return i;
    static constexpr char Common[] = " \t\r\n;:()=.,'";
    for (int i = 0; Common[i]; ++i)
        if (char32_t(Common[i]) == c)
            return -1;
    return 8;
}

} // namespace

SearchKeyword::SearchKeyword(const QString &keyword) : m_text(keyword) {
    for (qsizetype i = 0; i < keyword.size();)
        m_codes.push_back(fold(codePointAt(keyword, i, &i)));
    for (char32_t c : m_codes)
        m_convertFirst = m_convertFirst || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF);
    if (m_codes.empty() || m_convertFirst)
        return;
    int best = -1;
    for (std::size_t i = 0; i < m_codes.size(); ++i) {
        std::vector<unsigned char> leads;
        for (char32_t c : CaseFold::spellings(m_codes[i])) {
            const unsigned char lead = CaseFold::utf8Lead(c);
            if (std::find(leads.begin(), leads.end(), lead) == leads.end())
                leads.push_back(lead);
        }
        // Each first byte is one more pass over the text; more than four
        // take the slow way.
        const int score =
            rarity(m_codes[i]) - 4 * int(leads.size()) - (leads.size() > MaxLeadStreams ? 1000 : 0);
        if (score > best || best == -1) {
            best = score;
            m_anchor = i;
            m_leads = std::move(leads);
        }
    }
}

QString SearchKeyword::trimmed(const QString &boxText) {
    qsizetype b = 0, e = boxText.size();
    while (b < e && boxText[b].unicode() <= 0x20)
        ++b;
    while (e > b && boxText[e - 1].unicode() <= 0x20)
        --e;
    return boxText.mid(b, e - b);
}

qsizetype SearchKeyword::nextStart(QStringView text, qsizetype from) const {
    const qsizetype n = text.size();
    const char32_t first = m_codes.front();
    if (first < 0x80) {
        // Code is mostly ASCII: compare units directly, and leave anything
        // beyond ASCII (which may fold to an ASCII letter, as the Kelvin sign
        // does) to the full test.
        const char16_t lower = char16_t(first);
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

bool SearchKeyword::matchesUtf8Around(const unsigned char *anchor, const unsigned char *begin,
                                      const unsigned char *end) const {
    // An occurrence is well-formed, so stepping back over the code points
    // before the anchor lands on its first byte.
    const unsigned char *p = anchor;
    for (std::size_t i = 0; i < m_anchor; ++i) {
        if (p == begin)
            return false;
        --p;
        while (p > begin && (*p & 0xC0) == 0x80)
            --p;
    }
    return matchesUtf8At(p, end);
}

bool SearchKeyword::matchesUtf8At(const unsigned char *p, const unsigned char *end) const {
    for (char32_t want : m_codes) {
        char32_t c;
        if (p >= end || !CaseFold::decodeUtf8(p, end, &c) || fold(c) != want)
            return false;
    }
    return true;
}

bool SearchKeyword::foundInUtf8(QByteArrayView text) const {
    if (m_codes.empty())
        return true;
    if (m_convertFirst)
        return foundIn(QString::fromUtf8(text));
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = begin + text.size();
    // Only the places where the anchor's spellings begin need a closer
    // look. memchr finds each of their first bytes far faster than a loop
    // over every byte; the next place of each is kept, and the nearest tried.
    if (m_leads.size() <= MaxLeadStreams) {
        std::array<const unsigned char *, MaxLeadStreams> next{};
        const std::size_t streams = m_leads.size();
        auto seek = [&](std::size_t i, const unsigned char *from) {
            const void *hit =
                from < end ? std::memchr(from, m_leads[i], std::size_t(end - from)) : nullptr;
            next[i] = hit ? static_cast<const unsigned char *>(hit) : end;
        };
        for (std::size_t i = 0; i < streams; ++i)
            seek(i, begin);
        for (;;) {
            const unsigned char *at = end;
            for (std::size_t i = 0; i < streams; ++i)
                at = std::min(at, next[i]);
            if (at == end)
                return false;
            if (matchesUtf8Around(at, begin, end))
                return true;
            for (std::size_t i = 0; i < streams; ++i)
                if (next[i] == at)
                    seek(i, at + 1);
        }
    }
    std::array<bool, 256> isLead{};
    for (unsigned char b : m_leads)
        isLead[b] = true;
    for (const unsigned char *p = begin; p < end; ++p)
        if (isLead[*p] && matchesUtf8Around(p, begin, end))
            return true;
    return false;
}
