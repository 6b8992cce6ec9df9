// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderListModel.h"

#include "store/NoteColumns.h"
#include "store/NoteCursor.h"
#include "store/NoteTable.h"
#include "ui/tree/ArticlePath.h"

#include <algorithm>

namespace {
// m_rows is kept in ascending seq order, and binary searches depend on that.
bool bySeq(const NoteRow *a, const NoteRow *b) {
    return a->seq < b->seq;
}
} // namespace

FolderListModel::FolderListModel(NoteCursor *cursor, QObject *parent)
    : QAbstractListModel(parent), m_cursor(cursor) {
    connect(cursor, &NoteCursor::aboutToReset, this, &FolderListModel::onAboutToReset);
    connect(cursor, &NoteCursor::resetDone, this, &FolderListModel::onResetDone);
    connect(cursor, &NoteCursor::rowInserted, this, &FolderListModel::onRowInserted);
    connect(cursor, &NoteCursor::rowChanged, this, &FolderListModel::onRowChanged);
    connect(cursor, &NoteCursor::rowAboutToBeRemoved, this,
            &FolderListModel::onRowAboutToBeRemoved);
    connect(cursor, &NoteCursor::rowRemoved, this, &FolderListModel::onRowRemoved);
    if (cursor->isOpen())
        m_rows = cursor->visibleRows();
}

FolderListModel::~FolderListModel() = default;

int FolderListModel::positionFor(const NoteRow *row) const {
    // Gives the place where row belongs by seq, whether or not row is in the list.
    return int(std::lower_bound(m_rows.begin(), m_rows.end(), row, bySeq) - m_rows.begin());
}

int FolderListModel::rowOf(const NoteRow *row) const {
    const int at = positionFor(row);
    // -1 unless that exact row pointer sits at its place.
    return (at < int(m_rows.size()) && m_rows[at] == row) ? at : -1;
}

NoteRow *FolderListModel::rowAt(int row) const {
    // During a reset the table may have destroyed its rows, so no pointer is handed out.
    return (row >= 0 && row < int(m_rows.size()) && !m_resetting) ? m_rows[row] : nullptr;
}

qint64 FolderListModel::nodeIdAt(int row) const {
    const NoteRow *r = rowAt(row);
    NoteTable *t = m_cursor->table();
    // A table without a key column gives 0, the same value as a row outside the list.
    return (r && t && t->keyColumn() >= 0) ? t->key(r) : 0;
}

QString FolderListModel::titleAt(int row) const {
    const NoteRow *r = rowAt(row);
    NoteTable *t = m_cursor->table();
    const int column = t ? t->columnIndex(NoteColumns::Title) : -1;
    return (r && column >= 0) ? NoteCursor::textOf(t->value(r, column)) : QString();
}

QString FolderListModel::pathAt(int row) const {
    return rowAt(row) ? pathOfKey(nodeIdAt(row)) : QString();
}

bool FolderListModel::titleRepeatsAt(int row) const {
    if (!rowAt(row))
        return false;
    // All titles are counted in one pass on first use and kept until forgetPaths(). Titles A, B, A
    // give A a count of 2, so rows 0 and 2 repeat.
    if (m_titleCounts.isEmpty())
        for (int i = 0; i < int(m_rows.size()); ++i)
            ++m_titleCounts[titleAt(i)];
    return m_titleCounts.value(titleAt(row)) > 1;
}

