// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

// One article as a Markdown file: a small YAML front matter, the notes as
// plain text, the code in a fenced block and, when there is one, the example
// under a heading in a second fenced block. Reading a file written here gives
// back every text exactly, line breaks included.
struct NoteFile {
    QString title;
    QDate created;
    qint64 read = 0;
    bool bookmark = false;
    QString notes;
    QString code;
    QString example;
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

// The hidden file that keeps a folder's title beside its directory: a front
// matter with the title alone.
QByteArray writeFolderTitle(const QString &title);
std::optional<QString> readFolderTitle(QStringView text);

// A title as a file or directory name that common file systems accept:
// refused characters replaced, no trailing dots or blanks, no leading dot
// (which would hide the file), no reserved device names, cut to a length
// that leaves room for a number and an extension.
QString safeName(const QString &title);

} // namespace NoteFileFormat

// The names already given in one directory, compared as a file system that
// ignores letter case would, so that the output also holds on such a system.
class NameClaims {
public:
    // `base` + `suffix` when free, else "base (2)" + suffix, "base (3)"...
    QString claim(const QString &base, const QString &suffix);
    // Marks a name as taken without asking for it.
    void take(const QString &name) { m_taken.insert(name.toCaseFolded()); }

private:
    QSet<QString> m_taken;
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
