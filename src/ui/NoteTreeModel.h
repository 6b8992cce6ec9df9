// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QMultiHash>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "store/LargeBlock.h"

class IconList;
class NoteCursor;
class NoteTable;
struct NoteRow;

// The rows of a cursor as a tree: a row sits under the shown row whose
// NodeId equals its ParentId, else at the top level; siblings keep the
// record-set order. One column, the title, with the icon of the row's type.
//
// The model follows the cursor's single-row changes with the matching
// insert, remove, move and change signals, so a write never resets the view
// (no collapsed folders, no lost selection); only a filter change or a
// re-read resets it.
class NoteTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    NoteTreeModel(NoteCursor *cursor, const IconList *icons, QObject *parent = nullptr);
    ~NoteTreeModel() override;

    NoteCursor *cursor() const { return m_cursor; }
    NoteRow *rowAt(const QModelIndex &index) const;
    QModelIndex indexOf(const NoteRow *row) const;
    qint64 nodeIdAt(const QModelIndex &index) const;
    QModelIndex indexOfNodeId(qint64 nodeId) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

    // Dragging rows onto a folder or the empty space asks `handler` to move
    // them there (0: the top level); without one nothing can be dragged.
    // The handler returns whether the rows moved.
    using MoveHandler = std::function<bool(const std::vector<qint64> &keys, qint64 folder)>;
    void setMoveHandler(MoveHandler handler) { m_moveHandler = std::move(handler); }
    static const QString NodeIdsMime;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    // The keys of the rows, leaving out rows that lie below another of them
    // (they go along with it).
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // Many rows about to change at once (a move of hundreds): between the
    // two the model ignores single-row changes and then builds itself once,
    // which costs less than following each row.
    void beginBatch();
    void endBatch();
    // Whether the row is a folder (anything but an article).
    bool isFolder(const QModelIndex &index) const;

private:
    // A shown row. Most rows are articles without children, so a child list
    // is made only for a node that gets one; a million nodes then take a
    // few tens of megabytes.
    struct Node {
        NoteRow *row;
        Node *parent;
        std::vector<Node *> *kids; // ascending seq; one of m_kidLists, or null
        qint64 parentId;
    };
    static const std::vector<Node *> &childrenOf(const Node *node);
    std::vector<Node *> &kidsOf(Node *node);

    void rebuild();
    void resolveColumns();
    qint64 readId(const NoteRow *row, int column) const;
    qint64 idOf(const Node *node) const { return readId(node->row, m_idColumn); }
    int position(const Node *node) const;
    QModelIndex indexOfNode(const Node *node) const;
    Node *nodeAt(const QModelIndex &index) const;
    Node *nodeOf(const NoteRow *row) const;
    // The shown node of the row the table knows by this key, if shown here.
    Node *nodeOfId(qint64 id) const;
    bool isAncestor(const Node *candidate, const Node *node) const;
    Node *parentFor(Node *node) const;
    void insertSorted(Node *parent, Node *node);
    void moveNode(Node *node, Node *newParent);
    void noteWaiting(Node *node);

    void onAboutToReset();
    void onResetDone();
    void onRowInserted(NoteRow *row);
    void onRowChanged(NoteRow *row, const QList<int> &columns);
    void onRowAboutToBeRemoved(NoteRow *row);

    NoteCursor *m_cursor;
    const NoteTable *m_table = nullptr; // the cursor's, as of the last rebuild
    const IconList *m_icons;
    Node m_root{};
    // Every node, allocated in large blocks: a rebuild makes a node for each
    // of up to a million rows at once. A removed node stays here, out of
    // every list, until the next rebuild.
    Node *newNode();
    static constexpr std::size_t NodeBlock = 65536; // 2 MB
    std::vector<LargeBlock::Array<Node>> m_nodeBlocks;
    std::size_t m_blockInUse = 0;
    std::size_t m_nodesInLastBlock = 0;
    std::deque<std::vector<Node *>> m_kidLists;
    // The node of each shown row, by the row's ordinal in its table.
    LargeBlock::Array<Node *> m_nodeOfRow;
    // Top-level nodes whose ParentId names no shown row: they move under
    // that row when it appears.
    QMultiHash<qint64, Node *> m_waiting;
    int m_idColumn = -1;
    int m_parentColumn = -1;
    int m_titleColumn = -1;
    int m_typeColumn = -1;
    bool m_resetting = false;
    MoveHandler m_moveHandler;
    bool m_batch = false;
    std::vector<qint64> droppedKeys(const QMimeData *data) const;
};
