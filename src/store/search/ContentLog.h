// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the notebook file itself keeps for the content index: a plain table
// of the keys of changed rows, filled by plain triggers on the note table.
// The index lives in a cache file of its own; this log tells it which rows
// to index again, whichever program made the change and however (any
// conflict clause, recursive triggers on or off). Appending a key is all a
// write to the note table ever does for the index, and every SQLite can do
// it, so nothing about the index can make such a write fail.
namespace ContentLog {

// A row of the log that the cache has read up to. Its stamp is random, so a
// notebook put back from an older copy, whose rows happen to have the same
// numbers, is not taken for the one the cache knows.
struct Anchor {
    qint64 seq = 0;
    QByteArray stamp;
};

QString tableName();
QStringList triggerNames();
// The triggers of the index that earlier versions kept inside the notebook.
QStringList formerTriggerNames();

// Whether the log and all its triggers are in the notebook `db` (schema
// "main", or `schema` for an attached notebook).
bool installed(const QSqlDatabase &db, const QString &schema = QStringLiteral("main"));

// Adds the log and its triggers where they are missing, and appends a
// marker row: every change after this call has a later row. `created` tells
// whether the triggers were added now. Throws StoreError.
Anchor mark(const QSqlDatabase &notebook, bool *created = nullptr);

// Drops the triggers and the log. False when the notebook refused.
bool remove(const QSqlDatabase &notebook);

// What a writable notebook gets when it is opened: the index an earlier
// version kept inside the file is dropped with its triggers (they made every
// write depend on it), the log goes when no cache reads it any more, and the
// rows a cache has read are let go, but for the last one. Never throws and
// never stops the notebook from opening.
void tidy(const QSqlDatabase &notebook, const QString &notebookPath);

} // namespace ContentLog
