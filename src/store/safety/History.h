// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class NoteTable;
struct NoteRow;

// One text an article had: the value a save replaced.
struct HistoryVersion {
    qint64 id = 0;
    qint64 nodeId = 0;
    QString field;        // the column, as the note table spells it
    QDateTime replacedAt; // when a save put another text in its place (UTC)
    qint64 size = 0;      // characters
};

// Every title, code, example and notes text an article ever had. Each save
// that changes one of them first keeps the value it replaces, inside the
// save's own transaction: the first version kept is the text as it was
// before the first edit, so the original is never lost. Versions are kept
// in a table of their own, made on the first save that needs it; long
// texts are stored packed. They belong to the row's identity (RowIdentity),
// not its key: a row that gets a deleted row's key starts a history of its
// own, and a row whose key changes keeps its history.
namespace History {

inline const QString TableName = QStringLiteral("quillbox_history");

// Whether the values of `column` are kept (title, code, example, notes).
bool isKept(const QString &column);

// Called by the note table inside a write's transaction, before the write:
// keeps the values of kept columns that `values` change. A history that
// cannot be written is logged and leaves the save alone; it never throws.
void keepReplaced(const NoteTable &table, const NoteRow *row, const QHash<int, QVariant> &values);

// The versions of an article, newest first; none on a notebook without a
// history. Throws StoreError when the file cannot be read.
std::vector<HistoryVersion> versions(const QSqlDatabase &db, qint64 nodeId);
// The text of one version (null for a value that was null). Throws StoreError.
QVariant value(const QSqlDatabase &db, qint64 versionId);

// Thins the history as of `now`: every version of the last 14 days, then
// the last of each day for 6 months, then the last of each month; the
// first version of each article's field always. One transaction; returns
// how many went. Throws StoreError.
int thin(const QSqlDatabase &db, const QDateTime &now = QDateTime::currentDateTimeUtc());

// Removes the versions of the rows of identities `uids` (RowIdentity),
// inside the caller's transaction. Throws StoreError.
void removeFor(const QSqlDatabase &db, const QStringList &uids);

} // namespace History
