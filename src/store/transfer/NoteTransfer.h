// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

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

struct ImportSummary {
    int folders = 0;
    int articles = 0;
    int binary = 0;     // files holding NUL bytes
    int tooLarge = 0;   // files over the size limit
    int undecoded = 0;  // files in no encoding we read
    int unreadable = 0; // files the system would not let us read
    bool cancelled = false;
    bool bookmarked = false; // whether any article came in bookmarked
    int skipped() const { return binary + tooLarge + undecoded + unreadable; }
};

// Larger files are skipped: nobody keeps a snippet of this size.
inline constexpr qint64 kImportMaxFileBytes = 10 * 1024 * 1024;

// Takes in the directory `source` under the folder `parentKey` (0 for the
// top level): every sub-directory becomes a folder, every text file an
// article; hidden entries are passed over. A file written by exportNotes
// comes back whole. All of it is stored in one transaction: when stopped or
// when anything fails, the table is left exactly as it was. On success the
// new rows are appended to `table`, so every cursor over it shows them.
//
// Throws StoreError.
ImportSummary importNotes(NoteTable &table, qint64 parentKey, const QString &source,
                          const TransferProgress &progress = {});

// The hidden file in an exported directory that carries the folder's own
// title when the directory's name could not (refused characters, a number
// added to tell two folders apart).
QString folderTitleFileName();
