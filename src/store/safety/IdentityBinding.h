// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>

// Versions and trash items belong to a row's identity (RowIdentity), kept in
// a column "Uid" of the history and of the trash. Earlier versions of the
// program kept only the row's key: their tables get the column on the first
// write that needs it, and each version or item the identity it must have
// had: a trashed row its own, a version saved before its row was deleted
// the trashed row's, a later one the row that has the key now.
namespace IdentityBinding {

inline const QString UidColumn = QStringLiteral("Uid");

// Whether `table` has a column `column` (any case).
bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column);

// Binds whatever of the trash and the history is not bound yet, inside the
// caller's transaction. Cheap when there is nothing to do. Throws StoreError.
void ensure(const QSqlDatabase &db, const QString &what);

} // namespace IdentityBinding
