// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeMoves.h"

#include "NoteColumns.h"
#include "NoteTable.h"
#include "SideObjects.h"
#include "SqlText.h"
#include "StoreError.h"
#include "StoreLog.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace C = NoteColumns;
using SqlText::quoteIdentifier;

namespace {

// Logs the SQL error, then throws RefusedError with the driver's native code and database text.
// Being noreturn, it can end a failed prepare or exec inside a condition with no return after it.
[[noreturn]] void refuse(const QString &what, const QSqlError &error) {
    qCWarning(lcStore).noquote() << "tree move refused:" << error.text();
    throw RefusedError(what, error.nativeErrorCode().toInt(), error.databaseText());
}

} // namespace

// Every key goes into places, duplicates included, but `before` holds each key once, with the
// parent the in-memory row has now. For example, keys {5,5,7} into folder 3 give places
// {(5,3),(5,3),(7,3)} and return {(5,p5),(7,p7)}. A key missing from memory throws before write(),
// so nothing is written.
std::vector<TreeMoves::Place> TreeMoves::move(const std::vector<qint64> &keys, qint64 folder) {
    std::vector<Place> places;
    places.reserve(keys.size());
    for (qint64 key : keys)
        places.emplace_back(key, folder);
    const int parentColumn = m_table.columnIndex(C::ParentId);
    std::vector<Place> before;
    before.reserve(keys.size());
    QSet<qint64> seen;
    for (qint64 key : keys) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const NoteRow *row = m_table.findByKey(key);
        if (!row)
            throw StoreError(tr("移动失败：记录已不在数据库中"));
        before.emplace_back(key, m_table.value(row, parentColumn).toLongLong());
    }
    write(places);
    return before;
}

// Each target folder that the in-memory table no longer has becomes 0, the top level. For example,
// (9,4) with folder 4 gone is written as (9,0). Targets that are still there are passed on
// unchanged.
void TreeMoves::place(const std::vector<Place> &places) {
    std::vector<Place> fitting = places;
    for (Place &p : fitting)
        if (p.second != 0 && !m_table.findByKey(p.second))
            p.second = 0;
    write(std::move(fitting));
}

// When the table has no type column, typeColumn is negative. The lookup query then reads only the
// parent, and the check that a target is a folder is skipped.
void TreeMoves::write(std::vector<Place> places) {
    if (!m_table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    const QString what = tr("移动失败");
    const QString table = quoteIdentifier(m_table.tableName());
    const QString nodeId = quoteIdentifier(m_table.columnName(m_table.keyColumn()));
    const int parentColumn = m_table.columnIndex(C::ParentId);
    const int typeColumn = m_table.columnIndex(C::Type);
    if (parentColumn < 0)
        throw StoreError(what);
    const QString parentId = quoteIdentifier(m_table.columnName(parentColumn));

    // Pairs each in-memory row with the parent value read back from the file. The callback clears
    // it first, so only values from the run that finished reach takeWritten().
    std::vector<std::pair<NoteRow *, QVariant>> stored;
    stored.reserve(places.size());
    SideObjects::write(m_table.database(), m_table.tableName(), what, [&] {
        stored.clear();
        QSqlQuery up(m_table.database());
        up.setForwardOnly(true);
        if (!up.prepare(QStringLiteral("SELECT %1%2 FROM %3 WHERE %4=?")
                            .arg(parentId,
                                 typeColumn < 0
                                     ? QString()
                                     : u',' + quoteIdentifier(m_table.columnName(typeColumn)),
                                 table, nodeId)))
            refuse(what, up.lastError());
        // The folders above a target, read from the file itself, so that a
        // row another program moved meanwhile is judged where it now is.
        QHash<qint64, QSet<qint64>> above; // target -> itself and every folder above it
        // For each distinct non-zero target, follows parent links in the file upward, and the
        // chain includes the target itself. The walk stops at 0, at a key already in the chain (a
        // loop), or at a missing ancestor, which counts as the top level. For example, target 4
        // under 2, and 2 under 0, gives {4,2}. A missing target, or one whose type reads "1", is
        // refused.
        for (const Place &p : places) {
            if (p.second == 0 || above.contains(p.second))
                continue;
            QSet<qint64> chain;
            for (qint64 at = p.second; at != 0 && !chain.contains(at);) {
                chain.insert(at);
                up.addBindValue(at);
                if (!up.exec())
                    refuse(what, up.lastError());
                if (!up.next()) {
                    if (at == p.second)
                        throw StoreError(tr("移动失败：目标目录已不在数据库中"));
                    break; // hangs from a folder that is gone: the top level
                }
                if (at == p.second && typeColumn >= 0 &&
                    up.value(1).toString() == QStringLiteral("1"))
                    throw StoreError(tr("移动失败：只能移到目录中"));
                at = up.value(0).toLongLong();
                // Releases the result so the same prepared query can be bound and run again for
                // the next folder up.
                up.finish();
            }
            above.insert(p.second, chain);
        }
        // A moved key found in its target's chain means a folder going into itself or below
        // itself. For example, moving 2 into 4 with chain {4,2} is refused. Every place is checked
        // before any UPDATE runs.
        for (const Place &p : places)
            if (p.second != 0 && above.value(p.second).contains(p.first))
                throw StoreError(tr("不能把目录移到它自己或它的下级目录中"));

        QSqlQuery set(m_table.database());
        if (!set.prepare(
                QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?").arg(table, parentId, nodeId)))
            refuse(what, set.lastError());
        QSqlQuery back(m_table.database());
        back.setForwardOnly(true);
        if (!back.prepare(
                QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(parentId, table, nodeId)))
            refuse(what, back.lastError());
        // If no row is affected, the row was deleted in the file meanwhile. The parent is read
        // back so the cache receives exactly what the file now stores, not the bound value.
        for (const Place &p : places) {
            NoteRow *row = m_table.findByKey(p.first);
            if (!row)
                throw StoreError(tr("移动失败：记录已不在数据库中"));
            set.addBindValue(p.second);
            set.addBindValue(p.first);
            if (!set.exec())
                refuse(what, set.lastError());
            if (set.numRowsAffected() == 0)
                throw RowGoneError(tr("移动失败：记录已不在数据库中"));
            back.addBindValue(p.first);
            if (!back.exec())
                refuse(what, back.lastError());
            if (!back.next())
                throw RowGoneError(tr("移动失败：记录已不在数据库中"));
            stored.emplace_back(row, back.value(0));
            back.finish();
        }
    });
    // Runs only after SideObjects::write has returned. A throw inside the callback therefore
    // leaves the in-memory rows untouched.
    m_table.takeWritten(parentColumn, stored);
}
