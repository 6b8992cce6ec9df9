// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowIdentity.h"

#include "NoteColumns.h"
#include "RawStatement.h"
#include "SqlText.h"
#include "StoreError.h"
#include "StoreLog.h"
#include "search/ContentLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace RowIdentity {

namespace {
namespace C = NoteColumns;
using SqlText::quoteIdentifier;

// The name this reader of the change log goes by.
const QString Reader = QStringLiteral("identity");

QString tr(const char *text) {
    return QCoreApplication::translate("RowIdentity", text);
}

// Prepares, binds `values` positionally in order, and executes. Any prepare or exec failure
// becomes a RefusedError that carries SQLite's native error code and database text. The query is
// forward-only and comes back before its first row, so callers must call next() to read a result.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {}) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw RefusedError(tr("无法记录条目身份：%1").arg(q.lastError().text()),
                           q.lastError().nativeErrorCode().toInt(), q.lastError().databaseText());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw RefusedError(tr("无法记录条目身份：%1").arg(q.lastError().text()),
                           q.lastError().nativeErrorCode().toInt(), q.lastError().databaseText());
    return q;
}

// A failed query counts as "no table" rather than throwing.
bool hasTable(const QSqlDatabase &db) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(TableName);
    return q.exec() && q.next();
}

// sqlite3_db_readonly gives 1 for a read-only database and -1 when there is no "main" schema;
// both, like a missing handle, count as not writable.
bool writable(const QSqlDatabase &db) {
    sqlite3 *handle = RawStatement::handleOf(db);
    return handle && sqlite3_db_readonly(handle, "main") == 0;
}

// SQLite's autocommit flag is nonzero only while no transaction or savepoint is open. A missing
// handle counts as being inside one.
bool outsideTransaction(const QSqlDatabase &db) {
    sqlite3 *handle = RawStatement::handleOf(db);
    return handle && sqlite3_get_autocommit(handle);
}

// Both statements are idempotent. The partial unique index lets any number of identities hold a
// NULL NodeId, while no two identities can share one live key.
void ensureTable(const QSqlDatabase &db) {
    run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (Uid TEXT PRIMARY KEY NOT NULL, "
                           "NodeId INTEGER, SeenAt TEXT NOT NULL)")
                .arg(TableName));
    run(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1_node ON %1(NodeId) "
                           "WHERE NodeId IS NOT NULL")
                .arg(TableName));
}

// A fixed-width UTC text with milliseconds, so SeenAt values sort in time order when compared as
// strings.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Sixteen random bytes from SQLite, hex-encoded in lower case, give 32 characters.
QString newUid(const QSqlDatabase &db) {
    QSqlQuery q = run(db, QStringLiteral("SELECT lower(hex(randomblob(16)))"));
    q.next();
    return q.value(0).toString();
}

// Without the log, all there is to go by is the keys: an identity whose
// key is no longer in the table lets go of it.
void reconcile(const QSqlDatabase &db) {
    // An identity whose key is still present keeps it even if a different row now holds that key;
    // the keys alone cannot tell the two apart.
    run(db, QStringLiteral("UPDATE %1 SET NodeId=NULL WHERE NodeId IS NOT NULL AND NOT EXISTS "
                           "(SELECT 1 FROM %2 d WHERE d.%3 = %1.NodeId)")
                .arg(TableName, quoteIdentifier(C::Table), quoteIdentifier(C::NodeId)));
}

// The newest row of the log, a marker made where it is empty.
ContentLog::Anchor newest(const QSqlDatabase &db) {
    QSqlQuery q = run(db, QStringLiteral("SELECT seq, stamp FROM %1 ORDER BY seq DESC LIMIT 1")
                              .arg(ContentLog::tableName()));
    // finish() ends the read of the empty log before ContentLog::mark is asked to write its
    // marker.
    if (q.next())
        return {q.value(0).toLongLong(), q.value(1).toByteArray()};
    q.finish();
    return ContentLog::mark(db);
}

