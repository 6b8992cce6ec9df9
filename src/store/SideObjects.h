// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class RefusedError;

// What the program hangs on the note table: triggers and indexes named
// "quillbox_…". Each is optional by design, so none may ever stand in the way
// of a write to the notes. When one does (a trigger whose table another
// program dropped or damaged, an index whose pages are damaged), it is taken
// off and the write is made once more; whoever made it makes it again where
// it needs it.
namespace SideObjects {

// Whether a refusal may come from something of ours on the note table: a
// statement that names one of our tables, or damaged pages.
bool mayHaveCaused(const RefusedError &error);

// Our indexes on `table` whose pages cannot be read. To be asked outside
// any write transaction: SQLite gives up on a transaction that met damaged
// pages, whatever else it would still do.
QStringList damagedIndexes(const QSqlDatabase &db, const QString &table);

// Drops every trigger of ours on `table` and takes the indexes `damaged` out
// of the schema, inside the caller's transaction. False when refused.
bool shed(const QSqlDatabase &db, const QString &table, const QStringList &damaged = {});

// Takes `name` out of the schema without reading its pages: for an object
// too damaged to be dropped. A table goes with whatever hangs on it. Its
// pages stay unused until the file is vacuumed. Inside the caller's
// transaction; false when refused.
bool unlink(const QSqlDatabase &db, const QString &type, const QString &name);

// For a write too large to be made twice (an import): prepares, without
// running them, an insert, an update and a delete of `table`, which reads
// every trigger on it, and sheds what of ours refuses them. Never throws.
void preflight(const QSqlDatabase &db, const QString &table);

// Runs `work`, a write to `table`, as one transaction (a savepoint, so that
// it nests in one the caller has open). When it is refused in a way
// something of ours may have caused, our triggers and damaged indexes are
// shed and `work` runs once more; damaged pages can only be got round where
// this is the outermost transaction. Throws
// what `work` throws, or RefusedError when the savepoint cannot be made.
void write(const QSqlDatabase &db, const QString &table, const QString &what,
           const std::function<void()> &work);

} // namespace SideObjects
