// SPDX-License-Identifier: GPL-3.0-or-later
#include "History.h"

#include "IdentityBinding.h"
#include "NoteColumns.h"
#include "NoteTable.h"
#include "RowIdentity.h"
#include "SafetySql.h"
#include "Savepoint.h"
#include "SqlText.h"
#include "StoreError.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace History {

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("History", text);
}

// A text is packed when that saves at least a tenth of it.
constexpr int PackFrom = 64;

// Creates the history table if it is missing, then lets IdentityBinding add a Uid column to an
// older table that lacks one. A table made here already has Uid, so for it that step finds nothing
// to do.
void ensureTable(const QSqlDatabase &db, const QString &what) {
    SafetySql::run(
        db,
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                       "VersionId INTEGER PRIMARY KEY, NodeId INTEGER NOT NULL, "
                       "Field TEXT NOT NULL, ReplacedAt TEXT NOT NULL, "
                       "Size INTEGER NOT NULL, Packed INTEGER NOT NULL DEFAULT 0, Value, Uid TEXT)")
            .arg(TableName),
        {}, what);
    IdentityBinding::ensure(db, what);
    // The index comes after IdentityBinding::ensure because an older table has no Uid column until
    // then, and an index on it would fail.
    SafetySql::run(
        db,
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_uid ON %1(Uid, VersionId)").arg(TableName),
        {}, what);
}

// Compares by text after comparing null-ness: the integer 1 and the text "1" count as equal, while
// NULL and an empty text differ.
bool differs(const QVariant &a, const QVariant &b) {
    if (a.isNull() != b.isNull())
        return true;
    return a.toString() != b.toString();
}

} // namespace

// The match ignores case, so "title" and "TITLE" are both kept columns.
bool isKept(const QString &column) {
    for (const QString &kept :
         {NoteColumns::Title, NoteColumns::Info, NoteColumns::DemoInfo, NoteColumns::RichInfo})
        if (column.compare(kept, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Only columns that are kept, are not the key and are named in `values` are considered. For
// example, values for the key, Title and Type yield just Title.
void keepReplaced(const NoteTable &table, const NoteRow *row, const QHash<int, QVariant> &values) {
    QList<int> kept;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key() != table.keyColumn() && isKept(table.columnName(it.key())))
            kept << it.key();
    if (kept.isEmpty())
        return;
    // Sorting fixes the order of the SELECT's columns, and with it the order in which the versions
    // of one save are inserted.
    std::sort(kept.begin(), kept.end());
    const QSqlDatabase db = table.database();
    const QVariant key = table.key(row);
    const QString what = tr("无法保存历史版本");
    try {
        QStringList names;
        for (int c : kept)
            names << SqlText::quoteIdentifier(table.columnName(c));
        // The old values come from the database itself, not from `row`, so what is kept is what
        // the write is about to overwrite.
        QSqlQuery old =
            SafetySql::run(db,
                           QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                               .arg(names.join(u','), SqlText::quoteIdentifier(table.tableName()),
                                    SqlText::quoteIdentifier(table.columnName(table.keyColumn()))),
                           {key}, what);
        if (!old.next())
            return; // the row is gone; the write itself will say so
        std::vector<std::pair<int, QVariant>> replaced;
        for (int i = 0; i < kept.size(); ++i) {
            // Result column i is kept[i], because `names` was built from `kept` in the same order.
            const QVariant before = old.value(i);
            if (differs(before, values.value(kept[i])))
                replaced.emplace_back(kept[i], before);
        }
        // Ends the SELECT before the savepoint and inserts run on the same connection.
        old.finish();
        if (replaced.empty())
            return;
        // A history of its own within the save: if it fails, the save goes on without it.
        Savepoint history(db, QStringLiteral("quillbox_history"), what);
        // The table is made inside the savepoint, so its creation belongs to the history's own
        // step within the save.
        ensureTable(db, what);
        // The versions belong to the row, whatever key it has later.
        const QString uid = RowIdentity::of(db, key.toLongLong());
        // One timestamp serves every version of this save.
        const QString at = SafetySql::now();
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (NodeId, Field, ReplacedAt, Size, "
                                           "Packed, Value, Uid) VALUES (?,?,?,?,?,?,?)")
                                .arg(TableName)))
            SafetySql::refuse(what, insert.lastError());
        for (const auto &[column, before] : replaced) {
            QVariant stored = before;
            int packed = 0;
            qint64 size = 0;
            // A NULL value is stored as NULL, with size 0 and not packed. Size counts the
            // QString's UTF-16 units. A text is packed only when its UTF-8 form is at least 64
            // bytes and compresses below nine tenths of it. For 1000 bytes, 850 compressed passes
            // (8500 < 9000) and 950 does not.
            if (!before.isNull()) {
                const QString text = before.toString();
                size = text.size();
                const QByteArray utf8 = text.toUtf8();
                if (utf8.size() >= PackFrom) {
                    const QByteArray z = qCompress(utf8);
                    if (z.size() * 10 < utf8.size() * 9) {
                        stored = z;
                        packed = 1;
                    }
                }
            }
            insert.bindValue(0, key);
            insert.bindValue(1, table.columnName(column));
            insert.bindValue(2, at);
            insert.bindValue(3, size);
            insert.bindValue(4, packed);
            insert.bindValue(5, stored);
            insert.bindValue(6, uid);
            if (!insert.exec())
                SafetySql::refuse(what, insert.lastError());
        }
        history.commit();
    } catch (const StoreError &e) {
        qCWarning(lcStore).noquote()
            << "save of row" << key.toLongLong() << "goes on without its history:" << e.message();
    }
}

