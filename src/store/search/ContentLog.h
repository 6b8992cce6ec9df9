// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What the notebook file itself keeps of the changes to its rows: a plain
// table, filled by plain triggers on the note table, that every reader of
// changes follows (the content index in its cache file, the rows'
// identities, later sync), whichever program made the change and however
// (any conflict clause, recursive triggers on or off, a key changed through
// rowid).
//
// A trigger can only fail where its table does: the log has no constraint
// any row could break, and it is checked and made again at every open
// before anything writes; while the program runs, a write that the log
// refuses (dropped or damaged by another program) goes through without it
// (SideObjects::write). A log made again has lost what its readers had not
// taken; each reader sees that its row is gone and starts again.
namespace ContentLog {

// A row of the log that a reader has taken everything up to. Its stamp is
// random, so a notebook put back from an older copy, whose rows happen to
// have the same numbers, is not taken for the one the reader knows.
struct Anchor {
    qint64 seq = 0;
    QByteArray stamp;
};

// What a row of the log says happened to the row `key` of the note table.
enum class Op : char {
    Mark = 0,       // no row: a place readers start from
    Inserted = 'i', // `key` is new (or replaced a row of that key)
    Deleted = 'd',
    Changed = 'u', // a searched text of `key` changed, or it was given another key
    Rekeyed = 'k'  // the row that had the key `was` has `key` now
};

// Past this many changed rows the content index is built again rather than
// brought up to date, and its part of the log is let go.
constexpr int MostToFollow = 5000;

QString tableName();
QStringList triggerNames();
// The triggers of the index that earlier versions kept inside the notebook.
QStringList formerTriggerNames();

// Whether the log and all its triggers are in the notebook `db` (schema
// "main", or `schema` for an attached notebook), exactly as this program
// makes them.
bool installed(const QSqlDatabase &db, const QString &schema = QStringLiteral("main"));

// Makes the log and its triggers as this program makes them wherever they
// are missing or not ours, or damaged (looked for only when called outside
// a transaction). A log made anew sets `fresh`: what it held is gone.
// Throws StoreError.
void ensure(const QSqlDatabase &notebook, bool *fresh = nullptr);

// Ensures the log and appends a marker row: every change after this call
// has a later row. `created` tells whether the log was made now. Throws
// StoreError.
Anchor mark(const QSqlDatabase &notebook, bool *created = nullptr);

// Whether the log still holds `anchor`: then its reader has missed nothing.
bool holds(const QSqlDatabase &db, const Anchor &anchor,
           const QString &schema = QStringLiteral("main"));

// Readers that keep their place in the notebook itself (identities, later
// sync). The log never lets go of what a registered reader has not taken.
std::optional<Anchor> readerAt(const QSqlDatabase &notebook, const QString &reader);
bool hasReaders(const QSqlDatabase &notebook);
// Inside the caller's transaction. Throws StoreError.
void setReader(const QSqlDatabase &notebook, const QString &reader, const Anchor &at);

// Called now and then while the notebook is open: when the schema changed
// since the last call (another program dropped or replaced a part of the
// log), the log is made whole again, so that no program's writes fail for
// want of it. One read of the schema's version otherwise. Never throws.
void mend(const QSqlDatabase &notebook);

// Drops the triggers, the log and its readers. False when the notebook refused.
bool remove(const QSqlDatabase &notebook);

// What a writable notebook gets when it is opened, before anything writes:
// the index an earlier version kept inside the file is dropped with its
// triggers, the log and its triggers are checked and mended where anyone
// still reads them and dropped where no one does, and what every reader has
// taken is let go. A content cache that has fallen too far behind is let go
// too, to be built again. Never throws and never stops the notebook opening.
void tidy(const QSqlDatabase &notebook, const QString &notebookPath);

} // namespace ContentLog
