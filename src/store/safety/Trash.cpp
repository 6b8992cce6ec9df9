// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trash.h"

#include "History.h"
#include "IdentityBinding.h"
#include "NoteColumns.h"
#include "NoteCursor.h"
#include "NoteTable.h"
#include "RowIdentity.h"
#include "SafetySql.h"
#include "Savepoint.h"
#include "SideObjects.h"
#include "SqlText.h"
#include "StoreError.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <optional>

// Moves a note row and everything beneath it out of the note table into two side tables, and
// brings them back. moveToTrash gathers the subtree breadth first and records one item row (title,
// path, counts, identities). It copies each row's full set of columns into the rows table under
// that item and an order number, then deletes the rows from the note table and detaches their
// identities. restore reinserts the rows, gives new keys to rows whose keys were taken, and puts
// the root back under its folder, found by identity; purge drops items together with their history
// and identities. After each write, m_table, the in-memory table, is told what changed.
const QString Trash::ItemsTable = QStringLiteral("quillbox_trash");
const QString Trash::RowsTable = QStringLiteral("quillbox_trash_rows");

namespace {
using SqlText::quoteIdentifier;
// Keys per DELETE statement, so the number of bound parameters stays bounded: a subtree of 1200
// rows is deleted in three statements, with 500, 500 and 200 placeholders.
constexpr std::size_t Batch = 500;
// The trash's own columns in its rows table, beside the note table's.
const QString ItemColumn = QStringLiteral("quillbox_item");
const QString OrderColumn = QStringLiteral("quillbox_order");
// The identity (RowIdentity) of each row.
const QString UidColumn = QStringLiteral("quillbox_uid");

// Gives the key held in a column value. Integer types are read directly; anything else is taken as
// text, trimmed and parsed. Text that is not a number, such as an empty value, gives 0, which
// callers take as "no parent".
qint64 idOf(const QVariant &v) {
    // Keys are stored as numbers: read them as such, without a text between.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    default:
        break;
    }
    bool ok = false;
    const qint64 id = NoteCursor::textOf(v).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// Name and declared type of each column of `table`.
std::vector<std::pair<QString, QString>> columnsOf(const QSqlDatabase &db, const QString &table,
                                                   const QString &what) {
    std::vector<std::pair<QString, QString>> columns;
    // The table name is bound as a parameter. A table that does not exist gives no rows, so the
    // result is empty; ensureTables relies on that to tell that the rows table is missing.
    QSqlQuery q = SafetySql::run(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"),
                                 {table}, what);
    while (q.next())
        columns.emplace_back(q.value(0).toString(), q.value(1).toString());
    return columns;
}
} // namespace

// Returns the root and every row beneath it through ParentId, in breadth-first order, with the
// root first.
std::vector<NoteRow *> Trash::subtree(NoteRow *root) const {
    const int parentColumn = m_table.columnIndex(NoteColumns::ParentId);
    // Most deletes are of a row that holds nothing: one look at every row says so.
    const qint64 rootKey = m_table.key(root);
    // Fast path: when there is no ParentId column, or no other row names the root as its parent,
    // the answer is the root alone. One linear scan settles this without building the child map.
    if (parentColumn < 0 ||
        std::none_of(m_table.rows().begin(), m_table.rows().end(), [&](const NoteRow *row) {
            return row != root && idOf(m_table.value(row, parentColumn)) == rootKey;
        }))
        return {root};
    // Maps each parent key to its children. Rows whose parent reads as 0 (top level, or not a
    // number) are left out.
    QHash<qint64, std::vector<NoteRow *>> children;
    if (parentColumn >= 0)
        for (NoteRow *row : m_table.rows())
            if (const qint64 parent = idOf(m_table.value(row, parentColumn)))
                children[parent].push_back(row);
    std::vector<NoteRow *> out{root};
    // Guards against cycles in ParentId, such as a row that names one of its own descendants, so
    // the loop ends and each row appears once.
    QSet<const NoteRow *> seen{root};
    // The loop goes by index because out grows while it is walked, and push_back may reallocate
    // and invalidate iterators.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto it = children.constFind(m_table.key(out[i]));
        if (it == children.constEnd())
            continue;
        for (NoteRow *child : *it)
            if (!seen.contains(child)) {
                seen.insert(child);
                out.push_back(child);
            }
    }
    // Breadth first already puts every folder before what it holds.
    return out;
}

