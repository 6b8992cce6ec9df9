// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteCursor.h"

#include "CompilerHints.h"
#include "NoteTable.h"
#include "StoreError.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
bool bySeq(const NoteRow *a, const NoteRow *b) {
    return a->seq < b->seq;
}

// Rows lie in large blocks in record order, their titles in a few blocks
// of text: asking for a title some rows ahead lets the waits for memory
// overlap; it changes nothing else.
void prefetchAhead(const NoteTable &table, const std::vector<NoteRow *> &rows, std::size_t i,
                   int column) {
    constexpr std::size_t TextAhead = 8;
    if (i + TextAhead < rows.size()) {
        const NoteCell cell = table.cell(rows[i + TextAhead], column);
        if (cell.isText())
            QUILLBOX_PREFETCH(cell.text().data());
    }
}
} // namespace

NoteCursor::NoteCursor(QObject *parent) : QObject(parent) {}

NoteCursor::~NoteCursor() = default;

void NoteCursor::attach(NoteTable *table) {
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    if (!table)
        return;
    connect(table, &NoteTable::aboutToReset, this, &NoteCursor::aboutToReset);
    connect(table, &NoteTable::resetDone, this, [this] {
        m_open = m_table && m_table->isOpen();
        m_filterColumn = -1;
        m_current = nullptr;
        rebuild();
    });
    connect(table, &NoteTable::rowAppended, this, &NoteCursor::onRowAppended);
    connect(table, &NoteTable::rowChanged, this, &NoteCursor::onRowChanged);
    connect(table, &NoteTable::rowAboutToBeRemoved, this, &NoteCursor::onRowAboutToBeRemoved);
    connect(table, &NoteTable::rowRemoved, this, &NoteCursor::onRowRemoved);
}

void NoteCursor::cloneCursor(NoteCursor &source) {
    emit aboutToReset();
    attach(source.table());
    m_open = m_table && m_table->isOpen();
    // The clone takes the source's filter settings; filters always ignore case.
    m_filterText = source.m_filterText;
    m_filter = source.m_filter;
    m_filtered = source.m_filtered;
    m_filterColumn = -1;
    m_current = nullptr;
    rebuild();
}

void NoteCursor::close() {
    emit aboutToReset();
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = nullptr;
    m_open = false;
    m_all = false;
    m_visible.clear();
    m_current = nullptr;
    emit resetDone();
    emit currentChanged(nullptr);
}

bool NoteCursor::isOpen() const {
    return m_open && m_table && m_table->isOpen();
}

int NoteCursor::recordCount() const {
    return isOpen() ? int(visibleRows().size()) : 0;
}

int NoteCursor::indexOf(const NoteRow *row) const {
    if (!row)
        return -1;
    const auto &shown = visibleRows();
    auto it = std::lower_bound(shown.begin(), shown.end(), row, bySeq);
    return (it != shown.end() && *it == row) ? int(it - shown.begin()) : -1;
}

void NoteCursor::setCurrentRow(NoteRow *row) {
    if (row && indexOf(row) < 0)
        return;
    if (row == m_current)
        return;
    m_current = row;
    emit currentChanged(row);
}

bool NoteCursor::first() {
    const auto &shown = visibleRows();
    setCurrentRow(shown.empty() ? nullptr : shown.front());
    return m_current != nullptr;
}

bool NoteCursor::passes(const NoteRow *row) const {
    if (m_selection)
        return m_selection->holds(*m_table, row);
    if (!m_filtered || m_filter.isEmpty())
        return true;
    if (m_filterColumn < 0)
        return false;
    // A value held in memory is read in place: copying every title into a
    // QVariant of its own cost more than matching it. Columns left in the
    // file still come through the table.
    if (m_table->isLoaded(m_filterColumn))
        return m_filter.accepts(m_table->cell(row, m_filterColumn));
    return m_filter.accepts(m_table->value(row, m_filterColumn));
}

// Called with listeners already told of a reset, or inside one.
void NoteCursor::rebuild() {
    NoteRow *before = m_current;
    m_visible.clear();
    m_all = false;
    if (isOpen()) {
        // A filter on a column the table lacks lets no row through; setFilter
        // has already refused such a filter where it could.
        if (m_filtered && !m_filter.isEmpty())
            m_filterColumn = m_table->columnIndex(m_filter.column());
        const auto &rows = m_table->rows();
        if (m_selection) {
            if (auto picked = m_selection->rowsIn(*m_table)) {
                m_visible = std::move(*picked);
            } else {
                for (NoteRow *row : rows)
                    if (m_selection->holds(*m_table, row))
                        m_visible.push_back(row);
            }
        } else if (!m_filtered || m_filter.isEmpty()) {
            m_all = true;
        } else {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (m_table->isLoaded(m_filterColumn))
                    prefetchAhead(*m_table, rows, i, m_filterColumn);
                if (passes(rows[i]))
                    m_visible.push_back(rows[i]);
            }
        }
    }
    const auto &shown = visibleRows();
    if (!m_current || indexOf(m_current) < 0)
        m_current = shown.empty() ? nullptr : shown.front();
    emit resetDone();
    if (m_current != before)
        emit currentChanged(m_current);
}

void NoteCursor::setFilter(const QString &text) {
    RowFilter parsed = RowFilter::parse(text); // refuses before anything changes
    if (text == m_filterText)
        return;
    if (m_filtered && isOpen()) {
        if (!parsed.isEmpty() && m_table->columnIndex(parsed.column()) < 0)
            throw StoreError(tr("过滤条件中的列 %1 不存在").arg(parsed.column()));
    }
    m_filterText = text;
    m_filter = std::move(parsed);
    if (m_filtered) {
        emit aboutToReset();
        rebuild();
    }
}

