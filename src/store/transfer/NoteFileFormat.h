// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

// One article as a Markdown file: a small YAML front matter, the notes as
// plain text, the code in a fenced block and, when there is one, the example
// under a heading in a second fenced block. Reading a file written here gives
// back every text exactly, line breaks included.
//
// The front matter also keeps what a plain text cannot: the row's place
// among its siblings and which fields are NULL rather than empty, so that a
// notebook written out and read back in is the same, field for field.
struct NoteFile {
    enum Field {
        Title = 1,
        Created = 2,
        Read = 4,
        Bookmark = 8,
        Notes = 16,
        Code = 32,
        Example = 64
    };

    QString title;
    // As the notebook holds it ("2024-03-05", "2024/03/05" or anything);
    // absent when the file does not say.
    std::optional<QString> created;
    qint64 read = 0;
    bool bookmark = false;
    QString notes;
    QString code;
    QString example;
    std::optional<qint64> order; // place among its siblings
    // A folder file only: the directory holds the rows of the article in
    // this file beside it (the tree lets an article hold rows).
    QString rowsOf;
    int nulls = 0; // Fields that are NULL
    // Read only: how many fields held an escape that means no character
    // (a lone surrogate, one past U+10FFFF, NUL); it is kept as written.
    int keptEscapes = 0;

    bool isNull(Field f) const { return (nulls & f) != 0; }
};

namespace NoteFileFormat {

// The heading above the example block.
QString exampleHeading();

// A fence of backticks longer than any run of backticks in `text`, and at
// least three long, so that nothing inside can close it early.
QString fenceFor(QStringView text);

// The file's bytes: UTF-8 without a byte-order mark.
QByteArray write(const NoteFile &note);

// The article held by a file in this format, or nothing when `text` is not
// in it (then the caller takes the file as plain text).
std::optional<NoteFile> read(QStringView text);

// The hidden file in a folder's directory that keeps the folder's own row:
// a front matter alone (title, place, date, NULLs), no body.
QByteArray writeFolder(const NoteFile &folder);
std::optional<NoteFile> readFolder(QStringView text);

// The place among its siblings that the front matter at the start of `text`
// records. `text` may be the first few kilobytes of a file only.
std::optional<qint64> readOrder(QStringView text);

// A title as a file or directory name that common file systems accept:
// refused characters replaced, no trailing dots or blanks, no leading dot
// (which would hide the file), no reserved device name before the first dot
// (Windows ignores what follows it), cut to a length
// that leaves room for a number and an extension.
QString safeName(const QString &title);

} // namespace NoteFileFormat

// The names already given in one directory, compared as a file system that
// ignores letter case would, so that the output also holds on such a system.
class NameClaims {
public:
    // `base` + `suffix` when free, else "base (2)" + suffix, "base (3)"...
    // Each base remembers the next number to try, so that many rows of one
    // title cost one look each, not one per row before them.
    QString claim(const QString &base, const QString &suffix);
    // Marks a name as taken without asking for it.
    void take(const QString &name) { m_taken.insert(name.toCaseFolded()); }

private:
    QSet<QString> m_taken;
    QHash<QString, int> m_next;
};

// How a file's bytes become text.
enum class TextKind {
    Text,     // decoded
    Binary,   // holds NUL bytes outside a UTF-16 text
    Undecoded // neither UTF-8 nor GB18030
};

// UTF-8 with or without a byte-order mark, UTF-16 with one, and GB18030 for
// bytes that are not valid UTF-8.
TextKind decodeText(const QByteArray &bytes, QString *text);