// Returns the titles of the row's ancestors from the top down, joined with '/', without the row's
// own title. For a row under B, which lies under A, this gives "A/B". The walk stops at a parent
// key that finds no row (including 0) and at a row already visited.
QString Trash::pathOf(const NoteRow *row) const {
    const int parentColumn = m_table.columnIndex(NoteColumns::ParentId);
    const int titleColumn = m_table.columnIndex(NoteColumns::Title);
    QStringList titles;
    QSet<const NoteRow *> seen{row};
    const NoteRow *at = row;
    while (parentColumn >= 0) {
        const NoteRow *parent = m_table.findByKey(idOf(m_table.value(at, parentColumn)));
        if (!parent || seen.contains(parent))
            break;
        seen.insert(parent);
        titles.prepend(NoteCursor::textOf(m_table.value(parent, titleColumn)));
        at = parent;
    }
    return titles.join(u'/');
}

// Creates the items table if it is absent. The first time, it creates the rows table: the trash's
// three columns, then the note table's columns. On later calls it adds any columns the note table
// has gained since.
void Trash::ensureTables(const QString &what) {
    const QSqlDatabase db = m_table.database();
    SafetySql::run(db,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                  "ItemId INTEGER PRIMARY KEY, "
                                  "NodeId INTEGER NOT NULL, Title TEXT, Path TEXT, "
                                  "DeletedAt TEXT NOT NULL, Folders INTEGER NOT NULL, "
                                  "Articles INTEGER NOT NULL, Uid TEXT, ParentUid TEXT)")
                       .arg(ItemsTable),
                   {}, what);
    // The rows keep every column the note table has now (another program
    // may have added some since it was read) with its declared type, so each
    // value comes back exactly as it was stored.
    const auto noteColumns = columnsOf(db, m_table.tableName(), what);
    const auto trashColumns = columnsOf(db, RowsTable, what);
    // An empty column list means the rows table does not exist yet.
    if (trashColumns.empty()) {
        QStringList defs{ItemColumn + QStringLiteral(" INTEGER NOT NULL"),
                         OrderColumn + QStringLiteral(" INTEGER NOT NULL"),
                         UidColumn + QStringLiteral(" TEXT")};
        for (const auto &[name, type] : noteColumns)
            defs << quoteIdentifier(name) + u' ' + type;
        SafetySql::run(
            db,
            QStringLiteral("CREATE TABLE %1 (%2)").arg(RowsTable, defs.join(QStringLiteral(", "))),
            {}, what);
        SafetySql::run(db,
                       QStringLiteral("CREATE INDEX IF NOT EXISTS %1_item ON %1(%2, %3)")
                           .arg(RowsTable, ItemColumn, OrderColumn),
                       {}, what);
    } else {
        // Names are compared case-folded, because SQLite column names are not case-sensitive.
        QSet<QString> have;
        for (const auto &c : trashColumns)
            have.insert(c.first.toCaseFolded());
        // Columns are only ever added, never dropped, so older trash rows keep the values of
        // columns that have since left the note table. Rows already stored read NULL in each added
        // column.
        for (const auto &[name, type] : noteColumns)
            if (!have.contains(name.toCaseFolded()))
                SafetySql::run(db,
                               QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                   .arg(RowsTable, quoteIdentifier(name), type),
                               {}, what);
    }
    IdentityBinding::ensure(db, what);
}

