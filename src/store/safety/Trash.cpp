// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trash.h"

#include "History.h"
#include "NoteColumns.h"
#include "NoteCursor.h"
#include "NoteTable.h"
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

const QString Trash::ItemsTable = QStringLiteral("quillbox_trash");
const QString Trash::RowsTable = QStringLiteral("quillbox_trash_rows");

namespace {
using SqlText::quoteIdentifier;
constexpr std::size_t Batch = 500;
// The trash's own columns in its rows table, beside the note table's.
const QString ItemColumn = QStringLiteral("quillbox_item");
const QString OrderColumn = QStringLiteral("quillbox_order");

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
    QSqlQuery q = SafetySql::run(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"),
                                 {table}, what);
    while (q.next())
        columns.emplace_back(q.value(0).toString(), q.value(1).toString());
    return columns;
}
} // namespace

std::vector<NoteRow *> Trash::subtree(NoteRow *root) const {
    const int parentColumn = m_table.columnIndex(NoteColumns::ParentId);
    // Most deletes are of a row that holds nothing: one look at every row says so.
    const qint64 rootKey = m_table.key(root);
    if (parentColumn < 0 ||
        std::none_of(m_table.rows().begin(), m_table.rows().end(), [&](const NoteRow *row) {
            return row != root && idOf(m_table.value(row, parentColumn)) == rootKey;
        }))
        return {root};
    QHash<qint64, std::vector<NoteRow *>> children;
    if (parentColumn >= 0)
        for (NoteRow *row : m_table.rows())
            if (const qint64 parent = idOf(m_table.value(row, parentColumn)))
                children[parent].push_back(row);
    std::vector<NoteRow *> out{root};
    QSet<const NoteRow *> seen{root};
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

void Trash::ensureTables(const QString &what) {
    const QSqlDatabase db = m_table.database();
    // Checked once per file and session: a delete then costs its own statements only.
    static QSet<QString> checked;
    const QString file = db.connectionName() + u'\n' + db.databaseName() + u'\n' +
                         QString::number(m_table.columnCount());
    if (checked.contains(file) && SafetySql::hasTable(db, RowsTable))
        return;
    SafetySql::run(db,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                  "ItemId INTEGER PRIMARY KEY, "
                                  "NodeId INTEGER NOT NULL, Title TEXT, Path TEXT, "
                                  "DeletedAt TEXT NOT NULL, Folders INTEGER NOT NULL, "
                                  "Articles INTEGER NOT NULL)")
                       .arg(ItemsTable),
                   {}, what);
    // The rows keep every column of the note table with its declared type,
    // so each value comes back exactly as it was stored.
    const auto noteColumns = columnsOf(db, m_table.tableName(), what);
    const auto trashColumns = columnsOf(db, RowsTable, what);
    if (trashColumns.empty()) {
        QStringList defs{ItemColumn + QStringLiteral(" INTEGER NOT NULL"),
                         OrderColumn + QStringLiteral(" INTEGER NOT NULL")};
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
        checked.insert(file);
        return;
    }
    // A column another program added to the note table since joins the trash too.
    QSet<QString> have;
    for (const auto &c : trashColumns)
        have.insert(c.first.toCaseFolded());
    for (const auto &[name, type] : noteColumns)
        if (!have.contains(name.toCaseFolded()))
            SafetySql::run(db,
                           QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                               .arg(RowsTable, quoteIdentifier(name), type),
                           {}, what);
    checked.insert(file);
}

