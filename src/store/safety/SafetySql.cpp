// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafetySql.h"

#include "StoreError.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <QDateTime>

namespace SafetySql {

// Masking with 0xff reduces an extended result code to its primary code, so 517 & 0xff = 5 is
// reported as busy. The thrown RefusedError still carries the full code and the database's own
// text.
void refuse(const QString &what, const QSqlError &error) {
    qCWarning(lcStore).noquote() << what << "- SQLite error" << error.nativeErrorCode()
                                 << error.text();
    QString detail;
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        detail = QCoreApplication::translate("NoteTable", "数据库正被其他程序占用，请稍后再试");
        break;
    case 8: // SQLITE_READONLY
        detail = QCoreApplication::translate("NoteTable", "数据库文件是只读的，无法写入");
        break;
    case 13: // SQLITE_FULL
        detail = QCoreApplication::translate("NoteTable", "磁盘已满");
        break;
    default:
        detail = error.text();
    }
    // With no detail the message is just `what`; otherwise the two are joined by a full-width
    // colon.
    throw RefusedError(detail.isEmpty() ? what : what + QStringLiteral("：") + detail,
                       error.nativeErrorCode().toInt(), error.databaseText());
}

// Both a failed prepare and a failed exec throw through refuse, so a returned query has run. Being
// forward-only, it can be read once, from front to back.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> values,
              const QString &what) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        refuse(what, q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        refuse(what, q.lastError());
    return q;
}

// Unlike run, a failure here does not throw: it returns false, the same as a missing table.
bool hasTable(const QSqlDatabase &db, const QString &name) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

// Every field is zero-padded to a fixed width, so comparing the texts character by character puts
// them in time order.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace SafetySql
