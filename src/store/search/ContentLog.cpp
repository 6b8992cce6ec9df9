// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentLog.h"

#include "ContentCache.h"
#include "store/NoteColumns.h"
#include "store/RawStatement.h"
#include "store/SideObjects.h"
#include "store/SqlText.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

namespace ContentLog {
namespace {

namespace C = NoteColumns;
using SqlText::quoteIdentifier;

const QString Log = QStringLiteral("quillbox_content_log");
const QString Readers = QStringLiteral("quillbox_log_readers");
const QString InsertTrigger = QStringLiteral("quillbox_content_log_insert");
const QString UpdateTrigger = QStringLiteral("quillbox_content_log_update");
const QString DeleteTrigger = QStringLiteral("quillbox_content_log_delete");
const QString FormerIndex = QStringLiteral("quillbox_content");

// No constraint a row could break, whatever conflict clause the write that
// fires the trigger carries: the key of a row is given by SQLite.
const QString LogSql = QStringLiteral(
    "CREATE TABLE quillbox_content_log(seq INTEGER PRIMARY KEY, key INTEGER, stamp BLOB, "
    "op TEXT, was INTEGER)");

// A content cache this far behind is built again rather than brought up to date.
constexpr qint64 MostRowsBehind = 50000;

QString tr(const char *text) {
    return QCoreApplication::translate("ContentIndex", text);
}

QString schemaPrefix(const QString &schema) {
    return quoteIdentifier(schema) + u'.';
}

std::optional<QString> stored(const QSqlDatabase &db, const QString &schema, const QString &type,
                              const QString &name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sql FROM %1sqlite_master WHERE type=? AND name=?")
                  .arg(schemaPrefix(schema)));
    q.addBindValue(type);
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void run(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql))
        throw StoreError(tr("无法建立全文索引：%1").arg(q.lastError().text()));
}

QString append(const QString &key, const QString &op) {
    return QStringLiteral("INSERT INTO %1(key, stamp, op) VALUES(%2, randomblob(8), '%3');")
        .arg(Log, key, op);
}

// The triggers as this program makes them on the note table of `schema`,
// over the searched texts the table has; none where it has no key.
QStringList triggerTexts(const QSqlDatabase &db, const QString &schema) {
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA %1table_info(%2)")
                       .arg(schemaPrefix(schema), quoteIdentifier(C::Table))))
        return {};
    bool hasKey = false;
    QStringList texts;
    while (info.next()) {
        const QString name = info.value(1).toString();
        hasKey = hasKey || name.compare(C::NodeId, Qt::CaseInsensitive) == 0;
        for (const QString &c : {C::Title, C::Info, C::DemoInfo, C::RichInfo})
            if (name.compare(c, Qt::CaseInsensitive) == 0)
                texts << c;
    }
    if (!hasKey)
        return {};
    const QString table = quoteIdentifier(C::Table);
    const QString key = quoteIdentifier(C::NodeId);
    // Any UPDATE, however it names the key (NodeId, rowid, _rowid_, oid):
    // the WHEN compares the key and the texts as bytes, so that neither a
    // collation nor a change of case hides a change.
    QStringList changed{QStringLiteral("old.%1 IS NOT new.%1").arg(key)};
    for (const QString &t : texts)
        changed << QStringLiteral("CAST(old.%1 AS BLOB) IS NOT CAST(new.%1 AS BLOB)")
                       .arg(quoteIdentifier(t));
    return {
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
            .arg(InsertTrigger, table, append(QStringLiteral("new.") + key, QStringLiteral("i"))),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN %3 BEGIN %4 INSERT INTO "
                       "%5(key, stamp, op, was) SELECT new.%6, randomblob(8), 'k', old.%6 "
                       "WHERE new.%6 IS NOT old.%6; END")
            .arg(UpdateTrigger, table, changed.join(QStringLiteral(" OR ")),
                 append(QStringLiteral("old.") + key, QStringLiteral("u")), Log, key),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
            .arg(DeleteTrigger, table, append(QStringLiteral("old.") + key, QStringLiteral("d")))};
}

