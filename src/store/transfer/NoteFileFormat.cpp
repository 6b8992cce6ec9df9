// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteFileFormat.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {

const QString kHeading = QStringLiteral("## 示例");

// ------------------------------------------------------------ front matter

QString yamlQuoted(const QString &s) {
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Control characters and the line separators YAML would break on.
            if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0xfeff)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

// A scalar of the front matter: plain, single-quoted or double-quoted.
// Double-quoted escapes decode as YAML 1.2 has them. An escape that YAML
// refuses or that means no character a text can hold (a lone surrogate, a
// code past U+10FFFF, NUL) stays as written, and `kept` says so.
QString yamlUnquoted(QStringView v, bool *kept = nullptr) {
    v = v.trimmed();
    if (v.size() >= 2 && v.front() == u'\'' && v.back() == u'\'') {
        QString s = v.mid(1, v.size() - 2).toString();
        s.replace(QStringLiteral("''"), QStringLiteral("'"));
        return s;
    }
    if (v.size() < 2 || v.front() != u'"' || v.back() != u'"')
        return v.toString();
    v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    // The code of `digits` hex digits after position `at`, or -1.
    auto hexAt = [&](qsizetype at, int digits) -> qint64 {
        if (at + digits > v.size())
            return -1;
        qint64 code = 0;
        for (int k = 0; k < digits; ++k) {
            const char16_t u = v[at + k].unicode();
            const int d = u >= u'0' && u <= u'9'   ? u - u'0'
                          : u >= u'a' && u <= u'f' ? u - u'a' + 10
                          : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                                   : -1;
            if (d < 0)
                return -1;
            code = code * 16 + d;
        }
        return code;
    };
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c != u'\\' || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        const char16_t e = v[i + 1].unicode();
        auto keep = [&](qsizetype length) {
            out += v.mid(i, length);
            i += length - 1;
            if (kept)
                *kept = true;
        };
        auto code = [&](int digits) {
            const qint64 first = hexAt(i + 2, digits);
            qsizetype length = 2 + digits;
            char32_t ch = char32_t(first);
            if (first >= 0xd800 && first <= 0xdbff && digits == 4 && v.mid(i + 6, 2) == u"\\u") {
                // A pair as JSON writes a character beyond the first plane.
                const qint64 low = hexAt(i + 8, 4);
                if (low >= 0xdc00 && low <= 0xdfff) {
                    ch = char32_t(0x10000 + ((first - 0xd800) << 10) + (low - 0xdc00));
                    length = 12;
                }
            }
            if (first <= 0 || first > 0x10ffff || (ch >= 0xd800 && ch <= 0xdfff)) {
                keep(first < 0 ? 2 : length);
                return;
            }
            out += QString::fromUcs4(&ch, 1);
            i += length - 1;
        };
        switch (e) {
        case u'0':
            keep(2); // NUL has no place in a title
            break;
        case u'a':
            out += QChar(0x07);
            ++i;
            break;
        case u'b':
            out += QChar(0x08);
            ++i;
            break;
        case u't':
        case u'\t':
            out += u'\t';
            ++i;
            break;
        case u'n':
            out += u'\n';
            ++i;
            break;
        case u'v':
            out += QChar(0x0b);
            ++i;
            break;
        case u'f':
            out += QChar(0x0c);
            ++i;
            break;
        case u'r':
            out += u'\r';
            ++i;
            break;
        case u'e':
            out += QChar(0x1b);
            ++i;
            break;
        case u' ':
        case u'"':
        case u'/':
        case u'\\':
            out += QChar(e);
            ++i;
            break;
        case u'N':
            out += QChar(0x85);
            ++i;
            break;
        case u'_':
            out += QChar(0xa0);
            ++i;
            break;
        case u'L':
            out += QChar(0x2028);
            ++i;
            break;
        case u'P':
            out += QChar(0x2029);
            ++i;
            break;
        case u'x':
            code(2);
            break;
        case u'u':
            code(4);
            break;
        case u'U':
            code(8);
            break;
        default:
            keep(2);
        }
    }
    return out;
}

// ------------------------------------------------------------ fenced blocks

int backtickRun(QStringView s, qsizetype at) {
    int n = 0;
    while (at + n < s.size() && s[at + n] == u'`')
        ++n;
    return n;
}

