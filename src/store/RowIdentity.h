// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

// Who a row of the note table is, whatever key it has: a key can be used a
// second time (a table without AUTOINCREMENT hands a deleted row's key to the
// next new one; another program inserts a row with it) and can change
// (another program's UPDATE, through NodeId or rowid). What belongs to a row
// (its versions, its trash item, the session's undo steps, and later its
// languages and its sync state) is bound to its identity instead.
//
// Table quillbox_identity, one row per identity:
//   Uid     32 random hexadecimal digits: never used twice, in this file or
//           any other, so it also names the row in copies of the notebook;
//   NodeId  the key the row has in the note table now, or NULL while it is
//           not there (in the trash, or deleted by another program);
//   SeenAt  when the program first saw the row (UTC).
// A row gets its identity the first time the program needs one for it. The
// change log (ContentLog) tells which keys changed, went or came since, and
// every function here follows it first, inside the caller's transaction:
// an identity moves with its row's key and lets go of a key whose row was
// deleted, so a key used again gets a new identity. Where the log was lost
// (another program dropped it), rows keep the identity of their key.
namespace RowIdentity {

inline const QString TableName = QStringLiteral("quillbox_identity");

// Brings every identity up to date with the change log. Does nothing on a
// notebook without identities or one this process cannot write. Throws
// StoreError.
void follow(const QSqlDatabase &db);

// The identity of the row whose key is `nodeId` now, made (with the table)
// the first time; in a transaction of its own where the caller has none.
// Throws StoreError.
QString of(const QSqlDatabase &db, qint64 nodeId);
// The same for several rows at once.
QStringList of(const QSqlDatabase &db, const std::vector<qint64> &nodeIds);
// Without making one: nothing when the row has none yet.
std::optional<QString> find(const QSqlDatabase &db, qint64 nodeId);
// The key the row of `uid` has now; nothing when it is not in the note table.
std::optional<qint64> keyOf(const QSqlDatabase &db, const QString &uid);

// A new identity of no row of the table (one kept elsewhere, as in the trash).
QString make(const QSqlDatabase &db);
// The rows of `uids` left the note table, into the trash.
void detach(const QSqlDatabase &db, const QStringList &uids);
// The row of `uid` is in the note table again under `nodeId`; an identity
// that had that key lets go of it.
void attach(const QSqlDatabase &db, const QString &uid, qint64 nodeId);
// Identities whose rows are gone for good.
void forget(const QSqlDatabase &db, const QStringList &uids);

} // namespace RowIdentity
