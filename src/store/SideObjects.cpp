// SPDX-License-Identifier: GPL-3.0-or-later
#include "SideObjects.h"

#include "RawStatement.h"
#include "SqlText.h"
#include "StoreError.h"
#include "StoreLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace SideObjects {

namespace {
using SqlText::quoteIdentifier;

// The savepoint name that preflight() and write() both use.
const QString Guard = QStringLiteral("quillbox_guard");

[[noreturn]] void refused(const QString &what, const QSqlError &error) {
    throw RefusedError(what, error.nativeErrorCode().toInt(), error.databaseText());
}

// Back to where the guard began, then out of it. `outermost`: a transaction
// that met damaged pages refuses even to end, and is rolled back whole.
void undo(const QSqlDatabase &db, bool outermost) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK TO ") + Guard);
    q.exec(QStringLiteral("RELEASE ") + Guard);
    sqlite3 *handle = RawStatement::handleOf(db);
    if (outermost && handle && !sqlite3_get_autocommit(handle))
        q.exec(QStringLiteral("ROLLBACK"));
}
} // namespace

// The low byte of an extended result code is the primary code. A refusal counts as possibly the
// program's own doing when pages are corrupt or when the message names an object with the
// program's prefix.
bool mayHaveCaused(const RefusedError &error) {
    if ((error.code() & 0xff) == SQLITE_CORRUPT)
        return true;
    return error.reason().contains(QStringLiteral("quillbox_"), Qt::CaseInsensitive);
}

// Removes schema entries directly, for objects too damaged to DROP. For a table, every entry with
// that tbl_name goes, its indexes and triggers included. writable_schema is reset even when a step
// fails.
bool unlink(const QSqlDatabase &db, const QString &type, const QString &name) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next())
        return false;
    const int version = q.value(0).toInt();
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA writable_schema=ON")))
        return false;
    bool ok = q.prepare(type == QStringLiteral("table")
                            ? QStringLiteral("DELETE FROM sqlite_master WHERE tbl_name=?")
                            : QStringLiteral("DELETE FROM sqlite_master WHERE name=? AND type=?"));
    q.addBindValue(name);
    if (type != QStringLiteral("table"))
        q.addBindValue(type);
    ok = ok && q.exec();
    // A new schema version makes every connection read the schema again;
    // RESET makes this one do so at once.
    ok = ok && q.exec(QStringLiteral("PRAGMA schema_version=%1").arg(version + 1));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA writable_schema=RESET"));
    if (!ok)
        qCWarning(lcStore).noquote()
            << "cannot take" << name << "out of the schema:" << q.lastError().text();
    return ok;
}

// Looks only at the program's prefixed indexes on `table`. Counting through each index forces
// every page of it to be read. If the list itself cannot be read, nothing is reported as damaged.
QStringList damagedIndexes(const QSqlDatabase &db, const QString &table) {
    QStringList indexes, damaged;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND "
                                 "tbl_name=? COLLATE NOCASE AND name LIKE 'quillbox\\_%' "
                                 "ESCAPE '\\'"));
        q.addBindValue(table);
        if (!q.exec())
            return {};
        while (q.next())
            indexes << q.value(0).toString();
    }
    for (const QString &index : indexes) {
        // Every page of the index, and no text of the table.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM %1 INDEXED BY %2")
                        .arg(quoteIdentifier(table), quoteIdentifier(index))) ||
            !q.next()) {
            qCWarning(lcStore).noquote()
                << "index" << index << "cannot be read:" << q.lastError().text();
            damaged << index;
        }
    }
    return damaged;
}

// Drops every prefixed trigger on the table, then unlinks the damaged indexes. It stops at the
// first failure and returns false, with the earlier steps already done.
bool shed(const QSqlDatabase &db, const QString &table, const QStringList &damaged) {
    QStringList triggers;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND "
                                 "tbl_name=? COLLATE NOCASE AND name LIKE 'quillbox\\_%' "
                                 "ESCAPE '\\'"));
        q.addBindValue(table);
        if (!q.exec())
            return false;
        while (q.next())
            triggers << q.value(0).toString();
    }
    for (const QString &name : triggers) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoteIdentifier(name))))
            return false;
        qCWarning(lcStore).noquote() << "took trigger" << name << "off the note table";
    }
    for (const QString &name : damaged) {
        if (!unlink(db, QStringLiteral("index"), name))
            return false;
        qCWarning(lcStore).noquote() << "took the damaged index" << name << "off the note table";
    }
    return true;
}

// Each of the three writes is only prepared, never run. A prepare failure that mayHaveCaused()
// attributes to the program leads to one shed inside the guard, which is rolled back if shedding
// fails.
void preflight(const QSqlDatabase &db, const QString &table) {
    const QString t = quoteIdentifier(table);
    for (const QString &sql : {QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t),
                               QStringLiteral("UPDATE %1 SET rowid=rowid").arg(t),
                               QStringLiteral("DELETE FROM %1").arg(t)}) {
        const RawStatement prepared(db, sql);
        if (prepared.ok() ||
            !mayHaveCaused(RefusedError(QString(), prepared.errorCode(), prepared.errorText())))
            continue;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SAVEPOINT ") + Guard))
            return;
        if (shed(db, table))
            q.exec(QStringLiteral("RELEASE ") + Guard);
        else
            undo(db, false);
        return;
    }
}

// Runs `work` inside the guard. After a refusal that mayHaveCaused() accepts, it retries once,
// having shed first. Corrupt pages are retried only for the outermost caller, because undo() then
// ends the whole transaction and damagedIndexes() can read the pages.
void write(const QSqlDatabase &db, const QString &table, const QString &what,
           const std::function<void()> &work) {
    sqlite3 *handle = RawStatement::handleOf(db);
    // "Outermost" means no transaction was open on entry, or no handle was available.
    const bool outermost = !handle || sqlite3_get_autocommit(handle);
    QStringList damaged;
    for (int attempt = 0;; ++attempt) {
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SAVEPOINT ") + Guard))
                refused(what, q.lastError());
        }
        try {
            // The retry sheds triggers and any damaged indexes first. A failure to shed becomes a
            // plain StoreError.
            if (attempt > 0 && !shed(db, table, damaged))
                throw StoreError(what);
            work();
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("RELEASE ") + Guard))
                refused(what, q.lastError());
            return;
        } catch (const RefusedError &e) {
            undo(db, outermost);
            const bool pages = (e.code() & 0xff) == SQLITE_CORRUPT;
            if (attempt > 0 || !mayHaveCaused(e) || (pages && !outermost))
                throw;
            qCWarning(lcStore).noquote()
                << "a write was refused, maybe by something of ours:" << e.reason();
            // Back outside any transaction: the pages can be looked at.
            if (pages)
                damaged = damagedIndexes(db, table);
        } catch (...) {
            undo(db, outermost);
            throw;
        }
    }
}

} // namespace SideObjects