QStringView trimmedEnd(QStringView s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

// The fenced block that ends `s` (after trailing blanks): its content and
// where its opening line starts. `nl` is the file's line break.
bool takeLastBlock(QStringView s, QStringView nl, QString *content, qsizetype *blockStart) {
    s = trimmedEnd(s);
    qsizetype closeStart = s.size();
    while (closeStart > 0 && s[closeStart - 1] == u'`')
        --closeStart;
    const int n = int(s.size() - closeStart);
    if (n < 3 || closeStart < nl.size() || s.mid(closeStart - nl.size(), nl.size()) != nl)
        return false;
    const qsizetype contentEnd = closeStart - nl.size();
    // The opening line: the nearest line before that starts with exactly
    // n backticks. Nothing inside holds that many in a row.
    const QString fence(n, u'`');
    qsizetype from = contentEnd;
    while (from > 0) {
        const qsizetype at = s.lastIndexOf(fence, from - 1);
        if (at < 0)
            return false;
        const bool lineStart = at == 0 || s[at - 1] == u'\n';
        if (lineStart && backtickRun(s, at) == n) {
            const qsizetype lineEnd = s.indexOf(nl, at);
            if (lineEnd < 0 || lineEnd > contentEnd)
                return false;
            const qsizetype contentStart = lineEnd + nl.size();
            *content = contentStart <= contentEnd
                           ? s.mid(contentStart, contentEnd - contentStart).toString()
                           : QString();
            *blockStart = at;
            return true;
        }
        from = at;
    }
    return false;
}

// Whether the last line of `s` (ignoring trailing blanks) is the example heading.
bool endsWithHeading(QStringView s, QStringView *before) {
    s = trimmedEnd(s);
    if (!s.endsWith(kHeading))
        return false;
    const qsizetype at = s.size() - kHeading.size();
    if (at > 0 && s[at - 1] != u'\n')
        return false;
    *before = s.left(at);
    return true;
}

bool reservedDeviceName(const QString &name) {
    // Windows refuses these as names whatever follows the first dot.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(stem))
        return true;
    // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits.
    return stem.size() == 4 &&
           (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           ((stem[3] >= u'1' && stem[3] <= u'9') || stem[3] == u'\u00b9' || stem[3] == u'\u00b2' ||
            stem[3] == u'\u00b3');
}

// Room for " (99999)" and ".md" within the 255 bytes most file systems allow.
constexpr qsizetype kMaxNameBytes = 180;
constexpr qsizetype kMaxNameUnits = 180;

const std::pair<NoteFile::Field, QStringView> kFieldNames[] = {
    {NoteFile::Title, u"title"},       {NoteFile::Created, u"created"}, {NoteFile::Read, u"read"},
    {NoteFile::Bookmark, u"bookmark"}, {NoteFile::Notes, u"notes"},     {NoteFile::Code, u"code"},
    {NoteFile::Example, u"example"}};

// "[title, notes]" or "title, notes" as the fields it names.
int nullFields(QStringView value) {
    if (value.startsWith(u'[') && value.endsWith(u']'))
        value = value.mid(1, value.size() - 2);
    int fields = 0;
    for (QStringView name : value.split(u',')) {
        name = name.trimmed();
        for (const auto &[field, fieldName] : kFieldNames)
            if (name == fieldName)
                fields |= field;
    }
    return fields;
}

// The front matter: the place first, where a look at a file's first lines
// finds it, then the row's own fields, then the ones that are NULL.
QString frontMatter(const NoteFile &note) {
    QString out = QStringLiteral("---\n");
    if (note.order)
        out += QStringLiteral("order: %1\n").arg(*note.order);
    out += QStringLiteral("title: ");
    out += yamlQuoted(note.title);
    out += u'\n';
    if (note.created && !note.isNull(NoteFile::Created)) {
        // A plain date stays plain, as a person writes it; anything else quoted.
        static const QRegularExpression plainDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        out += QStringLiteral("created: ");
        out +=
            plainDate.match(*note.created).hasMatch() ? *note.created : yamlQuoted(*note.created);
        out += u'\n';
    }
    if (!note.rowsOf.isEmpty()) {
        out += QStringLiteral("rows-of: ");
        out += yamlQuoted(note.rowsOf);
        out += u'\n';
    }
    out += QStringLiteral("read: %1\nbookmark: %2\n")
               .arg(note.read)
               .arg(note.bookmark ? QStringLiteral("true") : QStringLiteral("false"));
    if (note.nulls) {
        QStringList names;
        for (const auto &[field, fieldName] : kFieldNames)
            if (note.isNull(field))
                names << fieldName.toString();
        out += QStringLiteral("null: [%1]\n").arg(names.join(QStringLiteral(", ")));
    }
    out += QStringLiteral("---\n");
    return out;
}

// The front matter at the start of `text`: its values go into `note`; the
// file's line break and where the body starts are given back.
bool readFrontMatter(QStringView text, NoteFile *note, QStringView *nlOut, qsizetype *bodyStart) {
    // A file that went through a tool that turned every line break into CRLF
    // (a Windows checkout) still reads; its structure then uses CRLF.
    QStringView nl;
    if (text.startsWith(u"---\r\n"))
        nl = u"\r\n";
    else if (text.startsWith(u"---\n"))
        nl = u"\n";
    else
        return false;
    const QString closing = nl.toString() + QStringLiteral("---");
    qsizetype end = text.indexOf(closing, 3);
    while (end >= 0) {
        const qsizetype after = end + closing.size();
        if (after == text.size() || text.mid(after, nl.size()) == nl)
            break;
        end = text.indexOf(closing, after);
    }
    if (end < 0)
        return false;

    bool haveTitle = false;
    const qsizetype headStart = 3 + nl.size();
    const QStringView head = text.mid(headStart, std::max<qsizetype>(0, end - headStart));
    for (QStringView line : head.split(u'\n')) {
        line = line.trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        const QStringView key = line.left(colon).trimmed();
        const QStringView value = line.mid(colon + 1).trimmed();
        bool kept = false;
        if (key == u"title") {
            note->title = yamlUnquoted(value, &kept);
            haveTitle = true;
        } else if (key == u"created") {
            note->created = yamlUnquoted(value, &kept);
        } else if (key == u"read") {
            note->read = std::max<qint64>(0, yamlUnquoted(value).toLongLong());
        } else if (key == u"bookmark") {
            const QString b = yamlUnquoted(value).toLower();
            note->bookmark = b == u"true" || b == u"yes" || b == u"1";
        } else if (key == u"order") {
            bool ok = false;
            const qint64 order = value.toLongLong(&ok);
            if (ok)
                note->order = order;
        } else if (key == u"rows-of") {
            note->rowsOf = yamlUnquoted(value, &kept);
        } else if (key == u"null") {
            note->nulls = nullFields(value);
        }
        if (kept)
            ++note->keptEscapes;
    }
    *nlOut = nl;
    *bodyStart = std::min(text.size(), end + closing.size() + nl.size());
    return haveTitle;
}

} // namespace

namespace NoteFileFormat {

QString exampleHeading() {
    return kHeading;
}

QString fenceFor(QStringView text) {
    int longest = 0;
    for (qsizetype i = 0; i < text.size();) {
        const int run = backtickRun(text, i);
        longest = std::max(longest, run);
        i += run ? run : 1;
    }
    return QString(std::max(3, longest + 1), u'`');
}

QByteArray write(const NoteFile &note) {
    QString out;
    out.reserve(note.notes.size() + note.code.size() + note.example.size() + note.title.size() +
                160);
    out += frontMatter(note);
    out += u'\n';
    if (!note.notes.isEmpty()) {
        out += note.notes;
        out += QStringLiteral("\n\n");
    }
    const QString codeFence = fenceFor(note.code);
    out += codeFence + QStringLiteral("pascal\n");
    out += note.code;
    out += u'\n' + codeFence + u'\n';
    // Notes that end in the example heading would make the code look like
    // the example on reading; an empty example section settles it.
    QStringView unused;
    if (!note.example.isEmpty() || endsWithHeading(note.notes, &unused)) {
        const QString exampleFence = fenceFor(note.example);
        out += u'\n' + kHeading + QStringLiteral("\n\n");
        out += exampleFence + QStringLiteral("pascal\n");
        out += note.example;
        out += u'\n' + exampleFence + u'\n';
    }
    return out.toUtf8();
}

QByteArray writeFolder(const NoteFile &folder) {
    return frontMatter(folder).toUtf8();
}

std::optional<NoteFile> readFolder(QStringView text) {
    NoteFile folder;
    QStringView nl;
    qsizetype bodyStart = 0;
    if (!readFrontMatter(text, &folder, &nl, &bodyStart))
        return std::nullopt;
    return folder;
}

std::optional<qint64> readOrder(QStringView text) {
    QStringView nl;
    if (text.startsWith(u"---\r\n"))
        nl = u"\r\n";
    else if (text.startsWith(u"---\n"))
        nl = u"\n";
    else
        return std::nullopt;
    // The lines up to the closing "---" or the end of what was read.
    for (QStringView line : text.mid(3 + nl.size()).split(u'\n')) {
        line = line.trimmed();
        if (line == u"---")
            break;
        if (line.startsWith(u"order:")) {
            bool ok = false;
            const qint64 order = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return order;
        }
    }
    return std::nullopt;
}

std::optional<NoteFile> read(QStringView text) {
    NoteFile note;
    QStringView nl;
    qsizetype bodyStart = 0;
    if (!readFrontMatter(text, &note, &nl, &bodyStart))
        return std::nullopt;
    QStringView body = text.mid(bodyStart);
    if (body.startsWith(nl))
        body = body.mid(nl.size());

    QString last;
    qsizetype lastStart = 0;
    if (!takeLastBlock(body, nl, &last, &lastStart))
        return std::nullopt;
    QStringView rest = body.left(lastStart);
    QStringView beforeHeading;
    qsizetype codeStart = lastStart;
    note.code = last;
    if (endsWithHeading(rest, &beforeHeading)) {
        QString code;
        qsizetype start = 0;
        if (takeLastBlock(beforeHeading, nl, &code, &start)) {
            note.code = code;
            note.example = last;
            codeStart = start;
        }
    }
    const QStringView notes = body.left(codeStart);
    const QString twoBreaks = nl.toString() + nl.toString();
    if (notes.endsWith(twoBreaks))
        note.notes = notes.chopped(twoBreaks.size()).toString();
    else
        note.notes = trimmedEnd(notes).toString();
    return note;
}

QString safeName(const QString &title) {
    QString name;
    name.reserve(title.size());
    for (QChar c : title) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || QStringView(u"/\\:*?\"<>|").contains(c))
            name += u'_';
        else
            name += c;
    }
    auto chopEnd = [](QString &s) {
        while (!s.isEmpty() && (s.back() == u'.' || s.back().isSpace()))
            s.chop(1);
    };
    chopEnd(name);
    if (name.startsWith(u'.'))
        name[0] = u'_';
    if (name.toUtf8().size() > kMaxNameBytes || name.size() > kMaxNameUnits) {
        // Cut between characters as the reader sees them, never inside one.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
        qsizetype keep = 0, bytes = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            const qsizetype more = QStringView(name).mid(keep, at - keep).toUtf8().size();
            if (bytes + more > kMaxNameBytes || at > kMaxNameUnits)
                break;
            bytes += more;
            keep = at;
        }
        name.truncate(keep);
        chopEnd(name);
    }
    if (name.isEmpty())
        name = QStringLiteral("无标题");
    if (reservedDeviceName(name)) {
        // The mark goes before the first dot, where Windows looks.
        const qsizetype dot = name.indexOf(u'.');
        name.insert(dot < 0 ? name.size() : dot, u'_');
    }
    return name;
}

} // namespace NoteFileFormat

