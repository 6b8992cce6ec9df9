// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTreeModel.h"

#include "store/CompilerHints.h"
#include "store/NoteColumns.h"
#include "store/NoteCursor.h"
#include "store/NoteTable.h"
#include "ui/IconList.h"

#include <QMimeData>
#include <QSet>

#include <algorithm>

// Connects the cursor's reset and row signals before the first rebuild, so the tree follows every
// later change of the record set.
NoteTreeModel::NoteTreeModel(NoteCursor *cursor, const IconList *icons, QObject *parent)
    : QAbstractItemModel(parent), m_cursor(cursor), m_icons(icons) {
    connect(cursor, &NoteCursor::aboutToReset, this, &NoteTreeModel::onAboutToReset);
    connect(cursor, &NoteCursor::resetDone, this, &NoteTreeModel::onResetDone);
    connect(cursor, &NoteCursor::rowInserted, this, &NoteTreeModel::onRowInserted);
    connect(cursor, &NoteCursor::rowChanged, this, &NoteTreeModel::onRowChanged);
    connect(cursor, &NoteCursor::rowAboutToBeRemoved, this, &NoteTreeModel::onRowAboutToBeRemoved);
    rebuild();
}

NoteTreeModel::~NoteTreeModel() = default;

// Looks up the four column indexes again, each -1 while the cursor is closed; m_table is refreshed
// with them and is null then.
void NoteTreeModel::resolveColumns() {
    NoteTable *t = m_cursor->isOpen() ? m_cursor->table() : nullptr;
    m_table = t;
    m_idColumn = t ? t->columnIndex(NoteColumns::NodeId) : -1;
    m_parentColumn = t ? t->columnIndex(NoteColumns::ParentId) : -1;
    m_titleColumn = t ? t->columnIndex(NoteColumns::Title) : -1;
    m_typeColumn = t ? t->columnIndex(NoteColumns::Type) : -1;
}

// Returns 0 for a missing column or table. A column not loaded is read through value(), a loaded
// one straight from its cell.
qint64 NoteTreeModel::readId(const NoteRow *row, int column) const {
    if (column < 0 || !m_table)
        return 0;
    // Seen in place: a whole number is taken as it is, anything else read
    // as QVariant would read it; a null reads as 0.
    if (!m_table->isLoaded(column))
        return m_table->value(row, column).toLongLong();
    return m_table->cell(row, column).toInteger();
}

// Nodes with no child list share one static empty vector, so leaves allocate nothing.
const std::vector<NoteTreeModel::Node *> &NoteTreeModel::childrenOf(const Node *node) {
    static const std::vector<Node *> none;
    return node->kids ? *node->kids : none;
}

// Gives the node a list from m_kidLists the first time it needs one; the node keeps a pointer into
// that container.
std::vector<NoteTreeModel::Node *> &NoteTreeModel::kidsOf(Node *node) {
    if (!node->kids)
        node->kids = &m_kidLists.emplace_back();
    return *node->kids;
}

// Hands out nodes from blocks of NodeBlock nodes. The first call makes block 0; when the block in
// use is full the next block is taken, and a new one is appended only when no earlier block is
// left to reuse.
NoteTreeModel::Node *NoteTreeModel::newNode() {
    if (m_nodeBlocks.empty()) {
        m_nodeBlocks.emplace_back(NodeBlock);
        m_blockInUse = 0;
        m_nodesInLastBlock = 0;
    } else if (m_nodesInLastBlock == NodeBlock) {
        // Blocks from an earlier build are used again before new ones are made.
        if (++m_blockInUse == m_nodeBlocks.size())
            m_nodeBlocks.emplace_back(NodeBlock);
        m_nodesInLastBlock = 0;
    }
    // Reused blocks still hold nodes from the last build, so each node is reset to Node{} before
    // use.
    Node *node = &m_nodeBlocks[m_blockInUse][m_nodesInLastBlock++];
    *node = Node{};
    return node;
}

NoteTreeModel::Node *NoteTreeModel::nodeOf(const NoteRow *row) const {
    return row && row->ordinal < m_nodeOfRow.size() ? m_nodeOfRow[row->ordinal] : nullptr;
}

// Maps a key to its node through the table's key lookup; without a table, or when the lookup
// yields no row, the result is null.
NoteTreeModel::Node *NoteTreeModel::nodeOfId(qint64 id) const {
    return m_table ? nodeOf(m_table->findByKey(id)) : nullptr;
}

