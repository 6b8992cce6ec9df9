// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteQuery.h"

#include "NoteTable.h"
#include "StoreError.h"

#include <QRegularExpression>

NoteQuery::NoteQuery(QObject *parent) : NoteCursor(parent), m_ownTable(new NoteTable(this)) {}

NoteQuery::~NoteQuery() = default;

void NoteQuery::setSQL(const QString &statement) {
    // Accepts only "select * from <name>" with an optional "where <name> = <integer>", optional
    // double quotes and trailing semicolon. For example, `SELECT * FROM notes WHERE parent_id =
    // -3;` gives table "notes", column "parent_id" and value -3.
    static const QRegularExpression re(
        QStringLiteral(
            R"re(^\s*select\s+\*\s+from\s+"?([A-Za-z_][A-Za-z0-9_]*)"?)re"
            R"re((?:\s+where\s+"?([A-Za-z_][A-Za-z0-9_]*)"?\s*=\s*(-?\d+))?\s*;?\s*$)re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(statement);
    // Nothing is assigned before this check, so a rejected statement leaves the previous one in
    // force.
    if (!m.hasMatch())
        throw StoreError(tr("不支持的查询语句：%1").arg(statement));
    m_sql = statement;
    m_tableName = m.captured(1);
    m_whereColumn = m.captured(2);
    // Without a where clause the value is a null QVariant, which NoteTable::open takes with an
    // empty column.
    m_whereValue = m.captured(3).isEmpty() ? QVariant() : QVariant(m.captured(3).toLongLong());
}

void NoteQuery::open() {
    // Any pending edit or insert is dropped before the table is reset under it.
    cancel();
    if (m_tableName.isEmpty())
        throw StoreError(tr("没有查询语句"));
    attach(m_ownTable);
    // The table tells this cursor (and every clone) of the reset itself.
    m_ownTable->open(m_db, m_tableName, m_whereColumn, m_whereValue, m_lazy);
}

void NoteQuery::openUsing(const NoteQuery &source) {
    NoteTable *from = source.table();
    // The source's rows can stand for the whole table only when it is open, reads the same table
    // (case-insensitively) and is itself unfiltered. Otherwise the statement is read from the
    // file.
    if (!source.isOpen() || !from ||
        m_tableName.compare(source.m_tableName, Qt::CaseInsensitive) != 0 ||
        !source.m_whereColumn.isEmpty()) {
        open();
        return;
    }
    cancel();
    std::vector<qint64> keys;
    // -1 means no filter: every source row's key is kept.
    const int where = m_whereColumn.isEmpty() ? -1 : from->columnIndex(m_whereColumn);
    if (!m_whereColumn.isEmpty() && where < 0)
        throw StoreError(tr("表 %1 缺少列 %2").arg(m_tableName, m_whereColumn));
    const qint64 wanted = m_whereValue.toLongLong();
    for (NoteRow *row : from->rows()) {
        if (where >= 0) {
            // A whole number is judged in place; anything else as a number read from it.
            const NoteCell cell = from->cell(row, where);
            if (cell.isInteger()) {
                if (cell.integer() != wanted)
                    continue;
            } else {
                bool ok = false;
                const QVariant v = from->value(row, where);
                if (v.isNull() || v.toDouble(&ok) != double(wanted) || !ok)
                    continue;
            }
        }
        keys.push_back(from->key(row));
    }
    attach(m_ownTable);
    // openKeys reads these keys in batches and puts the rows back in the source's order.
    m_ownTable->openKeys(m_db, m_tableName, m_whereColumn, keys, m_lazy);
}

void NoteQuery::close() {
    cancel();
    if (m_ownTable->isOpen())
        m_ownTable->close();
}

void NoteQuery::refresh() {
    if (!isOpen())
        throw StoreError(tr("数据集没有打开"));
    // The key is taken before open(), because the reset makes the current row pointer stale.
    // Without a current row it is 0.
    const qint64 key = currentRow() ? m_ownTable->key(currentRow()) : 0;
    open();
    // Stay on the same row where it is still there.
    if (NoteRow *row = m_ownTable->findByKey(key))
        setCurrentRow(row);
}

int NoteQuery::requireColumn(QStringView column) const {
    const int c = table() ? table()->columnIndex(column) : -1;
    if (c < 0)
        throw StoreError(tr("找不到字段 %1").arg(column));
    return c;
}

void NoteQuery::append() {
    if (!isOpen())
        throw StoreError(tr("数据集没有打开"));
    cancel();
    // Insert leaves the current row as it is; fieldValue answers from the buffer alone.
    m_state = State::Insert;
}

void NoteQuery::edit() {
    requireCurrent();
    // Calling edit() during an insert keeps the Insert state.
    if (m_state == State::Browse)
        m_state = State::Edit;
}

void NoteQuery::setField(QStringView column, const QVariant &value) {
    if (m_state == State::Browse)
        throw StoreError(tr("数据集不在编辑状态"));
    // The buffer is keyed by column index, so setting the same field twice keeps the later value.
    m_buffer.insert(requireColumn(column), value);
}

void NoteQuery::post(const NoteTable::WriteCheck &check) {
    if (m_state == State::Browse)
        return;
    // Whatever the database says, the pending change ends here: on failure
    // the row stays as the table holds it and the query is usable at once.
    const State state = m_state;
    const QHash<int, QVariant> values = std::move(m_buffer);
    m_buffer.clear();
    m_state = State::Browse;
    if (state == State::Insert) {
        NoteRow *row = m_ownTable->insert(values);
        setCurrentRow(row);
    } else {
        m_ownTable->update(requireCurrent(), values, check);
    }
}

void NoteQuery::addOne(QStringView column) {
    const int c = requireColumn(column);
    // A counter write discards any pending edit first, since it goes to the file directly.
    cancel();
    m_ownTable->addOne(requireCurrent(), c);
}

void NoteQuery::cancel() {
    m_buffer.clear();
    m_state = State::Browse;
}

void NoteQuery::deleteRow() {
    NoteRow *row = requireCurrent();
    cancel();
    m_ownTable->remove(row);
}

QVariant NoteQuery::fieldValue(QStringView column) const {
    if (m_state != State::Browse) {
        // In Edit state a column not yet set falls through to the stored value; in Insert state it
        // reads as null.
        const int c = requireColumn(column);
        if (m_buffer.contains(c))
            return m_buffer.value(c);
        if (m_state == State::Insert)
            return {};
    }
    return NoteCursor::fieldValue(column);
}
