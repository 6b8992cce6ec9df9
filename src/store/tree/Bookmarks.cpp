// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bookmarks.h"

#include "NoteColumns.h"
#include "NoteCursor.h"
#include "NoteTable.h"
#include "SqlText.h"
#include "StoreError.h"
#include "StoreLog.h"
#include "safety/Savepoint.h"

#include <QSqlError>
#include <QSqlQuery>

namespace C = NoteColumns;
using SqlText::quoteIdentifier;

// Sets and reads back every flag inside one savepoint, and hands the values read to the table only
// after the commit. The rows in memory therefore change only once the database has, and the count
// returned is the number of flags actually read back.
int Bookmarks::mark(const std::vector<NoteRow *> &rows, bool articlesOnly) {
    if (!m_table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    const QString what = tr("无法加入书签");
    const int flag = m_table.columnIndex(C::Shuqian);
    const int type = m_table.columnIndex(C::Type);
    // Without a flag column nothing can be marked. Without a type column, `articlesOnly` filters
    // nothing, because the check below needs `type >= 0`.
    if (flag < 0)
        throw StoreError(what);
    const QString table = quoteIdentifier(m_table.tableName());
    const QString key = quoteIdentifier(m_table.columnName(m_table.keyColumn()));
    const QString column = quoteIdentifier(m_table.columnName(flag));
    // Logs the driver's text and returns an error that carries only the user's phrase. Every throw
    // happens before commit(), so `stored` never reaches the table.
    auto refuse = [&](const QSqlError &error) {
        qCWarning(lcStore).noquote() << "bookmark refused:" << error.text();
        return StoreError(what);
    };

    std::vector<std::pair<NoteRow *, QVariant>> stored;
    {
        Savepoint transaction(m_table.database(), QStringLiteral("quillbox_bookmark"), what);
        QSqlQuery set(m_table.database());
        QSqlQuery back(m_table.database());
        back.setForwardOnly(true);
        if (!set.prepare(QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?").arg(table, column, key)))
            throw refuse(set.lastError());
        if (!back.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(column, table, key)))
            throw refuse(back.lastError());
        for (NoteRow *row : rows) {
            // An article is a row whose type reads as the text "1"; any other row is passed over.
            if (articlesOnly && type >= 0 &&
                NoteCursor::textOf(m_table.value(row, type)) != QStringLiteral("1"))
                continue;
            const qint64 k = m_table.key(row);
            set.addBindValue(QStringLiteral("1"));
            set.addBindValue(k);
            if (!set.exec())
                throw refuse(set.lastError());
            if (set.numRowsAffected() == 0)
                continue; // deleted by another program meanwhile
            back.addBindValue(k);
            if (!back.exec())
                throw refuse(back.lastError());
            // When the read-back finds no row, the row is left out of `stored` and of the count.
            if (back.next())
                stored.emplace_back(row, back.value(0));
            // Releases the read so that the same prepared query can be bound and run again for the
            // next row.
            back.finish();
        }
        transaction.commit();
    }
    m_table.takeWritten(flag, stored);
    return int(stored.size());
}