void NoteTreeModel::rebuild() {
    // Dropping the root's list and every child list empties the tree; resetting the counters makes
    // newNode start again at the first block.
    m_root.kids = nullptr;
    m_kidLists.clear();
    // The blocks and the list stay: a search rebuilds the tree at every
    // keystroke, and memory the system has to clear again costs more than
    // reusing it.
    m_blockInUse = 0;
    m_nodesInLastBlock = 0;
    m_waiting.clear();
    resolveColumns();
    if (!m_cursor->isOpen() || m_idColumn < 0)
        return;

    const auto &rows = m_cursor->visibleRows();
    // The ordinal array only grows here; every slot is then cleared, so rows not visible map to no
    // node.
    if (m_nodeOfRow.size() < m_table->ordinalLimit())
        m_nodeOfRow = LargeBlock::Array<Node *>(m_table->ordinalLimit());
    std::fill_n(m_nodeOfRow.get(), m_nodeOfRow.size(), nullptr);
    // First pass: one node per visible row with its parent key, so the second pass can find any
    // parent whatever the order.
    for (NoteRow *row : rows) {
        Node *node = newNode();
        node->row = row;
        node->parentId = readId(row, m_parentColumn);
        m_nodeOfRow[row->ordinal] = node;
    }
    // Rows come in record-set order, so every child list is born sorted.
    // Articles of one folder mostly follow each other: the last parent found
    // is tried first.
    qint64 lastId = 0;
    Node *lastParent = nullptr;
    std::vector<Node *> &top = kidsOf(&m_root);
    for (NoteRow *row : rows) {
        Node *node = m_nodeOfRow[row->ordinal];
        Node *parent;
        if (lastParent && node->parentId == lastId) {
            parent = lastParent;
        } else {
            parent = nodeOfId(node->parentId);
            lastId = node->parentId;
            lastParent = parent;
        }
        // A row naming itself as parent goes to the top level instead of under itself.
        if (parent == node)
            parent = nullptr;
        node->parent = parent ? parent : &m_root;
        if (parent)
            kidsOf(parent).push_back(node);
        else
            top.push_back(node);
    }
    // Rows whose parents form a ring hang from nothing: the first of each
    // ring in record-set order is shown at the top level. Each node sits in
    // exactly one child list, so counting what hangs below the top level
    // tells whether there is a ring at all; the search for rings only runs
    // when there is one.
    std::size_t hanging = 0;
    {
        std::vector<const Node *> stack(top.begin(), top.end());
        while (!stack.empty()) {
            const Node *n = stack.back();
            stack.pop_back();
            ++hanging;
            const auto &kids = childrenOf(n);
            stack.insert(stack.end(), kids.begin(), kids.end());
        }
    }
    // Example: A with parent B and B with parent A sit in each other's lists, nowhere under the
    // top, so hanging is 0 against 2 rows and the ring search runs.
    if (hanging != rows.size()) {
        std::vector<char> reached(m_nodeOfRow.size(), 0);
        auto mark = [&](Node *from) {
            std::vector<Node *> stack{from};
            while (!stack.empty()) {
                Node *n = stack.back();
                stack.pop_back();
                reached[n->row->ordinal] = 1;
                for (Node *c : childrenOf(n))
                    stack.push_back(c);
            }
        };
        for (Node *node : top)
            mark(node);
        // In the ring above, A comes first: it is taken from B's list and put at the top, and
        // marking A reaches B, so B stays under A.
        for (NoteRow *row : rows) {
            if (reached[row->ordinal])
                continue;
            Node *node = m_nodeOfRow[row->ordinal];
            // An unreached node still hangs under its ring parent, never the root, so that
            // parent's list contains it.
            auto &siblings = kidsOf(node->parent);
            siblings.erase(std::find(siblings.begin(), siblings.end(), node));
            insertSorted(&m_root, node);
            mark(node);
        }
    }
    // Top-level nodes whose nonzero parent key has no node are filed in m_waiting by that key, to
    // be moved under the parent if its row appears.
    for (Node *node : childrenOf(&m_root))
        if (node->parentId != 0 && !nodeOfId(node->parentId))
            m_waiting.insert(node->parentId, node);
}

// Keeps the list ordered by the rows' seq, which position() and every insert rely on.
void NoteTreeModel::insertSorted(Node *parent, Node *node) {
    auto &list = kidsOf(parent);
    auto it = std::lower_bound(list.begin(), list.end(), node, [](const Node *a, const Node *b) {
        return a->row->seq < b->row->seq;
    });
    list.insert(it, node);
    node->parent = parent;
}

