// SPDX-License-Identifier: GPL-3.0-or-later
#include "Savepoint.h"

#include "SafetySql.h"

#include <QSqlQuery>

Savepoint::Savepoint(const QSqlDatabase &db, const QString &name, const QString &what)
    : m_db(db), m_name(name), m_what(what) {
    run(QStringLiteral("SAVEPOINT ") + m_name);
}

Savepoint::~Savepoint() {
    if (m_done)
        return;
    // Back to where it began, then out of it; nothing more to do if even that fails.
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK TO ") + m_name);
    q.exec(QStringLiteral("RELEASE ") + m_name);
}

void Savepoint::commit() {
    run(QStringLiteral("RELEASE ") + m_name);
    m_done = true;
}

void Savepoint::run(const QString &sql) {
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        SafetySql::refuse(m_what, q.lastError());
}
