// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// A covering index on the columns the folder tree loads (key, parent, title,
// type, bookmark), so that opening a notebook reads a few megabytes of index
// pages instead of every text in the file. It is a plain SQLite index: every
// SQLite keeps it up to date, with no module, so other programs that write
// the notebook go on working. It is optional: a notebook without it (read
// only, disk full, another program dropped it) opens by reading the table.
namespace TreeIndex {

QString name();
// The columns it covers, by their usual names; the notebook's own spelling is used.
const QStringList &columns();

// Whether `table` has the index now, exactly as this program makes it (an
// index of that name another program made is not used). Cheap: a look at
// the schema.
bool present(const QSqlDatabase &db, const QString &table);

// Called now and then while the index is being made, so a window can show
// that something is going on.
using Tick = std::function<void()>;

// Makes the index when the notebook has none and can take one: a table whose
// NodeId is SQLite's row number, so that the index gives the rows in the
// order the table does. Never throws: an index that cannot be made is noted
// in the log and the notebook is read as before. Returns whether it is there.
bool ensure(const QSqlDatabase &db, const QString &table, const Tick &tick = {});

// Drops an index that could not be read, however damaged, and makes it again.
bool rebuild(const QSqlDatabase &db, const QString &table, const Tick &tick = {});

} // namespace TreeIndex