// A node's row number is found by binary search on seq in its parent's list, so no stored row
// numbers need renumbering on inserts and removals.
int NoteTreeModel::position(const Node *node) const {
    const auto &list = childrenOf(node->parent);
    auto it = std::lower_bound(list.begin(), list.end(), node, [](const Node *a, const Node *b) {
        return a->row->seq < b->row->seq;
    });
    return int(it - list.begin());
}

// The root and null get the invalid index; other nodes carry their Node pointer as the index's
// internal pointer.
QModelIndex NoteTreeModel::indexOfNode(const Node *node) const {
    if (!node || node == &m_root)
        return {};
    return createIndex(position(node), 0, const_cast<Node *>(node));
}

NoteTreeModel::Node *NoteTreeModel::nodeAt(const QModelIndex &index) const {
    if (!index.isValid())
        return const_cast<Node *>(&m_root);
    return static_cast<Node *>(index.internalPointer());
}

NoteRow *NoteTreeModel::rowAt(const QModelIndex &index) const {
    return index.isValid() ? nodeAt(index)->row : nullptr;
}

QModelIndex NoteTreeModel::indexOf(const NoteRow *row) const {
    return indexOfNode(nodeOf(row));
}

qint64 NoteTreeModel::nodeIdAt(const QModelIndex &index) const {
    return index.isValid() ? idOf(nodeAt(index)) : 0;
}

QModelIndex NoteTreeModel::indexOfNodeId(qint64 nodeId) const {
    return indexOfNode(nodeOfId(nodeId));
}

QModelIndex NoteTreeModel::index(int row, int column, const QModelIndex &parent) const {
    if (column != 0 || row < 0)
        return {};
    const auto &kids = childrenOf(nodeAt(parent));
    if (row >= int(kids.size()))
        return {};
    return createIndex(row, 0, kids[row]);
}

QModelIndex NoteTreeModel::parent(const QModelIndex &child) const {
    if (!child.isValid())
        return {};
    return indexOfNode(nodeAt(child)->parent);
}

int NoteTreeModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(nodeAt(parent)).size());
}

int NoteTreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool NoteTreeModel::hasChildren(const QModelIndex &parent) const {
    return rowCount(parent) > 0;
}

QVariant NoteTreeModel::data(const QModelIndex &index, int role) const {
    // During a reset the nodes may not match the rows, so nothing is read.
    if (!index.isValid() || m_resetting)
        return {};
    const Node *node = nodeAt(index);
    switch (role) {
    case Qt::DisplayRole: {
        if (m_titleColumn < 0)
            return QString();
        const NoteCell title = m_cursor->table()->cell(node->row, m_titleColumn);
        // A text cell is used as it is; any other value goes through NoteCursor::textOf.
        return title.isText() ? title.text().toString() : NoteCursor::textOf(title.toVariant());
    }
    case Qt::DecorationRole: {
        if (!m_icons || m_typeColumn < 0)
            return {};
        bool ok = false;
        const NoteCell type = m_cursor->table()->cell(node->row, m_typeColumn);
        // An integer type is taken directly; otherwise it is converted and used only when the
        // conversion succeeds. The type number is the icon's index, and IconList gives a null icon
        // outside its range.
        const int kind = type.isInteger() ? int(type.integer()) : type.toVariant().toInt(&ok);
        return ok || type.isInteger() ? QVariant(m_icons->icon(kind)) : QVariant();
    }
    default:
        return {};
    }
}

Qt::ItemFlags NoteTreeModel::flags(const QModelIndex &index) const {
    // Drag and drop are offered only once a move handler is set; the empty area then accepts
    // drops, meaning the top level.
    if (!index.isValid())
        return m_moveHandler ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_moveHandler) {
        f |= Qt::ItemIsDragEnabled;
        if (isFolder(index))
            f |= Qt::ItemIsDropEnabled;
    }
    return f;
}

bool NoteTreeModel::isFolder(const QModelIndex &index) const {
    if (!index.isValid() || m_typeColumn < 0)
        return false;
    // The view asks for every row it lays out or paints: an integer, as the
    // program stores the type, is judged without making a text of it.
    const NoteCell type = m_cursor->table()->cell(nodeAt(index)->row, m_typeColumn);
    // Everything not of type 1 counts as a folder, including any non-integer value whose text is
    // not "1".
    if (type.isInteger())
        return type.integer() != 1;
    return NoteCursor::textOf(type.toVariant()) != QStringLiteral("1");
}

