// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContentLog.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The file that holds the content index: beside the notebook, named after
// it with "-index" added, as SQLite names its own side files. It is a cache:
// losing it, or finding it damaged, costs a rebuild and never a note, and
// snapshots and exports of the notebook leave it out.
//
// Searches go through a connection whose main database is the cache file
// (an empty one in memory when there is none) with the notebook attached,
// for reading only, as "note": the note table is reached by its plain name.
namespace ContentCache {

QString pathFor(const QString &notebookPath);

enum class Mode {
    Existing, // the cache file if it is there, else an empty stand-in in memory
    Create    // the cache file, made when missing
};

// Opens the connection `name`. False when the notebook cannot be read or,
// with Mode::Create, the cache cannot be made.
bool open(const QString &name, const QString &notebookPath, Mode mode);
// Closes and forgets the connection `name`.
void close(const QString &name);
// Whether the connection's main database is a cache file.
bool onFile(const QSqlDatabase &db);

// Removes the cache file and its journal. No connection may have it open.
bool discard(const QString &notebookPath);

// The log row the cache file has read up to, or nothing when there is no
// usable cache. Reads the cache file alone.
std::optional<ContentLog::Anchor> anchorOf(const QString &notebookPath);

} // namespace ContentCache