// A folder's path is its parent's path and its own title: walking up only
// as far as the first folder already known keeps the whole list linear.
QString FolderListModel::pathOfKey(qint64 key) const {
    if (const auto known = m_paths.constFind(key); known != m_paths.cend())
        return *known;
    NoteTable *t = m_cursor->table();
    if (!t)
        return {};
    const int titleColumn = t->columnIndex(NoteColumns::Title);
    const int parentColumn = t->columnIndex(NoteColumns::ParentId);
    QList<std::pair<qint64, QString>> chain; // from the folder upwards
    QString above;
    bool aboveKnown = false;
    // The walk ends at a parent id of 0, at a folder whose path is already known, or at a key with
    // no row.
    for (qint64 k = key; k != 0;) {
        if (const auto known = m_paths.constFind(k); known != m_paths.cend()) {
            above = *known;
            aboveKnown = true;
            break;
        }
        const NoteRow *r = t->findByKey(k);
        // A ring of parents in a damaged file ends the walk.
        if (!r || std::any_of(chain.cbegin(), chain.cend(),
                              [k](const auto &link) { return link.first == k; }))
            break;
        chain.append({k, NoteCursor::textOf(t->value(r, titleColumn))});
        k = t->value(r, parentColumn).toLongLong();
    }
    // Paths are built from the top down. A chain [(5,"B"), (3,"A")] whose top has parent 0 stores
    // "A" for 3 and "A › B" for 5.
    for (auto link = chain.crbegin(); link != chain.crend(); ++link) {
        above = aboveKnown ? above + QStringLiteral(" › ") + link->second : link->second;
        aboveKnown = true;
        m_paths.insert(link->first, above);
    }
    // A key with no row gives an empty chain and so an empty path.
    return m_paths.value(key);
}

void FolderListModel::forgetPaths() {
    m_paths.clear();
    m_titleCounts.clear();
}

int FolderListModel::rowCount(const QModelIndex &parent) const {
    return (parent.isValid() || m_resetting) ? 0 : int(m_rows.size());
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() != 0 || !rowAt(index.row()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return titleAt(index.row());
    case Qt::UserRole:
        return nodeIdAt(index.row());
    case PathRole:
        return pathAt(index.row());
    case TitleRepeatsRole:
        return titleRepeatsAt(index.row());
    case Qt::ToolTipRole: {
        // Folders of the same title told apart by where they lie.
        const NoteTable *t = m_cursor->table();
        // The tooltip comes from ArticlePath::pathOf, not from the cached PathRole paths.
        return t ? ArticlePath::pathOf(*t, nodeIdAt(index.row())) : QString();
    }
    default:
        return {};
    }
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The table destroys its rows between the two reset signals, so the copied
// list is dropped at once and nothing reads a row until the cursor is back.
void FolderListModel::onAboutToReset() {
    // A second about-to-reset before the reset finishes must not open another model reset.
    if (m_resetting)
        return;
    beginResetModel();
    m_resetting = true;
    m_rows.clear();
    forgetPaths();
    m_removing = nullptr;
}

void FolderListModel::onResetDone() {
    // A resetDone that arrives without aboutToReset still gets a matching begin and end of the
    // model reset.
    if (!m_resetting)
        beginResetModel();
    m_rows = m_cursor->isOpen() ? m_cursor->visibleRows() : std::vector<NoteRow *>();
    forgetPaths();
    m_removing = nullptr;
    m_resetting = false;
    endResetModel();
}

void FolderListModel::onRowInserted(NoteRow *row) {
    // A row the list already holds is not inserted twice.
    if (m_resetting || rowOf(row) >= 0)
        return;
    const int at = positionFor(row);
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, row);
    forgetPaths();
    endInsertRows();
}

void FolderListModel::onRowChanged(NoteRow *row) {
    const int at = m_resetting ? -1 : rowOf(row);
    if (at < 0)
        return;
    // A new title or parent changes the paths below it and the repeats.
    forgetPaths();
    const QModelIndex idx = index(at, 0);
    emit dataChanged(idx, idx, {Qt::DisplayRole, Qt::EditRole, Qt::UserRole, PathRole});
}

void FolderListModel::onRowAboutToBeRemoved(NoteRow *row) {
    if (m_resetting)
        return;
    // Calling onRowRemoved() with the pending row erases it and ends its removal, so only one
    // removal is ever open.
    if (m_removing && m_removing != row)
        onRowRemoved(m_removing); // a removal never finished; close it first
    // A repeated announcement for the row already being removed opens nothing new.
    const int at = m_removing ? -1 : rowOf(row);
    if (at < 0)
        return;
    m_removing = row;
    beginRemoveRows({}, at, at);
}

void FolderListModel::onRowRemoved(NoteRow *row) {
    if (!m_removing || row != m_removing)
        return;
    // The row is still in m_rows at this point, so rowOf() finds it.
    m_rows.erase(m_rows.begin() + rowOf(row));
    m_removing = nullptr;
    forgetPaths();
    endRemoveRows();
}