void NoteCursor::setSelection(std::shared_ptr<RowSelection> selection) {
    if (!selection && !m_selection)
        return;
    m_selection = std::move(selection);
    emit aboutToReset();
    rebuild();
}

void NoteCursor::setFiltered(bool on) {
    if (on == m_filtered)
        return;
    if (on && isOpen() && !m_filter.isEmpty() && m_table->columnIndex(m_filter.column()) < 0)
        throw StoreError(tr("过滤条件中的列 %1 不存在").arg(m_filter.column()));
    m_filtered = on;
    emit aboutToReset();
    rebuild();
}

void NoteCursor::insertVisible(NoteRow *row) {
    // With every row shown, the table has already taken it into its list.
    if (!m_all) {
        auto it = std::lower_bound(m_visible.begin(), m_visible.end(), row, bySeq);
        m_visible.insert(it, row);
    }
    if (!m_current) {
        m_current = row;
        emit rowInserted(row);
        emit currentChanged(row);
        return;
    }
    emit rowInserted(row);
}

void NoteCursor::onRowAppended(NoteRow *row) {
    if (!isOpen())
        return;
    if (m_selection)
        m_selection->recheck(*m_table, row, {});
    if (!passes(row))
        return;
    insertVisible(row);
}

void NoteCursor::onRowChanged(NoteRow *row, const QList<int> &columns) {
    if (!isOpen())
        return;
    if (m_selection)
        m_selection->recheck(*m_table, row, columns);
    const bool was = indexOf(row) >= 0;
    const bool is = passes(row);
    if (was && is) {
        emit rowChanged(row, columns);
    } else if (!was && is) {
        insertVisible(row);
    } else if (was && !is) {
        onRowAboutToBeRemoved(row);
        onRowRemoved(row);
    }
}

void NoteCursor::onRowAboutToBeRemoved(NoteRow *row) {
    if (!isOpen() || indexOf(row) < 0)
        return;
    m_removing = row;
    emit rowAboutToBeRemoved(row);
}

void NoteCursor::onRowRemoved(NoteRow *row) {
    if (m_removing != row)
        return;
    m_removing = nullptr;
    // With every row shown the table's list is the shown one: the row may
    // already be out of it, or (several going at once) still in it.
    const auto &shown = visibleRows();
    auto it = std::lower_bound(shown.begin(), shown.end(), row, bySeq);
    const std::size_t i = std::size_t(it - shown.begin());
    if (!m_all) {
        if (it == shown.end() || *it != row)
            return;
        m_visible.erase(m_visible.begin() + std::ptrdiff_t(i));
    }
    emit rowRemoved(row);
    if (m_current == row) {
        // The cursor moves on to the next row, or back when it was the last,
        // passing over rows that leave the table with this one.
        auto stays = [&](const NoteRow *r) { return r != row && !m_table->isLeaving(r); };
        m_current = nullptr;
        for (std::size_t n = i; n < shown.size() && !m_current; ++n)
            if (stays(shown[n]))
                m_current = shown[n];
        for (std::size_t n = std::min(i, shown.size()); n > 0 && !m_current; --n)
            if (stays(shown[n - 1]))
                m_current = shown[n - 1];
        emit currentChanged(m_current);
    }
}

NoteRow *NoteCursor::requireCurrent() const {
    if (!isOpen())
        throw StoreError(tr("数据集没有打开"));
    if (!m_current)
        throw StoreError(tr("没有当前记录"));
    return m_current;
}

QVariant NoteCursor::value(const NoteRow *row, QStringView column) const {
    if (!isOpen() || !row)
        return {};
    const int c = m_table->columnIndex(column);
    if (c < 0)
        throw StoreError(tr("找不到字段 %1").arg(column));
    return m_table->value(row, c);
}

QVariant NoteCursor::fieldValue(QStringView column) const {
    return value(requireCurrent(), column);
}

QString NoteCursor::fieldText(QStringView column) const {
    return textOf(fieldValue(column));
}

qint64 NoteCursor::fieldInt(QStringView column) const {
    const QVariant v = fieldValue(column);
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        throw StoreError(tr("“%1”不是有效的整数").arg(v.toString()));
    return n;
}

QDate NoteCursor::fieldDate(QStringView column) const {
    return dateOf(fieldValue(column));
}

QString NoteCursor::textOf(const QVariant &v) {
    if (v.isNull())
        return {};
    return v.toString();
}

// Dates are stored as "yyyy-mm-dd" text; other separators ("yyyy/mm/dd",
// "yyyy.mm.dd") and a time after the date are accepted too.
QDate NoteCursor::dateOf(const QVariant &v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{4})\D(\d{1,2})\D(\d{1,2}))"));
    const auto m = re.match(v.toString());
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

bool NoteCursor::locate(QStringView column, const QString &value) {
    if (!isOpen())
        return false;
    const int c = m_table->columnIndex(column);
    if (c < 0)
        throw StoreError(tr("找不到字段 %1").arg(column));
    if (c == m_table->keyColumn()) {
        // Keys are found through the index, by their decimal text.
        bool ok = false;
        const qint64 key = value.toLongLong(&ok);
        if (!ok || QString::number(key) != value)
            return false;
        NoteRow *row = m_table->findByKey(key);
        if (!row || indexOf(row) < 0)
            return false;
        setCurrentRow(row);
        return true;
    }
    for (NoteRow *row : visibleRows()) {
        if (textOf(m_table->value(row, c)) == value) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}