// The log as this program makes it, with nothing of anyone else's on it.
bool logIsOurs(const QSqlDatabase &db, const QString &schema) {
    if (stored(db, schema, QStringLiteral("table"), Log) != LogSql)
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM %1sqlite_master WHERE tbl_name=? AND name<>?")
                  .arg(schemaPrefix(schema)));
    q.addBindValue(Log);
    q.addBindValue(Log);
    return q.exec() && q.next() && q.value(0).toInt() == 0;
}

bool triggersAreOurs(const QSqlDatabase &db, const QString &schema) {
    const QStringList expected = triggerTexts(db, schema);
    if (expected.isEmpty())
        return false;
    const QStringList names = triggerNames();
    for (int i = 0; i < names.size(); ++i)
        if (stored(db, schema, QStringLiteral("trigger"), names[i]) != expected[i])
            return false;
    return true;
}

bool anyOfOurs(const QSqlDatabase &db) {
    if (stored(db, QStringLiteral("main"), QStringLiteral("table"), Log) ||
        stored(db, QStringLiteral("main"), QStringLiteral("table"), Readers))
        return true;
    for (const QString &t : triggerNames())
        if (stored(db, QStringLiteral("main"), QStringLiteral("trigger"), t))
            return true;
    return false;
}

// Drops a table of ours; one whose pages are damaged is taken out of the
// schema instead, as freeing them would fail.
bool dropTable(const QSqlDatabase &db, const QString &name, bool damaged) {
    if (!stored(db, QStringLiteral("main"), QStringLiteral("table"), name))
        return true;
    if (damaged)
        return SideObjects::unlink(db, QStringLiteral("table"), name);
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(name))))
        return true;
    qCWarning(lcStore).noquote() << "cannot drop" << name << q.lastError().text();
    return false;
}

// Whether the pages of `table` can all be read; asked outside a transaction.
bool tableSound(const QSqlDatabase &db, const QString &table) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(quoteIdentifier(table))) &&
           q.next() && q.value(0).toString() == QStringLiteral("ok") && !q.next();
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

void dropFormerIndex(const QSqlDatabase &notebook) {
    const QString main = QStringLiteral("main");
    bool former = stored(notebook, main, QStringLiteral("table"), FormerIndex).has_value();
    for (const QString &t : formerTriggerNames())
        former = former || stored(notebook, main, QStringLiteral("trigger"), t);
    if (!former)
        return;
    // The triggers first, in a transaction of their own: without them
    // no write touches the old index, whatever becomes of its table.
    QSqlQuery q(notebook);
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        bool ok = true;
        for (const QString &t : formerTriggerNames())
            ok = ok && q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
        q.exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        if (!ok)
            qCWarning(lcStore) << "cannot drop the former index triggers" << q.lastError().text();
    }
    if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(FormerIndex)))
        dropDamagedFormerIndex(notebook);
}

std::vector<std::pair<QString, Anchor>> registeredReaders(const QSqlDatabase &db) {
    std::vector<std::pair<QString, Anchor>> readers;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Name, Seq, Stamp FROM %1").arg(Readers)))
        return readers;
    while (q.next())
        readers.emplace_back(q.value(0).toString(),
                             Anchor{q.value(1).toLongLong(), q.value(2).toByteArray()});
    return readers;
}

// Whether the content cache, reading from `from`, is so far behind that a
// build pays better than following.
bool tooFarBehind(const QSqlDatabase &db, qint64 from) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*), count(DISTINCT key) FROM (SELECT key FROM %1 "
                             "WHERE seq > ? LIMIT %2)")
                  .arg(Log)
                  .arg(MostRowsBehind + 1));
    q.addBindValue(from);
    return q.exec() && q.next() &&
           (q.value(0).toLongLong() > MostRowsBehind || q.value(1).toLongLong() > MostToFollow);
}