// Returns the ItemId of the new trash item. When uid is not null, it receives the root's identity.
// Throws StoreError when the table is closed or root is null.
qint64 Trash::moveToTrash(NoteRow *root, QString *uid) {
    const QString what = tr("删除失败");
    if (!m_table.isOpen() || !root)
        throw StoreError(what);
    const std::vector<NoteRow *> rows = subtree(root);
    const int typeColumn = m_table.columnIndex(NoteColumns::Type);
    const int parentColumn = m_table.columnIndex(NoteColumns::ParentId);
    int folders = 0, articles = 0;
    // A row whose Type reads as the text "1" counts as an article; any other value counts as a
    // folder.
    for (NoteRow *row : rows)
        (NoteCursor::textOf(m_table.value(row, typeColumn)) == QStringLiteral("1") ? articles
                                                                                   : folders)++;
    const QSqlDatabase db = m_table.database();
    const QString table = quoteIdentifier(m_table.tableName());
    const QString keyName = quoteIdentifier(m_table.columnName(m_table.keyColumn()));
    qint64 item = 0;
    // All database work runs inside the callback given to SideObjects::write. The in-memory table
    // is updated only after the call returns, so if the callback throws, forgetRemoved is never
    // reached.
    SideObjects::write(db, m_table.tableName(), what, [&] {
        ensureTables(what);
        // Each row goes with its identity, and the item remembers the folder
        // it lay in by that folder's identity: keys can be used again.
        std::vector<qint64> keys;
        keys.reserve(rows.size());
        for (NoteRow *row : rows)
            keys.push_back(m_table.key(row));
        // uids lines up index by index with rows, so uids.front() is the root's identity.
        const QStringList uids = RowIdentity::of(db, keys);
        // Starts as a null string, so the item stores NULL when the root has no parent or its
        // parent is not in the file.
        QVariant parentUid{QMetaType::fromType<QString>()};
        const qint64 parent = parentColumn < 0 ? 0 : idOf(m_table.value(root, parentColumn));
        // The parent key comes from the in-memory row, so the file is checked for that row before
        // its identity is asked for.
        if (parent != 0) {
            QSqlQuery there = SafetySql::run(
                db, QStringLiteral("SELECT 1 FROM %1 WHERE %2=?").arg(table, keyName), {parent},
                what);
            if (there.next())
                parentUid = RowIdentity::of(db, parent);
        }
        QSqlQuery add = SafetySql::run(
            db,
            QStringLiteral("INSERT INTO %1 (NodeId, Title, Path, DeletedAt, Folders, Articles, "
                           "Uid, ParentUid) VALUES (?,?,?,?,?,?,?,?)")
                .arg(ItemsTable),
            {m_table.key(root),
             NoteCursor::textOf(m_table.value(root, m_table.columnIndex(NoteColumns::Title))),
             pathOf(root), SafetySql::now(), folders, articles, uids.front(), parentUid},
            what);
        // The ItemId that each copied row and the caller refer to.
        item = add.lastInsertId().toLongLong();
        // Every column the file has, not only those known when it was read.
        QStringList names;
        // The column list is read from the file again, rather than taken from m_table, so columns
        // added by another program are copied as well.
        for (const auto &c : columnsOf(db, m_table.tableName(), what))
            names << quoteIdentifier(c.first);
        const QString list = names.join(u',');
        QSqlQuery copy(db);
        // INSERT … SELECT copies each value inside SQLite, with its stored type. The placeholders
        // are, in order: item, order, identity and key.
        if (!copy.prepare(
                QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) SELECT ?, ?, ?, %5 "
                               "FROM %6 WHERE %7=?")
                    .arg(RowsTable, ItemColumn, OrderColumn, UidColumn, list, table, keyName)))
            SafetySql::refuse(what, copy.lastError());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            copy.bindValue(0, item);
            // The order is the row's breadth-first position. restore reads rows sorted by it, so
            // the root comes first and every folder comes before what it holds.
            copy.bindValue(1, qint64(i));
            copy.bindValue(2, uids[qsizetype(i)]);
            copy.bindValue(3, m_table.key(rows[i]));
            if (!copy.exec())
                SafetySql::refuse(what, copy.lastError());
        }
        for (std::size_t from = 0; from < rows.size(); from += Batch) {
            const std::size_t n = std::min(Batch, rows.size() - from);
            QSqlQuery del(db);
            if (!del.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                                 .arg(table, keyName, SqlText::placeholders(n))))
                SafetySql::refuse(what, del.lastError());
            for (std::size_t i = 0; i < n; ++i)
                del.addBindValue(m_table.key(rows[from + i]));
            if (!del.exec())
                SafetySql::refuse(what, del.lastError());
        }
        // Identities are detached only after the rows are deleted; the trash rows still carry them
        // in UidColumn.
        RowIdentity::detach(db, uids);
        if (uid)
            *uid = uids.front();
    });
    // What a folder holds goes first, so no view shows a row without its folder.
    m_table.forgetRemoved({rows.rbegin(), rows.rend()});
    return item;
}

