// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveCheck.h"

#include "store/NoteCursor.h"
#include "store/NoteQuery.h"
#include "store/NoteTable.h"
#include "store/SqlText.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <vector>

namespace {
QString tr(const char *text) {
    return QCoreApplication::translate("SaveCheck", text);
}
} // namespace

// The message is always the same; the list of conflicting fields is moved in.
SaveConflict::SaveConflict(QList<FieldConflict> fields)
    : StoreError(tr("文章已被其他窗口或程序修改")), m_fields(std::move(fields)) {}

namespace SaveCheck {

// Every column is resolved before the row is put into editing, so an unknown name throws with
// nothing begun. An empty list returns an empty outcome without editing.
SaveOutcome store(NoteQuery &query, const QList<FieldSave> &fields) {
    SaveOutcome outcome;
    NoteTable *table = query.table();
    if (!table || !table->isOpen())
        throw StoreError(tr("数据集没有打开"));
    std::vector<int> columns;
    QStringList names;
    for (const FieldSave &f : fields) {
        const int c = table->columnIndex(f.column);
        if (c < 0)
            throw StoreError(tr("找不到字段 %1").arg(f.column));
        columns.push_back(c);
        names << SqlText::quoteIdentifier(table->columnName(c));
    }
    if (fields.isEmpty())
        return outcome;

    // Runs in the write's own transaction, so nobody can slip a change in
    // between the compare and the write.
    auto check = [&](const QVariant &key, QHash<int, QVariant> &values) {
        // Cleared first, so the outcome only ever holds the follows found by the latest check.
        outcome.followed.clear();
        QSqlQuery q(table->database());
        q.setForwardOnly(true);
        // Only the saved columns are selected, in the order of `fields`, so q.value(i) matches
        // fields[i]. The row is found through the table's key column.
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                           .arg(names.join(u','), SqlText::quoteIdentifier(table->tableName()),
                                SqlText::quoteIdentifier(table->columnName(table->keyColumn())))))
            throw StoreError(tr("保存失败：%1").arg(q.lastError().text()));
        q.addBindValue(key);
        if (!q.exec())
            throw StoreError(tr("保存失败：%1").arg(q.lastError().text()));
        // When no row comes back, a valid error means the read failed; otherwise the key no longer
        // exists.
        if (!q.next()) {
            if (q.lastError().isValid())
                throw StoreError(tr("保存失败：%1").arg(q.lastError().text()));
            throw RowGoneError(tr("保存失败：记录已不在数据库中"));
        }
        QList<FieldConflict> conflicts;
        for (int i = 0; i < fields.size(); ++i) {
            const FieldSave &f = fields[i];
            const QString stored = NoteCursor::textOf(q.value(i));
            // This is a three-way compare for each field. If stored equals loaded, nobody else
            // changed it and ours is written. If stored equals ours, both sides reached the same
            // text. With loaded "a", ours "a" and stored "b", the field is followed. With loaded
            // "a", ours "c" and stored "b", it is a conflict.
            if (stored == f.loaded || stored == f.ours)
                continue;
            if (f.ours == f.loaded) {
                // Only the other writer changed it: its text stays.
                values.remove(columns[std::size_t(i)]);
                outcome.followed.append({f.column, stored});
                continue;
            }
            conflicts.append({f.column, f.loaded, stored, f.ours});
        }
        // The throw comes only after every field has been compared, so the exception lists all
        // conflicting fields, not just the first.
        if (!conflicts.isEmpty()) {
            qCInfo(lcStore) << "save of row" << key.toLongLong() << "refused:" << conflicts.size()
                            << "fields changed by another writer";
            throw SaveConflict(conflicts);
        }
    };

    // Whatever throws, whether setField, the check or the write, cancel runs before the rethrow so
    // the query does not stay in editing.
    query.edit();
    try {
        for (const FieldSave &f : fields)
            query.setField(f.column, f.ours);
        query.post(check);
    } catch (...) {
        query.cancel();
        throw;
    }
    return outcome;
}

// Setting loaded to stored makes stored equal loaded on the next store, so ours is written then.
// If the stored text changes once more, the save is refused again. Every field whose column
// matches is updated.
void keepOurs(QList<FieldSave> &fields, const QList<FieldConflict> &conflicts) {
    for (const FieldConflict &c : conflicts)
        for (FieldSave &f : fields)
            if (f.column == c.column)
                f.loaded = c.stored;
}

// After this, loaded, ours and stored are all equal, so the next store finds no conflict for these
// fields.
void takeStored(QList<FieldSave> &fields, const QList<FieldConflict> &conflicts) {
    for (const FieldConflict &c : conflicts)
        for (FieldSave &f : fields)
            if (f.column == c.column)
                f.loaded = f.ours = c.stored;
}

} // namespace SaveCheck
