// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>

// One transaction of the trash and the history: a savepoint, so that it
// also nests in a transaction the caller may have open. Whatever is not
// committed is rolled back when it goes out of scope.
class Savepoint {
public:
    // `what` names the change for the message of a refusal (StoreError).
    Savepoint(const QSqlDatabase &db, const QString &name, const QString &what);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    void commit();

private:
    void run(const QString &sql);
    QSqlDatabase m_db;
    QString m_name;
    QString m_what;
    bool m_done = false;
};
