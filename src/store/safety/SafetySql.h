// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>

// Statements of the trash and the history: prepared, bound and run, with a
// refusal turned into the program's own words (StoreError).
namespace SafetySql {

[[noreturn]] void refuse(const QString &what, const QSqlError &error);

// Prepares `sql`, binds `values` in order and runs it; the query is ready to read.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values,
              const QString &what);

// Whether table `name` is in the file (a read-only notebook may have none of ours).
bool hasTable(const QSqlDatabase &db, const QString &name);

// Now, as the trash and the history store it: UTC, to the millisecond, so
// that texts sort as times do.
QString now();

} // namespace SafetySql