// Returns the restored rows that the in-memory table can find, in stored order, root first. Throws
// StoreError when the table is closed or the item is unknown.
std::vector<NoteRow *> Trash::restore(qint64 item) {
    const QString what = tr("还原失败");
    if (!m_table.isOpen())
        throw StoreError(what);
    const QSqlDatabase db = m_table.database();
    if (!SafetySql::hasTable(db, RowsTable))
        throw StoreError(what + tr("：回收站中没有这一项"));
    const QString table = quoteIdentifier(m_table.tableName());
    const QString keyName = quoteIdentifier(m_table.columnName(m_table.keyColumn()));
    const QString parentName = quoteIdentifier(NoteColumns::ParentId);
    std::vector<qint64> keys;
    SideObjects::write(db, m_table.tableName(), what, [&] {
        // keys lives outside the callback and is read after it returns, so it is emptied here and
        // starts empty each time the callback runs.
        keys.clear();
        IdentityBinding::ensure(db, what);
        QSqlQuery read = SafetySql::run(
            db,
            QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5=? ORDER BY %6")
                .arg(keyName, parentName, UidColumn, RowsTable, ItemColumn, OrderColumn),
            {item}, what);
        std::vector<qint64> parents;
        QStringList uids;
        while (read.next()) {
            keys.push_back(read.value(0).toLongLong());
            // The ParentId each row had when deleted. parents.front() is the folder the root lay
            // in, by its key at that time.
            parents.push_back(idOf(read.value(1)));
            uids << read.value(2).toString();
        }
        read.finish();
        if (keys.empty())
            throw StoreError(what + tr("：回收站中没有这一项"));
        const qint64 rootParent = parents.front();
        // Stays empty when the item row is missing or its ParentUid is NULL.
        QString parentUid;
        {
            QSqlQuery q = SafetySql::run(
                db, QStringLiteral("SELECT ParentUid FROM %1 WHERE ItemId=?").arg(ItemsTable),
                {item}, what);
            if (q.next())
                parentUid = q.value(0).toString();
        }

        // The columns of the trash that the note table has now, whoever added them.
        QSet<QString> noteColumns;
        for (const auto &c : columnsOf(db, m_table.tableName(), what))
            noteColumns.insert(c.first.toCaseFolded());
        const QString key = m_table.columnName(m_table.keyColumn());
        QStringList names, namesWithoutKey;
        // Only columns present in both tables are restored. The trash's own columns, and columns
        // since dropped from the note table, are left out.
        for (const auto &c : columnsOf(db, RowsTable, what)) {
            if (!noteColumns.contains(c.first.toCaseFolded()))
                continue;
            names << quoteIdentifier(c.first);
            if (c.first.compare(key, Qt::CaseInsensitive) != 0)
                namesWithoutKey << quoteIdentifier(c.first);
        }
        // Keys of this item's rows that another row in the note table now holds.
        QSqlQuery taken = SafetySql::run(
            db,
            QStringLiteral("SELECT r.%1 FROM %2 r JOIN %3 d ON d.%1 = r.%1 WHERE r.%4=?")
                .arg(keyName, RowsTable, table, ItemColumn),
            {item}, what);
        QSet<qint64> conflicts;
        while (taken.next())
            conflicts.insert(taken.value(0).toLongLong());
        taken.finish();
        // Rows whose keys are free come back with them, in the order they
        // were stored; then those whose keys another row took meanwhile (a
        // table that hands out keys again), each under a key above every
        // key in use or in the trash, so that none clashes with another.
        QSqlQuery withKey(db), fresh(db), top(db);
        if (!withKey.prepare(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE %4=? "
                                            "AND %5=?")
                                 .arg(table, names.join(u','), RowsTable, ItemColumn, keyName)) ||
            !fresh.prepare(
                QStringLiteral("INSERT INTO %1 (%2, %3) SELECT ?, %3 FROM %4 WHERE "
                               "%5=? AND %2=?")
                    .arg(table, keyName, namesWithoutKey.join(u','), RowsTable, ItemColumn)) ||
            !top.prepare(QStringLiteral("SELECT max(coalesce((SELECT max(%1) FROM %2), 0), "
                                        "coalesce((SELECT max(%1) FROM %3), 0))")
                             .arg(keyName, table, RowsTable)))
            SafetySql::refuse(what, withKey.lastError());
        // Rows with free keys go back under their own keys.
        for (qint64 k : keys) {
            if (conflicts.contains(k))
                continue;
            withKey.bindValue(0, item);
            withKey.bindValue(1, k);
            if (!withKey.exec())
                SafetySql::refuse(what, withKey.lastError());
        }
        QHash<qint64, qint64> newKey;
        // k is taken by reference, so keys ends up holding each row's final key.
        for (qint64 &k : keys) {
            if (!conflicts.contains(k))
                continue;
            // The maximum is read again for every conflict, because each insert raises it. If the
            // table's highest key is 40 and the trash's is 55, the first conflict gets 56 and the
            // next gets 57.
            if (!top.exec() || !top.next())
                SafetySql::refuse(what, top.lastError());
            const qint64 given = top.value(0).toLongLong() + 1;
            top.finish();
            fresh.bindValue(0, given);
            fresh.bindValue(1, item);
            fresh.bindValue(2, k);
            if (!fresh.exec())
                SafetySql::refuse(what, fresh.lastError());
            newKey.insert(k, given);
            k = given;
        }
        // The rows a re-keyed folder held follow it.
        if (!newKey.isEmpty())
            for (std::size_t i = 1; i < keys.size(); ++i)
                if (newKey.contains(parents[i]))
                    SafetySql::run(db,
                                   QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?")
                                       .arg(table, parentName, keyName),
                                   {newKey.value(parents[i]), keys[i]}, what);
        // Back into the folder it lay in, found by identity wherever its key
        // is now; at the top level when that folder is gone.
        std::optional<qint64> parent;
        // With an identity, the folder's current key is used, or 0 (top level) when the identity
        // is no longer found. Without one, the stored key is kept only if some row still has it.
        // When parent is left unset, the root keeps its stored ParentId.
        if (!parentUid.isEmpty()) {
            parent = RowIdentity::keyOf(db, parentUid).value_or(0);
        } else if (rootParent != 0) {
            QSqlQuery there = SafetySql::run(
                db, QStringLiteral("SELECT 1 FROM %1 WHERE %2=?").arg(table, keyName), {rootParent},
                what);
            if (!there.next())
                parent = 0;
        }
        if (parent && *parent != rootParent)
            SafetySql::run(
                db, QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?").arg(table, parentName, keyName),
                {*parent, keys.front()}, what);
        // Rows stored without an identity are skipped.
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!uids[qsizetype(i)].isEmpty())
                RowIdentity::attach(db, uids[qsizetype(i)], keys[i]);
        // Only after every row is back are the item's trash rows and its item row removed.
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(RowsTable, ItemColumn),
                       {item}, what);
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE ItemId=?").arg(ItemsTable), {item},
                       what);
    });
    // The restored keys are loaded into the in-memory table after the write. Keys that findByKey
    // cannot find are left out of the result.
    m_table.appendStored(keys, true);
    std::vector<NoteRow *> rows;
    rows.reserve(keys.size());
    for (qint64 key : keys)
        if (NoteRow *row = m_table.findByKey(key))
            rows.push_back(row);
    return rows;
}