qint64 Trash::moveToTrash(NoteRow *root) {
    const QString what = tr("删除失败");
    if (!m_table.isOpen() || !root)
        throw StoreError(what);
    const std::vector<NoteRow *> rows = subtree(root);
    const int typeColumn = m_table.columnIndex(NoteColumns::Type);
    int folders = 0, articles = 0;
    for (NoteRow *row : rows)
        (NoteCursor::textOf(m_table.value(row, typeColumn)) == QStringLiteral("1") ? articles
                                                                                   : folders)++;
    const QSqlDatabase db = m_table.database();
    const QString table = quoteIdentifier(m_table.tableName());
    const QString keyName = quoteIdentifier(m_table.columnName(m_table.keyColumn()));
    qint64 item = 0;
    SideObjects::write(db, m_table.tableName(), what, [&] {
        ensureTables(what);
        QSqlQuery add = SafetySql::run(
            db,
            QStringLiteral("INSERT INTO %1 (NodeId, Title, Path, DeletedAt, Folders, Articles) "
                           "VALUES (?,?,?,?,?,?)")
                .arg(ItemsTable),
            {m_table.key(root),
             NoteCursor::textOf(m_table.value(root, m_table.columnIndex(NoteColumns::Title))),
             pathOf(root), SafetySql::now(), folders, articles},
            what);
        item = add.lastInsertId().toLongLong();
        QStringList names;
        for (int c = 0; c < m_table.columnCount(); ++c)
            names << quoteIdentifier(m_table.columnName(c));
        const QString list = names.join(u',');
        QSqlQuery copy(db);
        if (!copy.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4) SELECT ?, ?, %4 FROM %5 "
                                         "WHERE %6=?")
                              .arg(RowsTable, ItemColumn, OrderColumn, list, table, keyName)))
            SafetySql::refuse(what, copy.lastError());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            copy.bindValue(0, item);
            copy.bindValue(1, qint64(i));
            copy.bindValue(2, m_table.key(rows[i]));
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
    });
    // What a folder holds goes first, so no view shows a row without its folder.
    m_table.forgetRemoved({rows.rbegin(), rows.rend()});
    return item;
}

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
        keys.clear();
        QSqlQuery read =
            SafetySql::run(db,
                           QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4=? ORDER BY %5")
                               .arg(keyName, parentName, RowsTable, ItemColumn, OrderColumn),
                           {item}, what);
        qint64 rootParent = 0;
        while (read.next()) {
            if (keys.empty())
                rootParent = idOf(read.value(1));
            keys.push_back(read.value(0).toLongLong());
        }
        read.finish();
        if (keys.empty())
            throw StoreError(what + tr("：回收站中没有这一项"));

        // Columns of the trash that the note table still has.
        QSet<QString> noteColumns;
        for (int c = 0; c < m_table.columnCount(); ++c)
            noteColumns.insert(m_table.columnName(c).toCaseFolded());
        QStringList names, namesWithoutKey;
        for (const auto &c : columnsOf(db, RowsTable, what)) {
            if (!noteColumns.contains(c.first.toCaseFolded()))
                continue;
            names << quoteIdentifier(c.first);
            if (c.first.compare(m_table.columnName(m_table.keyColumn()), Qt::CaseInsensitive))
                namesWithoutKey << quoteIdentifier(c.first);
        }
        QSqlQuery taken = SafetySql::run(
            db,
            QStringLiteral("SELECT r.%1 FROM %2 r JOIN %3 d ON d.%1 = r.%1 WHERE r.%4=?")
                .arg(keyName, RowsTable, table, ItemColumn),
            {item}, what);
        QSet<qint64> conflicts;
        while (taken.next())
            conflicts.insert(taken.value(0).toLongLong());
        taken.finish();
        if (conflicts.isEmpty()) {
            SafetySql::run(db,
                           QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE %4=? "
                                          "ORDER BY %5")
                               .arg(table, names.join(u','), RowsTable, ItemColumn, OrderColumn),
                           {item}, what);
        } else {
            // Another row took a key meanwhile (a table that hands out keys
            // again): such rows come back under new keys, and the rows they
            // held follow them.
            QHash<qint64, qint64> newKey;
            for (qint64 &key : keys) {
                if (!conflicts.contains(key)) {
                    SafetySql::run(
                        db,
                        QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 "
                                       "WHERE %4=? AND %5=?")
                            .arg(table, names.join(u','), RowsTable, ItemColumn, keyName),
                        {item, key}, what);
                    continue;
                }
                QSqlQuery q = SafetySql::run(
                    db,
                    QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM "
                                   "%3 WHERE %4=? AND %5=?")
                        .arg(table, namesWithoutKey.join(u','), RowsTable, ItemColumn, keyName),
                    {item, key}, what);
                const qint64 fresh = q.lastInsertId().toLongLong();
                newKey.insert(key, fresh);
                key = fresh;
            }
            for (auto it = newKey.begin(); it != newKey.end(); ++it)
                for (qint64 key : keys)
                    SafetySql::run(db,
                                   QStringLiteral("UPDATE %1 SET %2=? WHERE %3=? AND %2=?")
                                       .arg(table, parentName, keyName),
                                   {it.value(), key, it.key()}, what);
        }
        // The folder that held the item is gone: it comes back at the top level.
        if (rootParent != 0) {
            QSqlQuery parent = SafetySql::run(
                db, QStringLiteral("SELECT 1 FROM %1 WHERE %2=?").arg(table, keyName), {rootParent},
                what);
            const bool there = parent.next();
            parent.finish();
            if (!there)
                SafetySql::run(
                    db,
                    QStringLiteral("UPDATE %1 SET %2=0 WHERE %3=?").arg(table, parentName, keyName),
                    {keys.front()}, what);
        }
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(RowsTable, ItemColumn),
                       {item}, what);
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE ItemId=?").arg(ItemsTable), {item},
                       what);
    });
    m_table.appendStored(keys, true);
    std::vector<NoteRow *> rows;
    rows.reserve(keys.size());
    for (qint64 key : keys)
        if (NoteRow *row = m_table.findByKey(key))
            rows.push_back(row);
    return rows;
}

void Trash::purge(const std::vector<qint64> &items) {
    const QString what = tr("无法清除回收站");
    const QSqlDatabase db = m_table.database();
    if (items.empty() || !SafetySql::hasTable(db, RowsTable))
        return;
    const QString keyName = quoteIdentifier(m_table.columnName(m_table.keyColumn()));
    Savepoint transaction(db, QStringLiteral("quillbox_purge"), what);
    for (qint64 item : items) {
        std::vector<qint64> keys;
        QSqlQuery q = SafetySql::run(
            db, QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(keyName, RowsTable, ItemColumn),
            {item}, what);
        while (q.next())
            keys.push_back(q.value(0).toLongLong());
        q.finish();
        History::removeFor(db, keys);
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(RowsTable, ItemColumn),
                       {item}, what);
        SafetySql::run(db, QStringLiteral("DELETE FROM %1 WHERE ItemId=?").arg(ItemsTable), {item},
                       what);
    }
    transaction.commit();
}

void Trash::purgeAll() {
    std::vector<qint64> ids;
    for (const TrashItem &item : items())
        ids.push_back(item.id);
    purge(ids);
}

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
        t.deletedAt = QDateTime::fromString(q.value(4).toString(), Qt::ISODateWithMs);
        t.folders = q.value(5).toInt();
        t.articles = q.value(6).toInt();
        list.push_back(std::move(t));
    }
    return list;
}

bool Trash::holds(qint64 item, qint64 nodeId) const {
    const QSqlDatabase db = m_table.database();
    if (!m_table.isOpen() || !SafetySql::hasTable(db, ItemsTable))
        return false;
    QSqlQuery q =
        SafetySql::run(db, QStringLiteral("SELECT NodeId FROM %1 WHERE ItemId=?").arg(ItemsTable),
                       {item}, tr("无法读取回收站"));
    return q.next() && (nodeId == 0 || q.value(0).toLongLong() == nodeId);
}
