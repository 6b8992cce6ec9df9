// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotebookSettings.h"

#include "StoreError.h"
#include "StoreLog.h"
#include "safety/Savepoint.h"

#include <QSqlError>
#include <QSqlQuery>

// The name of the settings table, which value() and setValue() also spell out in their SQL.
const QString NotebookSettings::Table = QStringLiteral("quillbox_settings");

// Every failure, whether in prepare, exec or a missing row, returns a null QVariant. A missing
// table, a missing key and a failed read therefore look alike to the caller.
QVariant NotebookSettings::value(const QString &key) const {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // A notebook the program never wrote to has no table: nothing is kept.
    if (!q.prepare(QStringLiteral("SELECT value FROM quillbox_settings WHERE key=?")))
        return {};
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

// Creates the table if needed, replaces the key's row, and reads the value back, in that order.
// Any failure throws through `refuse` before commit().
void NotebookSettings::setValue(const QString &key, const QVariant &value) {
    const QString what = tr("设置保存失败");
    auto refuse = [&](const QSqlQuery &q) {
        qCWarning(lcStore).noquote() << "setting not kept:" << q.lastError().text();
        throw StoreError(what);
    };
    Savepoint transaction(m_db, QStringLiteral("quillbox_setting"), what);
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS quillbox_settings "
                               "(key TEXT PRIMARY KEY, value)")))
        refuse(q);
    if (!q.prepare(
            QStringLiteral("INSERT OR REPLACE INTO quillbox_settings(key, value) VALUES(?,?)")))
        refuse(q);
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec())
        refuse(q);
    if (!q.prepare(QStringLiteral("SELECT value FROM quillbox_settings WHERE key=?")))
        refuse(q);
    q.addBindValue(key);
    // A stored value that does not compare equal to the one written counts as a failure, so
    // nothing is committed.
    if (!q.exec() || !q.next() || q.value(0) != value)
        refuse(q);
    // Ends the read so that no statement is still active when the savepoint commits.
    q.finish();
    transaction.commit();
}