// Removes items for good. Does nothing when the list is empty or the rows table was never made.
// All items are deleted under one savepoint, which is committed only after the last one.
void Trash::purge(const std::vector<qint64> &items) {
    const QString what = tr("无法清除回收站");
    const QSqlDatabase db = m_table.database();
    if (items.empty() || !SafetySql::hasTable(db, RowsTable))
        return;
    Savepoint transaction(db, QStringLiteral("quillbox_purge"), what);
    IdentityBinding::ensure(db, what);
    for (qint64 item : items) {
        // The versions and identities of these rows, and of no other row,
        // whatever keys they had.
        QStringList uids;
        QSqlQuery q = SafetySql::run(
            db,
            QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(UidColumn, RowsTable, ItemColumn),
            {item}, what);
        // Rows with a NULL identity have no history or binding to remove.
        while (q.next())
            if (!q.value(0).isNull())
                uids << q.value(0).toString();
        q.finish();
        // History and identities are removed by identity rather than by key, because a key may now
        // belong to another row.
        History::removeFor(db, uids);
        RowIdentity::forget(db, uids);
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(RowsTable, ItemColumn),
                       {item}, what);
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE ItemId=?").arg(ItemsTable), {item},
                       what);
    }
    transaction.commit();
}

// When the items table is missing, items() is empty and purge returns at once.
void Trash::purgeAll() {
    std::vector<qint64> ids;
    for (const TrashItem &item : items())
        ids.push_back(item.id);
    purge(ids);
}

