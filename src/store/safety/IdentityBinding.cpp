// SPDX-License-Identifier: GPL-3.0-or-later
#include "IdentityBinding.h"

#include "History.h"
#include "NoteColumns.h"
#include "RowIdentity.h"
#include "SafetySql.h"
#include "SqlText.h"
#include "StoreLog.h"
#include "Trash.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

namespace IdentityBinding {

namespace {
using SqlText::quoteIdentifier;
namespace C = NoteColumns;

// The column added to the trashed-rows table to hold each trashed row's identity.
const QString RowUid = QStringLiteral("quillbox_uid");

// Existing trashed rows predate identities, so each gets a fresh one that matches no live row.
void bindTrashRows(const QSqlDatabase &db, const QString &what) {
    SafetySql::run(
        db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(Trash::RowsTable, RowUid), {},
        what);
    std::vector<qint64> rowids;
    {
        // The rowids are gathered and this query closed before any UPDATE runs on the same table.
        QSqlQuery q = SafetySql::run(
            db, QStringLiteral("SELECT rowid FROM %1").arg(Trash::RowsTable), {}, what);
        while (q.next())
            rowids.push_back(q.value(0).toLongLong());
    }
    // Each row trashed so far gets an identity of its own, of no row of the table.
    for (qint64 rowid : rowids)
        SafetySql::run(
            db, QStringLiteral("UPDATE %1 SET %2=? WHERE rowid=?").arg(Trash::RowsTable, RowUid),
            {RowIdentity::make(db), rowid}, what);
}

void bindTrashItems(const QSqlDatabase &db, const QString &what) {
    // Each column is added only if absent, so a table that already has Uid gains just ParentUid.
    for (const char *column : {"Uid", "ParentUid"})
        if (!hasColumn(db, Trash::ItemsTable, QString::fromLatin1(column)))
            SafetySql::run(db,
                           QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                               .arg(Trash::ItemsTable, QString::fromLatin1(column)),
                           {}, what);
    // Fills only a NULL Uid, taking the first of the item's rows by quillbox_order. An item with
    // no trashed rows keeps NULL. ParentUid is added here but not filled.
    SafetySql::run(
        db,
        QStringLiteral("UPDATE %1 SET Uid=(SELECT r.%2 FROM %3 r WHERE r.quillbox_item=%1.ItemId "
                       "ORDER BY r.quillbox_order LIMIT 1) WHERE Uid IS NULL")
            .arg(Trash::ItemsTable, RowUid, Trash::RowsTable),
        {}, what);
}

void bindHistory(const QSqlDatabase &db, const QString &what) {
    const QString history = History::TableName;
    SafetySql::run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN Uid TEXT").arg(history), {}, what);
    // The trashed rows each key stood for, oldest delete first.
    struct Trashed {
        QString deletedAt, uid;
    };
    // For each NodeId, the trashed rows with that key and their delete times, in ascending
    // DeletedAt order.
    QHash<qint64, std::vector<Trashed>> trashed;
    if (SafetySql::hasTable(db, Trash::RowsTable) && SafetySql::hasTable(db, Trash::ItemsTable)) {
        QSqlQuery q = SafetySql::run(
            db,
            QStringLiteral("SELECT r.%1, i.DeletedAt, r.%2 FROM %3 r JOIN %4 i "
                           "ON i.ItemId=r.quillbox_item ORDER BY i.DeletedAt")
                .arg(quoteIdentifier(C::NodeId), RowUid, Trash::RowsTable, Trash::ItemsTable),
            {}, what);
        while (q.next())
            trashed[q.value(0).toLongLong()].push_back(
                {q.value(1).toString(), q.value(2).toString()});
    }
    struct Version {
        qint64 id, key;
        QString at;
    };
    std::vector<Version> versions;
    {
        QSqlQuery q = SafetySql::run(
            db,
            QStringLiteral("SELECT VersionId, NodeId, ReplacedAt FROM %1 WHERE Uid IS NULL")
                .arg(history),
            {}, what);
        while (q.next())
            versions.push_back(
                {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString()});
    }
    // Caches one identity per key. A key with no live row gets a single fresh identity, shared by
    // all of its unplaced versions.
    QHash<qint64, QString> current; // the row with the key now, or one of no row
    auto now = [&](qint64 key) {
        auto it = current.constFind(key);
        if (it != current.constEnd())
            return *it;
        QSqlQuery live =
            SafetySql::run(db,
                           QStringLiteral("SELECT 1 FROM %1 WHERE %2=?")
                               .arg(quoteIdentifier(C::Table), quoteIdentifier(C::NodeId)),
                           {key}, what);
        const bool there = live.next();
        live.finish();
        const QString uid = there ? RowIdentity::of(db, key) : RowIdentity::make(db);
        current.insert(key, uid);
        return uid;
    };
    // Each version goes to the first delete of its key at or after its ReplacedAt. For example, if
    // key 7 was deleted at T1 and T2 and a version was replaced between them, it goes to the row
    // deleted at T2. Later versions, or a match whose uid is empty, go to the key's current row.
    // Times are compared as text.
    for (const Version &v : versions) {
        // Replaced before a delete of that key: the version is the deleted row's.
        QString uid;
        for (const Trashed &t : trashed.value(v.key))
            if (t.deletedAt >= v.at) {
                uid = t.uid;
                break;
            }
        if (uid.isEmpty())
            uid = now(v.key);
        SafetySql::run(db, QStringLiteral("UPDATE %1 SET Uid=? WHERE VersionId=?").arg(history),
                       {uid, v.id}, what);
    }
    qCInfo(lcStore) << "bound" << versions.size() << "versions to their rows' identities";
}

} // namespace

// A failed prepare or exec counts as "no such column". The match ignores case.
bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name=? COLLATE NOCASE"));
    q.addBindValue(table);
    q.addBindValue(column);
    return q.exec() && q.next();
}

// Each step runs only when its table exists and the marking column is absent, so repeated calls do
// nothing. Trashed rows come first because both the items' Uid fill and the history binding read
// their identities.
void ensure(const QSqlDatabase &db, const QString &what) {
    const bool rows = SafetySql::hasTable(db, Trash::RowsTable);
    if (rows && !hasColumn(db, Trash::RowsTable, RowUid))
        bindTrashRows(db, what);
    if (SafetySql::hasTable(db, Trash::ItemsTable) &&
        !hasColumn(db, Trash::ItemsTable, QStringLiteral("ParentUid")))
        bindTrashItems(db, what);
    if (SafetySql::hasTable(db, History::TableName) &&
        !hasColumn(db, History::TableName, UidColumn))
        bindHistory(db, what);
}

} // namespace IdentityBinding
