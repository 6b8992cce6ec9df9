// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <vector>

// A keyword looked for inside texts: a plain substring (no character has a
// special meaning, "%" and "_" included) compared without regard to letter
// case for every Unicode letter, with the same folding as the title filter.
class SearchKeyword {
public:
    // Where one occurrence lies, in UTF-16 units of the searched text.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    SearchKeyword() = default;
    explicit SearchKeyword(const QString &keyword);

    QString text() const { return m_text; }
    bool isEmpty() const { return m_codes.empty(); }
    // Case-folded code points of the keyword.
    const std::vector<char32_t> &codes() const { return m_codes; }

    bool foundIn(QStringView text) const;
    // The same test on the UTF-8 form of a text, as the file stores it,
    // without turning it into UTF-16 first.
    bool foundInUtf8(QByteArrayView text) const;
    // Every occurrence, left to right, none overlapping the one before.
    std::vector<Span> find(QStringView text) const;

    // The keyword of the search box: its text without the characters at or
    // below U+0020 at either end, as the title filter takes it.
    static QString trimmed(const QString &boxText);

private:
    // Length in UTF-16 units of an occurrence beginning at `at`, or -1.
    qsizetype matchAt(QStringView text, qsizetype at) const;
    // The first offset at or after `from` where the first code point may
    // begin an occurrence, or the end of the text.
    qsizetype nextStart(QStringView text, qsizetype from) const;

    bool matchesUtf8At(const unsigned char *p, const unsigned char *end) const;
    // Whether an occurrence has its anchor at `anchor`.
    bool matchesUtf8Around(const unsigned char *anchor, const unsigned char *begin,
                           const unsigned char *end) const;

    QString m_text;
    std::vector<char32_t> m_codes;
    // The code point of the keyword that a UTF-8 search looks for first:
    // the one likely to be rarest in code, so that few places need a closer
    // look; and the first bytes of its spellings' UTF-8 forms.
    std::size_t m_anchor = 0;
    std::vector<unsigned char> m_leads;
    // The keyword holds a code point that only a converted text can tell
    // apart (U+FFFD or a lone surrogate).
    bool m_convertFirst = false;
};