std::vector<HistoryVersion> versions(const QSqlDatabase &db, qint64 nodeId) {
    std::vector<HistoryVersion> list;
    // A notebook that never needed a history has no table and yields an empty list.
    if (!SafetySql::hasTable(db, TableName))
        return list;
    const QString what = tr("无法读取历史版本");
    QString where = QStringLiteral("NodeId=?");
    QVariant by = nodeId;
    // With a Uid column, versions are found by the row's current identity, so they follow the row
    // across key changes. Without one, they are found by NodeId.
    if (IdentityBinding::hasColumn(db, TableName, IdentityBinding::UidColumn)) {
        // The identity the row has now, once the keys other programs changed are taken in.
        try {
            // A failure to bring identities up to date is only logged; the lookup then uses
            // whatever identities are stored.
            RowIdentity::follow(db);
        } catch (const StoreError &e) {
            qCWarning(lcStore).noquote() << "identities not brought up to date:" << e.message();
        }
        const std::optional<QString> uid = RowIdentity::find(db, nodeId);
        // A node with no identity has no versions.
        if (!uid)
            return list;
        where = QStringLiteral("Uid=?");
        by = *uid;
    } // else a table of an earlier version in a notebook this process cannot write
    QSqlQuery q = SafetySql::run(db,
                                 QStringLiteral("SELECT VersionId, Field, ReplacedAt, Size FROM %1 "
                                                "WHERE %2 ORDER BY VersionId DESC")
                                     .arg(TableName, where),
                                 {by}, what);
    while (q.next()) {
        HistoryVersion v;
        v.id = q.value(0).toLongLong();
        v.nodeId = nodeId;
        v.field = q.value(1).toString();
        // A ReplacedAt that does not parse as ISO with milliseconds gives an invalid QDateTime
        // rather than an error.
        v.replacedAt = QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs);
        v.size = q.value(3).toLongLong();
        list.push_back(std::move(v));
    }
    return list;
}

QVariant value(const QSqlDatabase &db, qint64 versionId) {
    const QString what = tr("无法读取历史版本");
    QSqlQuery q = SafetySql::run(
        db, QStringLiteral("SELECT Packed, Value FROM %1 WHERE VersionId=?").arg(TableName),
        {versionId}, what);
    if (!q.next())
        throw StoreError(what + tr("：该版本已不存在"));
    const QVariant v = q.value(1);
    // A NULL value comes back as a null QVariant of type QString, not as an invalid QVariant.
    if (v.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    if (q.value(0).toInt() == 0)
        return v.toString();
    // qUncompress returns nothing for damaged data, so an empty result from non-empty input is
    // reported as damage. An empty stored value gives an empty text.
    const QByteArray utf8 = qUncompress(v.toByteArray());
    if (utf8.isEmpty() && !v.toByteArray().isEmpty())
        throw StoreError(what + tr("：该版本已损坏"));
    return QString::fromUtf8(utf8);
}

int thin(const QSqlDatabase &db, const QDateTime &now) {
    if (!SafetySql::hasTable(db, TableName))
        return 0;
    const QString what = tr("无法整理历史版本");
    // A fixed-width UTC form with milliseconds, so its text compares in the same order as the
    // times.
    auto stamp = [](const QDateTime &t) {
        return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    };
    const QString recent = stamp(now.addDays(-14));
    const QString halfYear = stamp(now.addMonths(-6));
    // Making the table and binding identities inside the savepoint ensures the Uid column exists
    // before the DELETE partitions by it.
    Savepoint transaction(db, QStringLiteral("quillbox_thin"), what);
    // Versions are thinned per row, not per key: a key used twice is two rows.
    ensureTable(db, what);
    // Among the versions older than 14 days: the first of each field stays,
    // and of each day (within 6 months) or month (before) the last one.
    // One pass of window functions over the table, however long it is.
    QSqlQuery q = SafetySql::run(
        db,
        QStringLiteral("DELETE FROM %1 WHERE VersionId IN ("
                       " SELECT VersionId FROM ("
                       "  SELECT VersionId, ReplacedAt,"
                       "   MIN(VersionId) OVER (PARTITION BY Uid, Field) AS First,"
                       "   ROW_NUMBER() OVER (PARTITION BY Uid, Field,"
                       "     CASE WHEN ReplacedAt >= ? THEN substr(ReplacedAt, 1, 10)"
                       "          ELSE substr(ReplacedAt, 1, 7) END"
                       "     ORDER BY VersionId DESC) AS Nth"
                       "  FROM %1)"
                       " WHERE ReplacedAt < ? AND Nth > 1 AND VersionId <> First)")
            .arg(TableName),
        {halfYear, recent}, what);
    // Each bucket is a field of one identity plus a day (versions newer than six months) or a
    // month (older). Nth 1 is the newest of each bucket and stays, as does each field's first
    // version and anything newer than 14 days. The first placeholder is the six-month bound and
    // the second the 14-day bound. For example, three older versions on one day, at 9:00, 12:00
    // and 18:00, leave only 18:00, unless one of them is the field's first.
    const int removed = q.numRowsAffected();
    q.finish();
    transaction.commit();
    return removed;
}

// Opens no savepoint of its own. The statement is prepared once and run for each uid; an empty
// list does nothing.
void removeFor(const QSqlDatabase &db, const QStringList &uids) {
    if (uids.isEmpty() || !SafetySql::hasTable(db, TableName))
        return;
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE Uid=?").arg(TableName)))
        SafetySql::refuse(tr("无法删除历史版本"), q.lastError());
    for (const QString &uid : uids) {
        q.bindValue(0, uid);
        if (!q.exec())
            SafetySql::refuse(tr("无法删除历史版本"), q.lastError());
    }
}

} // namespace History