// Applies the log entries after this reader's position to the identity table, then moves the
// reader to the newest entry. It falls back to reconcile() when the log cannot be used.
void catchUp(const QSqlDatabase &db) {
    if (!ContentLog::installed(db)) {
        // A log that is there but not whole is mended outside a transaction
        // (follow()), where its pages can be looked at first; inside one,
        // only a missing log is made, and otherwise the keys serve until the
        // log is mended.
        QSqlQuery q(db);
        // Matches any schema object with the log's name, not only a table, so a damaged log is
        // also left for follow() to mend.
        q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name=?"));
        q.addBindValue(ContentLog::tableName());
        if (q.exec() && q.next()) {
            q.finish();
            reconcile(db);
            return;
        }
        q.finish();
        ContentLog::ensure(db);
    }
    const std::optional<ContentLog::Anchor> at = ContentLog::readerAt(db, Reader);
    // A reader never recorded, or an anchor the log no longer holds, means the entries in between
    // cannot be trusted.
    if (!at || !ContentLog::holds(db, *at)) {
        // Changes went unlogged meanwhile.
        reconcile(db);
        ContentLog::setReader(db, Reader, newest(db));
        return;
    }
    // Entries are taken in seq order, so a later change to a key overrides an earlier one. `key`
    // is the key a row now has or gave up; for 'k', `was` is the key that row had before.
    QSqlQuery changes = run(db,
                            QStringLiteral("SELECT op, key, was FROM %1 WHERE seq > ? AND op IN "
                                           "('d','k') ORDER BY seq")
                                .arg(ContentLog::tableName()),
                            {at->seq});
    // Both statements are prepared once and reused for every entry.
    QSqlQuery let(db), take(db);
    let.prepare(QStringLiteral("UPDATE %1 SET NodeId=NULL WHERE NodeId=?").arg(TableName));
    take.prepare(QStringLiteral("UPDATE %1 SET NodeId=? WHERE NodeId=?").arg(TableName));
    while (changes.next()) {
        const qint64 key = changes.value(1).toLongLong();
        // A deleted row's key, or the key another row took over, is free.
        let.bindValue(0, key);
        bool ok = let.exec();
        // For example, row 5 becomes row 9 while identity A holds 5 and B holds 9: `let` clears B,
        // then `take` moves A from 5 to 9.
        if (ok && changes.value(0).toString() == QStringLiteral("k")) {
            take.bindValue(0, key);
            take.bindValue(1, changes.value(2).toLongLong());
            ok = take.exec();
        }
        if (!ok) {
            // Blame falls on `let` if it failed, and otherwise on `take`.
            const QSqlError e = (let.lastError().isValid() ? let : take).lastError();
            throw RefusedError(tr("无法记录条目身份：%1").arg(e.text()),
                               e.nativeErrorCode().toInt(), e.databaseText());
        }
    }
    changes.finish();
    const ContentLog::Anchor last = newest(db);
    // The reader is written only when something new was logged, or when newest() just made a
    // marker at a different seq.
    if (last.seq != at->seq)
        ContentLog::setReader(db, Reader, last);
}

// `made` tells that the caller has just created or ensured the table, which skips the existence
// check. Mending the log is tried only outside a transaction, as catchUp() expects.
void follow(const QSqlDatabase &db, bool made) {
    if (!writable(db) || (!made && !hasTable(db)))
        return;
    if (outsideTransaction(db) && !ContentLog::installed(db))
        ContentLog::ensure(db);
    // One transaction, so that no other program's write falls between
    // reading the log and moving past it.
    run(db, QStringLiteral("SAVEPOINT quillbox_identity"));
    try {
        catchUp(db);
        run(db, QStringLiteral("RELEASE quillbox_identity"));
    } catch (...) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK TO quillbox_identity"));
        q.exec(QStringLiteral("RELEASE quillbox_identity"));
        throw;
    }
}

} // namespace

void follow(const QSqlDatabase &db) {
    follow(db, false);
}

QString of(const QSqlDatabase &db, qint64 nodeId) {
    // The batch form returns one uid per id in order, or throws, so front() always exists.
    return of(db, std::vector<qint64>{nodeId}).front();
}

