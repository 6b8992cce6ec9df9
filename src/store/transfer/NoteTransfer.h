// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

class NoteTable;

// Told how far a long export or import has come; returns false to stop it.
using TransferProgress = std::function<bool(int done, int total)>;

struct ExportSummary {
    int folders = 0;
    int articles = 0;
    QString directory; // where the files went
    bool cancelled = false;
};

// Writes a folder's subtree, one article, or the whole notebook as a
// directory tree of Markdown files (see NoteFileFormat): one directory per
// folder, one file per article. Nothing that exists is ever replaced: a
// folder goes into a new sub-directory of `target`; the whole notebook goes
// into `target` itself when that is empty and into a new sub-directory
// otherwise. On failure or when stopped, what it wrote is removed again.
//
// `rootKey` 0 exports the whole notebook. Throws StoreError.
ExportSummary exportNotes(const NoteTable &table, qint64 rootKey, const QString &target,
                          const TransferProgress &progress = {});

// Why an entry of an imported directory was not taken.
enum class SkipReason {
    NotRegular,  // a device, pipe or socket, also behind a link
    Unreadable,  // the system would not let us read it, or a link leads nowhere
    TooLarge,    // over the size limit
    Binary,      // holds NUL bytes
    Undecoded,   // in no encoding we read
    PathTooLong, // beyond the system's limit for a path
    Hidden,      // its name starts with a dot (".git" and the like)
    Link,        // a second link out of the directory, or one back to a directory walked
};

struct SkippedEntry {
    QString path; // for the user's eyes: replacement characters where the name is not UTF-8
    SkipReason reason;
};

struct ImportSummary {
    int folders = 0;
    int articles = 0;
    int binary = 0;
    int tooLarge = 0;
    int undecoded = 0;
    int unreadable = 0;
    int notRegular = 0;
    int pathTooLong = 0;
    int hidden = 0;
    int links = 0;
    std::vector<SkippedEntry> skippedEntries; // every entry counted above, with its path
    // Names that are not UTF-8: taken, titled with replacement characters.
    int undecodedNames = 0;
    // Front matter fields whose escapes meant no character and were kept as written.
    int keptEscapes = 0;
    bool cancelled = false;
    bool bookmarked = false; // whether any article came in bookmarked
    // The rows are stored, but reading them back failed (another program
    // held the file): these keys are not in the table yet. Pass them to
    // NoteTable::appendStored once the file is free.
    std::vector<qint64> unshown;
    int skipped() const {
        return binary + tooLarge + undecoded + unreadable + notRegular + pathTooLong + hidden +
               links;
    }
};

// Larger files are skipped: nobody keeps a snippet of this size.
inline constexpr qint64 kImportMaxFileBytes = 10 * 1024 * 1024;

// Takes in the directory `source` under the folder `parentKey` (0 for the
// top level): every sub-directory becomes a folder, every regular text file
// an article; every other entry is counted under its reason. A directory
// written by exportNotes comes back whole, its rows in their order. All of
// it is stored in one transaction: when stopped or when anything fails
// before the commit, the table is left exactly as it was. Once committed,
// the new rows are appended to `table`, so every cursor over it shows them;
// should that read fail, the summary says so (`unshown`) instead of
// throwing: the rows are stored. `progress` hears (total, total) once more
// after the commit.
//
// Throws StoreError.
ImportSummary importNotes(NoteTable &table, qint64 parentKey, const QString &source,
                          const TransferProgress &progress = {});

// The hidden file in an exported directory that carries the folder's own
// row: its title (which the directory's name may not spell: refused
// characters, a number added to tell two folders apart) and its place.
QString folderTitleFileName();

// Whether `keyColumn` is the table's only key and SQLite's own row number,
// so that the key of a new row is known without asking.
bool keyIsRowId(const QSqlDatabase &db, const QString &table, const QString &keyColumn);