const QString NoteTreeModel::NodeIdsMime = QStringLiteral("application/x-quillbox-node-ids");

QStringList NoteTreeModel::mimeTypes() const {
    return {NodeIdsMime};
}

// Sends each selected node once and leaves out nodes whose ancestor is also selected, since moving
// the ancestor carries them. Selecting folder F and its article A gives only F's key.
QMimeData *NoteTreeModel::mimeData(const QModelIndexList &indexes) const {
    QSet<const Node *> chosen;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            chosen.insert(nodeAt(index));
    QStringList keys;
    QSet<qint64> seen;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid())
            continue;
        const Node *node = nodeAt(index);
        bool below = false;
        for (const Node *p = node->parent; p && p != &m_root && !below; p = p->parent)
            below = chosen.contains(p);
        const qint64 id = idOf(node);
        if (below || seen.contains(id))
            continue;
        seen.insert(id);
        keys << QString::number(id);
    }
    auto *data = new QMimeData;
    data->setData(NodeIdsMime, keys.join(u',').toLatin1());
    return data;
}

// Parts that do not parse as numbers are skipped; null data or a missing format gives an empty
// list.
std::vector<qint64> NoteTreeModel::droppedKeys(const QMimeData *data) const {
    std::vector<qint64> keys;
    if (!data || !data->hasFormat(NodeIdsMime))
        return keys;
    for (const QByteArray &part : data->data(NodeIdsMime).split(',')) {
        bool ok = false;
        const qint64 key = part.toLongLong(&ok);
        if (ok)
            keys.push_back(key);
    }
    return keys;
}

// Asked on every move of the pointer during a drag: the rows are judged in
// memory, by walking up from the target, never in the file.
bool NoteTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                    const QModelIndex &parent) const {
    if (!m_moveHandler || action != Qt::MoveAction || !data || !data->hasFormat(NodeIdsMime))
        return false;
    // The top level takes any move carrying the node-id format.
    if (!parent.isValid())
        return true;
    if (!isFolder(parent))
        return false;
    const std::vector<qint64> keys = droppedKeys(data);
    const QSet<qint64> moving(keys.begin(), keys.end());
    // Refuses a drop into one of the moving rows or anything below it: walking up from the target,
    // meeting a moving key means the rows would hang under themselves.
    for (const Node *p = nodeAt(parent); p && p != &m_root; p = p->parent)
        if (moving.contains(idOf(p)))
            return false;
    return !keys.empty();
}

bool NoteTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The handler does the actual move and gets the target key, 0 for the top level; its answer is
    // the drop's result.
    return m_moveHandler(droppedKeys(data), parent.isValid() ? idOf(nodeAt(parent)) : 0);
}

// A node counts as its own ancestor, so parentFor also refuses a node as its own parent.
bool NoteTreeModel::isAncestor(const Node *candidate, const Node *node) const {
    for (const Node *p = node; p && p != &m_root; p = p->parent)
        if (p == candidate)
            return true;
    return false;
}

// The node a row belongs under: its parent row when shown, unless that
// would hang the row below itself.
NoteTreeModel::Node *NoteTreeModel::parentFor(Node *node) const {
    // If B now names A as parent but A lies under B, the result is the root.
    Node *parent = nodeOfId(node->parentId);
    if (!parent || isAncestor(node, parent))
        return const_cast<Node *>(&m_root);
    return parent;
}

// Removes the node from m_waiting, then files it again only if it sits at the top while its parent
// key names a row not shown; this keeps at most one entry per node.
void NoteTreeModel::noteWaiting(Node *node) {
    m_waiting.remove(node->parentId, node);
    if (node->parent == &m_root && node->parentId != 0 && !nodeOfId(node->parentId))
        m_waiting.insert(node->parentId, node);
}

// The destination row is found before the node leaves its old list; since the parents differ, the
// removal does not shift it.
void NoteTreeModel::moveNode(Node *node, Node *newParent) {
    if (node->parent == newParent)
        return;
    const QModelIndex from = indexOfNode(node->parent);
    const int fromRow = position(node);
    const QModelIndex to = indexOfNode(newParent);
    const auto &dest = childrenOf(newParent);
    const int toRow = int(
        std::lower_bound(dest.begin(), dest.end(), node,
                         [](const Node *a, const Node *b) { return a->row->seq < b->row->seq; }) -
        dest.begin());
    beginMoveRows(from, fromRow, fromRow, to, toRow);
    auto &src = kidsOf(node->parent);
    src.erase(src.begin() + fromRow);
    insertSorted(newParent, node);
    endMoveRows();
}

