// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowFilter.h"

#include "RowStore.h"

#include "StoreError.h"

#include <QCoreApplication>

namespace {
QString tr(const char *text) {
    return QCoreApplication::translate("RowFilter", text);
}

// A left-to-right reader of a filter text. Each step looks at the next
// characters only, so any length and any code units (a lone surrogate
// included) take time in proportion to the text and raise nothing.
class Scanner {
public:
    explicit Scanner(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    qsizetype skipSpaces() {
        const qsizetype from = m_pos;
        while (!atEnd() && m_text[m_pos].isSpace())
            ++m_pos;
        return m_pos - from;
    }
    // [A-Za-z_][A-Za-z0-9_]*
    bool identifier(QString *out) {
        auto isStart = [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        };
        if (atEnd() || !isStart(m_text[m_pos]))
            return false;
        const qsizetype from = m_pos++;
        while (!atEnd() &&
               (isStart(m_text[m_pos]) || (m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9')))
            ++m_pos;
        *out = m_text.mid(from, m_pos - from).toString();
        return true;
    }
    bool keyword(QLatin1StringView word) {
        if (m_text.size() - m_pos < word.size() ||
            m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        m_pos += word.size();
        return true;
    }
    bool character(char16_t c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    // '...' with '' standing for one quote inside; the text between the quotes.
    bool quoted(QString *out) {
        if (!character(u'\''))
            return false;
        QString inner;
        qsizetype from = m_pos;
        while (!atEnd()) {
            if (m_text[m_pos] != u'\'') {
                ++m_pos;
                continue;
            }
            inner += m_text.mid(from, m_pos - from);
            if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                inner += u'\'';
                m_pos += 2;
                from = m_pos;
                continue;
            }
            ++m_pos; // the closing quote
            *out = inner;
            return true;
        }
        return false; // never closed
    }
    // A run of characters that are neither blanks nor quotes.
    bool bare(QString *out) {
        const qsizetype from = m_pos;
        while (!atEnd() && !m_text[m_pos].isSpace() && m_text[m_pos] != u'\'')
            ++m_pos;
        if (m_pos == from)
            return false;
        *out = m_text.mid(from, m_pos - from).toString();
        return true;
    }
    bool quotedAt() const { return !atEnd() && m_text[m_pos] == u'\''; }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};
} // namespace

RowFilter RowFilter::parse(const QString &text) {
    RowFilter f;
    f.m_text = text;
    if (text.trimmed().isEmpty())
        return f;

    QString column, literal;
    {
        // <column> like '<pattern>'
        Scanner s(text);
        s.skipSpaces();
        if (s.identifier(&column) && s.skipSpaces() > 0 && s.keyword(QLatin1StringView("like")) &&
            s.skipSpaces() > 0 && s.quoted(&literal)) {
            s.skipSpaces();
            if (s.atEnd()) {
                f.m_kind = Kind::Like;
                f.m_column = column;
                f.m_pattern = TitlePattern(literal);
                return f;
            }
        }
    }
    {
        // <column>=<value>, the value quoted or a bare word
        Scanner s(text);
        s.skipSpaces();
        if (s.identifier(&column)) {
            s.skipSpaces();
            if (s.character(u'=')) {
                s.skipSpaces();
                const bool ok = s.quotedAt() ? s.quoted(&literal) : s.bare(&literal);
                s.skipSpaces();
                if (ok && s.atEnd()) {
                    f.m_kind = Kind::Equals;
                    f.m_column = column;
                    f.m_value = literal;
                    bool isNumber = false;
                    f.m_integer = f.m_value.toLongLong(&isNumber);
                    // Only the plain decimal text of a number matches that number's text.
                    f.m_valueIsInteger = isNumber && QString::number(f.m_integer) == f.m_value;
                    return f;
                }
            }
        }
    }
    // The text in the message is cut short: a long one would fill the screen.
    QString shown = text.left(200);
    if (shown.size() < text.size())
        shown += QStringLiteral("…");
    throw StoreError(tr("无法识别的过滤条件：%1").arg(shown));
}

bool RowFilter::accepts(const QVariant &value) const {
    switch (m_kind) {
    case Kind::None:
        return true;
    case Kind::Equals:
        if (value.isNull())
            return false;
        // Whole numbers compare without turning each row's value into text.
        if (m_valueIsInteger &&
            (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int))
            return value.toLongLong() == m_integer;
        return value.toString().compare(m_value, Qt::CaseInsensitive) == 0;
    case Kind::Like:
        if (value.isNull())
            return false;
        if (value.typeId() == QMetaType::QString)
            return m_pattern.matches(*static_cast<const QString *>(value.constData()));
        return m_pattern.matches(value.toString());
    }
    return false;
}

bool RowFilter::accepts(const NoteCell &value) const {
    switch (value.kind()) {
    case NoteCell::Kind::Null:
        return m_kind == Kind::None;
    case NoteCell::Kind::Integer:
        if (m_kind == Kind::Equals && m_valueIsInteger)
            return value.integer() == m_integer;
        break;
    case NoteCell::Kind::Text:
        if (m_kind == Kind::Equals)
            return value.text().compare(m_value, Qt::CaseInsensitive) == 0;
        if (m_kind == Kind::Like)
            return m_pattern.matches(value.text());
        break;
    default:
        break;
    }
    return accepts(value.toVariant());
}

QString RowFilter::quote(const QString &text) {
    QString q = text;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}