// Runs in its own savepoint, so a failure part way through keeps none of the new identities. The
// log is followed before any lookup, so a reused key is not matched to its old identity. An empty
// list still creates the table and follows the log.
QStringList of(const QSqlDatabase &db, const std::vector<qint64> &nodeIds) {
    QStringList uids;
    run(db, QStringLiteral("SAVEPOINT quillbox_identity_of"));
    try {
        const bool made = !hasTable(db);
        if (made)
            ensureTable(db);
        follow(db, true);
        QSqlQuery add(db);
        if (!add.prepare(QStringLiteral("INSERT INTO %1 (Uid, NodeId, SeenAt) VALUES (?,?,?)")
                             .arg(TableName)))
            throw RefusedError(tr("无法记录条目身份：%1").arg(add.lastError().text()),
                               add.lastError().nativeErrorCode().toInt(),
                               add.lastError().databaseText());
        // Every identity made in one call gets the same SeenAt.
        const QString seen = now();
        for (qint64 nodeId : nodeIds) {
            // When an id appears twice, its second occurrence finds the identity that was just
            // inserted for the first.
            if (auto uid = find(db, nodeId)) {
                uids << *uid;
                continue;
            }
            // First sight of this row.
            const QString uid = newUid(db);
            add.bindValue(0, uid);
            add.bindValue(1, nodeId);
            add.bindValue(2, seen);
            if (!add.exec())
                throw RefusedError(tr("无法记录条目身份：%1").arg(add.lastError().text()),
                                   add.lastError().nativeErrorCode().toInt(),
                                   add.lastError().databaseText());
            uids << uid;
        }
        run(db, QStringLiteral("RELEASE quillbox_identity_of"));
    } catch (...) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK TO quillbox_identity_of"));
        q.exec(QStringLiteral("RELEASE quillbox_identity_of"));
        throw;
    }
    return uids;
}

// Gives nullopt both when no identity holds the key and when the query fails. The unique index
// allows at most one match.
std::optional<QString> find(const QSqlDatabase &db, qint64 nodeId) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Uid FROM %1 WHERE NodeId=?").arg(TableName));
    q.addBindValue(nodeId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// An unknown uid and a detached identity (NULL NodeId) both give nullopt.
std::optional<qint64> keyOf(const QSqlDatabase &db, const QString &uid) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT NodeId FROM %1 WHERE Uid=? AND NodeId IS NOT NULL").arg(TableName));
    q.addBindValue(uid);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// Because NodeId is NULL, the unique index cannot conflict with it. The log is not followed here.
QString make(const QSqlDatabase &db) {
    ensureTable(db);
    const QString uid = newUid(db);
    run(db, QStringLiteral("INSERT INTO %1 (Uid, NodeId, SeenAt) VALUES (?,NULL,?)").arg(TableName),
        {uid, now()});
    return uid;
}

namespace {
// Runs `sql` (one bound Uid) once for each of `uids`.
void forEachUid(const QSqlDatabase &db, const QString &sql, const QStringList &uids) {
    QSqlQuery q(db);
    // If `sql` cannot be prepared, nothing is done. A failing exec throws at that uid, after the
    // earlier uids have already been handled.
    if (!q.prepare(sql))
        return;
    for (const QString &uid : uids) {
        q.bindValue(0, uid);
        if (!q.exec())
            throw RefusedError(tr("无法记录条目身份：%1").arg(q.lastError().text()),
                               q.lastError().nativeErrorCode().toInt(),
                               q.lastError().databaseText());
    }
}
} // namespace

void detach(const QSqlDatabase &db, const QStringList &uids) {
    // The identity row stays, so attach() can later give it a key again. Uids that are not in the
    // table change nothing.
    forEachUid(db, QStringLiteral("UPDATE %1 SET NodeId=NULL WHERE Uid=?").arg(TableName), uids);
}

void attach(const QSqlDatabase &db, const QString &uid, qint64 nodeId) {
    ensureTable(db);
    // Whatever happened before this moment is taken first, so that a later
    // look at the log never undoes this.
    follow(db, true);
    // The key must be freed from any other identity first; otherwise the unique index on NodeId
    // rejects the upsert below.
    run(db, QStringLiteral("UPDATE %1 SET NodeId=NULL WHERE NodeId=? AND Uid<>?").arg(TableName),
        {nodeId, uid});
    // A uid not yet in the table is inserted with the current SeenAt. An existing uid keeps its
    // original SeenAt and only takes the new key.
    run(db,
        QStringLiteral("INSERT INTO %1 (Uid, NodeId, SeenAt) VALUES (?,?,?) "
                       "ON CONFLICT(Uid) DO UPDATE SET NodeId=excluded.NodeId")
            .arg(TableName),
        {uid, nodeId, now()});
}

void forget(const QSqlDatabase &db, const QStringList &uids) {
    // An empty list, or a notebook without the table, does nothing, and the table is not created.
    if (uids.isEmpty() || !hasTable(db))
        return;
    forEachUid(db, QStringLiteral("DELETE FROM %1 WHERE Uid=?").arg(TableName), uids);
}

} // namespace RowIdentity