// Trash items newest first, by ItemId. The list is empty when the table is closed or nothing has
// ever been trashed.
std::vector<TrashItem> Trash::items() const {
    std::vector<TrashItem> list;
    const QSqlDatabase db = m_table.database();
    if (!m_table.isOpen() || !SafetySql::hasTable(db, ItemsTable))
        return list;
    QSqlQuery q = SafetySql::run(db,
                                 QStringLiteral("SELECT ItemId, NodeId, Title, Path, DeletedAt, "
                                                "Folders, Articles FROM %1 ORDER BY ItemId DESC")
                                     .arg(ItemsTable),
                                 {}, tr("无法读取回收站"));
    while (q.next()) {
        TrashItem t;
        t.id = q.value(0).toLongLong();
        t.nodeId = q.value(1).toLongLong();
        t.title = q.value(2).toString();
        t.path = q.value(3).toString();
        // DeletedAt text that is not in ISO format with milliseconds gives an invalid QDateTime.
        t.deletedAt = QDateTime::fromString(q.value(4).toString(), Qt::ISODateWithMs);
        t.folders = q.value(5).toInt();
        t.articles = q.value(6).toInt();
        list.push_back(std::move(t));
    }
    return list;
}

// True when the item exists and, when uid is given, its stored identity equals uid.
bool Trash::holds(qint64 item, const QString &uid) const {
    const QSqlDatabase db = m_table.database();
    if (!m_table.isOpen() || !SafetySql::hasTable(db, ItemsTable))
        return false;
    // Without a Uid column, NULL is selected so the query still runs. NULL reads as an empty
    // string, so any non-empty uid then fails to match.
    const bool bound = IdentityBinding::hasColumn(db, ItemsTable, IdentityBinding::UidColumn);
    QSqlQuery q =
        SafetySql::run(db,
                       QStringLiteral("SELECT %1 FROM %2 WHERE ItemId=?")
                           .arg(bound ? QStringLiteral("Uid") : QStringLiteral("NULL"), ItemsTable),
                       {item}, tr("无法读取回收站"));
    return q.next() && (uid.isEmpty() || q.value(0).toString() == uid);
}