// While a batch runs, m_resetting makes the row handlers return early; endBatch then rebuilds
// once. A batch started during another reset does nothing, and neither does the matching endBatch.
void NoteTreeModel::beginBatch() {
    if (m_resetting)
        return;
    m_batch = true;
    m_resetting = true;
    beginResetModel();
}

void NoteTreeModel::endBatch() {
    if (!m_batch)
        return;
    m_batch = false;
    rebuild();
    m_resetting = false;
    endResetModel();
}

void NoteTreeModel::onAboutToReset() {
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void NoteTreeModel::onResetDone() {
    // A reset without a preceding aboutToReset still gets a beginResetModel, so begin and end stay
    // paired.
    if (!m_resetting)
        beginResetModel();
    rebuild();
    m_resetting = false;
    endResetModel();
}

void NoteTreeModel::onRowInserted(NoteRow *row) {
    if (m_resetting)
        return;
    resolveColumns();
    if (m_idColumn < 0)
        return;
    Node *node = newNode();
    node->row = row;
    node->parentId = readId(row, m_parentColumn);
    Node *parent = nodeOfId(node->parentId);
    // With ordinalLimit 50 and a row of ordinal 60, the new array has 61 + 1024 = 1085 slots.
    if (m_nodeOfRow.size() <= row->ordinal) {
        // Room for the rows to come too, so that a run of new rows does not
        // copy the list each time.
        LargeBlock::Array<Node *> grown(std::max<std::size_t>(m_table->ordinalLimit(),
                                                              row->ordinal + 1) +
                                        1024);
        std::fill_n(std::copy_n(m_nodeOfRow.get(), m_nodeOfRow.size(), grown.get()),
                    grown.size() - m_nodeOfRow.size(), nullptr);
        m_nodeOfRow = std::move(grown);
    }
    m_nodeOfRow[row->ordinal] = node;
    if (!parent)
        parent = &m_root;

    const auto &list = childrenOf(parent);
    const int at = int(
        std::lower_bound(list.begin(), list.end(), node,
                         [](const Node *a, const Node *b) { return a->row->seq < b->row->seq; }) -
        list.begin());
    beginInsertRows(indexOfNode(parent), at, at);
    auto &kids = kidsOf(parent);
    kids.insert(kids.begin() + at, node);
    node->parent = parent;
    endInsertRows();
    noteWaiting(node);

    // Rows that were waiting for this one as their parent move under it.
    const QList<Node *> waiting = m_waiting.values(idOf(node));
    for (Node *child : waiting) {
        // A waiting row that is an ancestor of the new one would make a ring, so it stays at the
        // top.
        if (isAncestor(child, node))
            continue;
        m_waiting.remove(idOf(node), child);
        moveNode(child, node);
    }
}

void NoteTreeModel::onRowChanged(NoteRow *row, const QList<int> &columns) {
    if (m_resetting)
        return;
    Node *node = nodeOf(row);
    if (!node)
        return;
    if (columns.contains(m_idColumn)) {
        // Keys never change through the program; start over if one did.
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    const qint64 parentId = readId(row, m_parentColumn);
    // A new parent key moves the node: it leaves m_waiting under the old key, goes under the new
    // parent or the top, and is filed again if still orphaned.
    if (parentId != node->parentId) {
        m_waiting.remove(node->parentId, node);
        node->parentId = parentId;
        moveNode(node, parentFor(node));
        noteWaiting(node);
    }
    const QModelIndex idx = indexOfNode(node);
    // Title and icon are announced as changed whichever columns were given.
    emit dataChanged(idx, idx, {Qt::DisplayRole, Qt::DecorationRole});
}

void NoteTreeModel::onRowAboutToBeRemoved(NoteRow *row) {
    if (m_resetting)
        return;
    Node *node = nodeOf(row);
    if (!node)
        return;
    // Its children stay shown, at the top level, until it comes back.
    const std::vector<Node *> children = childrenOf(node);
    for (Node *child : children) {
        moveNode(child, &m_root);
        // They are filed under their parent key, this row's key, so inserting the row again moves
        // them back.
        m_waiting.insert(child->parentId, child);
    }
    const int at = position(node);
    beginRemoveRows(indexOfNode(node->parent), at, at);
    auto &list = kidsOf(node->parent);
    list.erase(list.begin() + at);
    endRemoveRows();
    m_waiting.remove(node->parentId, node);
    m_nodeOfRow[row->ordinal] = nullptr;
}
