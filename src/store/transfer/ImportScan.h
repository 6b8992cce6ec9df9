// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NoteFileFormat.h"
#include "NoteTransfer.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// One directory or file an import takes.
struct ScanEntry {
    QByteArray path; // as the system knows it: the bytes of the name, whatever they are
    QString title;   // the name (a file's without its extension), decoded
    int parent = -1; // index of the folder's entry, -1 for the directory imported
    bool folder = false;
    // A folder's own row as its directory's folder file describes it.
    std::optional<NoteFile> fields;
};

struct ScanResult {
    // Parents before their children, siblings in the order they came out
    // of the notebook when the files say so, else folders first and by name.
    std::vector<ScanEntry> entries;
    std::vector<SkippedEntry> skipped;
    int undecodedNames = 0; // names that are not UTF-8, taken with replacement characters
    bool cancelled = false;
};

// Walks the directory `root` without ever blocking: only directories and
// regular files (links resolved) are taken; a device, pipe or socket is
// never opened. A link that leads out of `root` is followed, but nothing
// reached through it follows a link again, and no directory is walked twice.
// `progress` is told (0, 0) now and then and may stop the walk.
ScanResult scanImportDirectory(const QString &root, const TransferProgress &progress);

enum class ReadOutcome { Read, NotRegular, Unreadable, TooLarge };

// Reads a regular file of at most `limit` bytes. The type is checked before
// the file is opened and again on the open file, the open never waits (a
// pipe swapped in meanwhile), and at most `limit` + 1 bytes are ever read:
// a file that grows or lies about its size costs no more. `error` takes the
// errno of a refusal.
ReadOutcome readRegularFile(const QByteArray &path, qint64 limit, QByteArray *bytes,
                            int *error = nullptr);