// Lets go of the rows before `floor`; every row when there is none to keep.
void prune(const QSqlDatabase &db, std::optional<qint64> floor) {
    QSqlQuery q(db);
    const QString where = floor ? QStringLiteral(" WHERE seq < ?") : QString();
    // Only when there is something to let go: a write costs a sync.
    q.prepare(QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(Log, where));
    if (floor)
        q.addBindValue(*floor);
    if (!q.exec() || !q.next())
        return;
    q.finish();
    q.prepare(QStringLiteral("DELETE FROM %1%2").arg(Log, where));
    if (floor)
        q.addBindValue(*floor);
    if (!q.exec())
        qCWarning(lcStore) << "cannot prune the change log" << q.lastError().text();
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
    return logIsOurs(db, schema) && triggersAreOurs(db, schema);
}

void ensure(const QSqlDatabase &notebook, bool *fresh) {
    if (fresh)
        *fresh = false;
    const QString main = QStringLiteral("main");
    const QStringList expected = triggerTexts(notebook, main);
    if (expected.isEmpty())
        throw StoreError(tr("无法建立全文索引：%1").arg(tr("笔记表没有 NodeId 列")));
    // Pages are only looked at outside a transaction: SQLite gives up on a
    // write transaction that met damaged ones.
    sqlite3 *handle = RawStatement::handleOf(notebook);
    const bool outside = handle && sqlite3_get_autocommit(handle);
    const bool ours = logIsOurs(notebook, main);
    const bool damaged = ours && outside && !tableSound(notebook, Log);
    if (ours && !damaged && triggersAreOurs(notebook, main))
        return;
    // Whatever was missing, damaged or someone else's: changes may have gone
    // unlogged, so the log starts again, empty, and its readers see that.
    QSqlQuery q(notebook);
    run(q, QStringLiteral("SAVEPOINT quillbox_content_log"));
    try {
        for (const QString &t : triggerNames())
            run(q, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
        if (!dropTable(notebook, Log, damaged))
            throw StoreError(tr("无法建立全文索引：%1").arg(tr("日志表已损坏")));
        run(q, LogSql);
        for (const QString &sql : expected)
            run(q, sql);
        run(q, QStringLiteral("RELEASE quillbox_content_log"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK TO quillbox_content_log"));
        q.exec(QStringLiteral("RELEASE quillbox_content_log"));
        throw;
    }
    qCInfo(lcStore) << "the change log was made afresh";
    if (fresh)
        *fresh = true;
}

Anchor mark(const QSqlDatabase &notebook, bool *created) {
    if (created)
        *created = false;
    const bool existed =
        stored(notebook, QStringLiteral("main"), QStringLiteral("table"), Log).has_value();
    ensure(notebook);
    QSqlQuery q(notebook);
    run(q, QStringLiteral("SAVEPOINT quillbox_content_mark"));
    try {
        run(q, QStringLiteral("INSERT INTO %1(key, stamp) VALUES(NULL, randomblob(8))").arg(Log));
        run(q,
            QStringLiteral("SELECT seq, stamp FROM %1 WHERE seq = last_insert_rowid()").arg(Log));
        if (!q.next())
            throw StoreError(tr("无法建立全文索引：%1").arg(tr("日志无法读回")));
        Anchor anchor{q.value(0).toLongLong(), q.value(1).toByteArray()};
        q.finish();
        run(q, QStringLiteral("RELEASE quillbox_content_mark"));
        if (created)
            *created = !existed;
        return anchor;
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK TO quillbox_content_mark"));
        q.exec(QStringLiteral("RELEASE quillbox_content_mark"));
        throw;
    }
}

void mend(const QSqlDatabase &notebook) {
    sqlite3 *handle = RawStatement::handleOf(notebook);
    if (!handle || !sqlite3_get_autocommit(handle))
        return; // never inside a write of ours
    static thread_local QHash<QString, qint64> seen;
    QSqlQuery q(notebook);
    if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next())
        return;
    const qint64 version = q.value(0).toLongLong();
    q.finish();
    const QString key = notebook.connectionName() + u'\n' + notebook.databaseName();
    if (seen.value(key, -1) == version)
        return;
    seen.insert(key, version);
    bool triggers = false;
    for (const QString &t : triggerNames())
        triggers =
            triggers || stored(notebook, QStringLiteral("main"), QStringLiteral("trigger"), t);
    if (!triggers && !hasReaders(notebook))
        return; // nothing of ours on the note table that could fail
    try {
        ensure(notebook);
    } catch (const StoreError &e) {
        qCWarning(lcStore).noquote() << "cannot mend the change log:" << e.message();
    }
}

bool holds(const QSqlDatabase &db, const Anchor &anchor, const QString &schema) {
    if (anchor.stamp.isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT stamp FROM %1%2 WHERE seq=?").arg(schemaPrefix(schema), Log));
    q.addBindValue(anchor.seq);
    return q.exec() && q.next() && q.value(0).toByteArray() == anchor.stamp;
}

std::optional<Anchor> readerAt(const QSqlDatabase &notebook, const QString &reader) {
    QSqlQuery q(notebook);
    q.prepare(QStringLiteral("SELECT Seq, Stamp FROM %1 WHERE Name=?").arg(Readers));
    q.addBindValue(reader);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Anchor{q.value(0).toLongLong(), q.value(1).toByteArray()};
}

bool hasReaders(const QSqlDatabase &notebook) {
    return !registeredReaders(notebook).empty();
}

void setReader(const QSqlDatabase &notebook, const QString &reader, const Anchor &at) {
    QSqlQuery q(notebook);
    run(q, QStringLiteral("CREATE TABLE IF NOT EXISTS %1(Name TEXT PRIMARY KEY, "
                          "Seq INTEGER NOT NULL, Stamp BLOB NOT NULL)")
               .arg(Readers));
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO %1(Name, Seq, Stamp) VALUES(?,?,?)").arg(Readers));
    q.addBindValue(reader);
    q.addBindValue(at.seq);
    q.addBindValue(at.stamp);
    if (!q.exec())
        throw StoreError(tr("无法记录变更：%1").arg(q.lastError().text()));
}

bool remove(const QSqlDatabase &notebook) {
    // Pages are looked at before the transaction, which they would spoil.
    QStringList damaged;
    sqlite3 *handle = RawStatement::handleOf(notebook);
    if (handle && sqlite3_get_autocommit(handle))
        for (const QString &t : {Log, Readers})
            if (stored(notebook, QStringLiteral("main"), QStringLiteral("table"), t) &&
                !tableSound(notebook, t))
                damaged << t;
    QSqlQuery q(notebook);
    if (!q.exec(QStringLiteral("SAVEPOINT quillbox_content_log")))
        return false;
    bool ok = true;
    for (const QString &t : triggerNames())
        ok = ok && q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
    ok = ok && dropTable(notebook, Log, damaged.contains(Log)) &&
         dropTable(notebook, Readers, damaged.contains(Readers));
    if (!ok)
        q.exec(QStringLiteral("ROLLBACK TO quillbox_content_log"));
    q.exec(QStringLiteral("RELEASE quillbox_content_log"));
    return ok;
}

void tidy(const QSqlDatabase &notebook, const QString &notebookPath) {
    dropFormerIndex(notebook);
    std::optional<Anchor> cache = ContentCache::anchorOf(notebookPath);
    const auto readers = registeredReaders(notebook);
    if (!cache && readers.empty()) {
        // No one reads the log: nothing of it need stay on the note table.
        if (anyOfOurs(notebook) && !remove(notebook))
            qCWarning(lcStore) << "cannot drop the change log";
        return;
    }
    bool fresh = false;
    try {
        ensure(notebook, &fresh);
    } catch (const StoreError &e) {
        // Left as it is; a write it refuses goes through without it.
        qCWarning(lcStore).noquote() << "cannot mend the change log:" << e.message();
        return;
    }
    if (fresh)
        return; // an empty log: nothing to let go, and no reader finds its place
    if (cache && (!holds(notebook, *cache) || tooFarBehind(notebook, cache->seq))) {
        // Stale either way: built again when the content search is next used,
        // and its part of the log goes now.
        if (holds(notebook, *cache))
            ContentCache::discard(notebookPath);
        cache.reset();
    }
    std::optional<qint64> floor;
    auto keep = [&](const Anchor &a) {
        if (holds(notebook, a))
            floor = floor ? std::min(*floor, a.seq) : a.seq;
    };
    if (cache)
        keep(*cache);
    for (const auto &reader : readers)
        keep(reader.second);
    prune(notebook, floor);
}

} // namespace ContentLog
