// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentLog.h"

#include "ContentCache.h"
#include "store/NoteColumns.h"
#include "store/SqlText.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace ContentLog {
namespace {

namespace C = NoteColumns;
using SqlText::quoteIdentifier;

const QString Log = QStringLiteral("quillbox_content_log");
const QString InsertTrigger = QStringLiteral("quillbox_content_log_insert");
const QString UpdateTrigger = QStringLiteral("quillbox_content_log_update");
const QString DeleteTrigger = QStringLiteral("quillbox_content_log_delete");
const QString FormerIndex = QStringLiteral("quillbox_content");

QString tr(const char *text) {
    return QCoreApplication::translate("ContentIndex", text);
}

bool has(const QSqlDatabase &db, const QString &schema, const QString &type, const QString &name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type=? AND name=?")
                  .arg(quoteIdentifier(schema)));
    q.addBindValue(type);
    q.addBindValue(name);
    return q.exec() && q.next();
}

void run(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql))
        throw StoreError(tr("无法建立全文索引：%1").arg(q.lastError().text()));
}

QString appendKey(const QString &row) {
    return QStringLiteral("INSERT INTO %1(key, stamp) VALUES(%2.%3, randomblob(8));")
        .arg(Log, row, quoteIdentifier(C::NodeId));
}

// A full-text table whose pages are damaged cannot be dropped the usual way:
// its own tables go one by one, then its entry in the schema, all in one
// transaction, so the file keeps nothing that needs the full-text module.
void dropDamagedFormerIndex(const QSqlDatabase &notebook) {
    QSqlQuery q(notebook);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return;
    bool ok = true;
    for (const char *part : {"data", "idx", "config", "docsize", "content"})
        ok = ok && q.exec(QStringLiteral("DROP TABLE IF EXISTS %1_%2")
                              .arg(FormerIndex, QString::fromLatin1(part)));
    ok = ok && q.exec(QStringLiteral("PRAGMA writable_schema=ON"));
    if (ok) {
        q.prepare(QStringLiteral("DELETE FROM sqlite_master WHERE type='table' AND name=?"));
        q.addBindValue(FormerIndex);
        ok = q.exec();
    }
    QSqlQuery(notebook).exec(QStringLiteral("PRAGMA writable_schema=OFF"));
    if (!ok)
        qCWarning(lcStore) << "cannot drop the former index" << q.lastError().text();
    QSqlQuery(notebook).exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
}

} // namespace

QString tableName() {
    return Log;
}

QStringList triggerNames() {
    return {InsertTrigger, UpdateTrigger, DeleteTrigger};
}

QStringList formerTriggerNames() {
    return {QStringLiteral("quillbox_content_insert"), QStringLiteral("quillbox_content_update"),
            QStringLiteral("quillbox_content_delete")};
}

bool installed(const QSqlDatabase &db, const QString &schema) {
    if (!has(db, schema, QStringLiteral("table"), Log))
        return false;
    for (const QString &t : triggerNames())
        if (!has(db, schema, QStringLiteral("trigger"), t))
            return false;
    return true;
}

Anchor mark(const QSqlDatabase &notebook, bool *created) {
    if (created)
        *created = false;
    QSqlQuery q(notebook);
    run(q, QStringLiteral("SAVEPOINT quillbox_content_log"));
    try {
        if (!installed(notebook)) {
            const QString table = quoteIdentifier(C::Table);
            const QString key = quoteIdentifier(C::NodeId);
            QStringList texts{key};
            for (const QString &c : {C::Title, C::Info, C::DemoInfo, C::RichInfo})
                texts << quoteIdentifier(c);
            for (const QString &t : triggerNames())
                run(q, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
            run(q, QStringLiteral("CREATE TABLE IF NOT EXISTS %1("
                                  "seq INTEGER PRIMARY KEY, key INTEGER, stamp BLOB)")
                       .arg(Log));
            run(q, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                       .arg(InsertTrigger, table, appendKey(QStringLiteral("new"))));
            run(q, QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                       .arg(DeleteTrigger, table, appendKey(QStringLiteral("old"))));
            // Only a change of a searched text or of the key is logged: the
            // read counter and the bookmark flag leave the log alone. A key
            // that an UPDATE OR REPLACE took over is logged as the new key,
            // so the row it replaced is read again too, recursive triggers
            // or not.
            run(q, QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 "
                                  "INSERT INTO %5(key, stamp) SELECT new.%6, randomblob(8) "
                                  "WHERE new.%6 IS NOT old.%6; END")
                       .arg(UpdateTrigger, texts.join(u','), table,
                            appendKey(QStringLiteral("old")), Log, key));
            if (created)
                *created = true;
        }
        run(q, QStringLiteral("INSERT INTO %1(key, stamp) VALUES(NULL, randomblob(8))").arg(Log));
        run(q,
            QStringLiteral("SELECT seq, stamp FROM %1 WHERE seq = last_insert_rowid()").arg(Log));
        if (!q.next())
            throw StoreError(tr("无法建立全文索引：%1").arg(tr("日志无法读回")));
        Anchor anchor{q.value(0).toLongLong(), q.value(1).toByteArray()};
        q.finish();
        run(q, QStringLiteral("RELEASE quillbox_content_log"));
        return anchor;
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK TO quillbox_content_log"));
        q.exec(QStringLiteral("RELEASE quillbox_content_log"));
        throw;
    }
}

bool remove(const QSqlDatabase &notebook) {
    QSqlQuery q(notebook);
    if (!q.exec(QStringLiteral("SAVEPOINT quillbox_content_log")))
        return false;
    bool ok = true;
    for (const QString &t : triggerNames())
        ok = ok && q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
    ok = ok && q.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Log));
    if (!ok)
        q.exec(QStringLiteral("ROLLBACK TO quillbox_content_log"));
    q.exec(QStringLiteral("RELEASE quillbox_content_log"));
    return ok;
}

void tidy(const QSqlDatabase &notebook, const QString &notebookPath) {
    QSqlQuery q(notebook);
    bool former = has(notebook, QStringLiteral("main"), QStringLiteral("table"), FormerIndex);
    for (const QString &t : formerTriggerNames())
        former = former || has(notebook, QStringLiteral("main"), QStringLiteral("trigger"), t);
    if (former) {
        // The triggers first, in a transaction of their own: without them
        // no write touches the old index, whatever becomes of its table.
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            bool ok = true;
            for (const QString &t : formerTriggerNames())
                ok = ok && q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
            q.exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
            if (!ok)
                qCWarning(lcStore)
                    << "cannot drop the former index triggers" << q.lastError().text();
        }
        if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(FormerIndex)))
            dropDamagedFormerIndex(notebook);
    }
    if (!has(notebook, QStringLiteral("main"), QStringLiteral("table"), Log))
        return;
    const std::optional<Anchor> read = ContentCache::anchorOf(notebookPath);
    if (!read) {
        // No cache reads the log: the next index is built afresh anyway.
        if (!remove(notebook))
            qCWarning(lcStore) << "cannot drop the content log";
        return;
    }
    // Only when there is something to let go: a write costs a sync.
    QSqlQuery prune(notebook);
    prune.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE seq < ? LIMIT 1").arg(Log));
    prune.addBindValue(read->seq);
    if (!prune.exec() || !prune.next())
        return;
    prune.finish();
    prune.prepare(QStringLiteral("DELETE FROM %1 WHERE seq < ?").arg(Log));
    prune.addBindValue(read->seq);
    if (!prune.exec())
        qCWarning(lcStore) << "cannot prune the content log" << prune.lastError().text();
}

} // namespace ContentLog