QString NameClaims::claim(const QString &base, const QString &suffix) {
    QString name = base + suffix;
    QString folded = name.toCaseFolded();
    if (m_taken.contains(folded)) {
        int &next = m_next[(base + suffix).toCaseFolded()];
        next = std::max(next, 2);
        // A title that itself reads "x (2)" may have taken a number.
        do {
            // One pass over all three: a "%1" in a title stays as it is.
            name = QStringLiteral("%1 (%2)%3").arg(base, QString::number(next++), suffix);
            folded = name.toCaseFolded();
        } while (m_taken.contains(folded));
    }
    m_taken.insert(folded);
    return name;
}

TextKind decodeText(const QByteArray &bytes, QString *text) {
    auto decodeWith = [&](QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding);
        *text = decoder.decode(bytes);
        return !decoder.hasError();
    };
    if (bytes.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE) ? TextKind::Text : TextKind::Undecoded;
    if (bytes.startsWith("\xFE\xFF"))
        return decodeWith(QStringConverter::Utf16BE) ? TextKind::Text : TextKind::Undecoded;
    if (bytes.contains('\0'))
        return TextKind::Binary;
    // The UTF-8 decoder drops a leading byte-order mark by itself.
    if (decodeWith(QStringConverter::Utf8))
        return TextKind::Text;
    QStringDecoder gb18030("GB18030");
    if (!gb18030.isValid())
        return TextKind::Undecoded;
    *text = gb18030.decode(bytes);
    if (gb18030.hasError()) {
        text->clear();
        return TextKind::Undecoded;
    }
    return TextKind::Text;
}
