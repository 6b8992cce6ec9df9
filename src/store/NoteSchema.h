// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>

// The note table's definition, kept once in schema.sql and built into the
// program. Only the tools and the tests make notebooks; the program itself
// never creates the file or the table.
namespace NoteSchema {
// The definition: one statement, comments included.
QString script();
// Creates the note table in an empty database. Throws StoreError.
void create(const QSqlDatabase &db);
} // namespace NoteSchema
