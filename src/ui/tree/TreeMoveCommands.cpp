// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeMoveCommands.h"

#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/RowIdentity.h"
#include "store/StoreError.h"
#include "store/tree/TreeMoves.h"
#include "ui/MsgBox.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UDM.h"
#include "ui/UiLog.h"
#include "ui/safety/TreeUndo.h"

namespace C = NoteColumns;

namespace {

NoteTable *notes() {
    return DM && DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
}

// Past this many rows the folder tree builds itself once after a move
// instead of following every row.
constexpr std::size_t BatchRows = 100;

class TreeBatch {
public:
    TreeBatch(NoteTreeModel *model, std::size_t rows) {
        if (rows > BatchRows && model) {
            m_model = model;
            m_model->beginBatch();
        }
    }
    ~TreeBatch() {
        if (m_model)
            m_model->endBatch();
    }

private:
    QPointer<NoteTreeModel> m_model;
};

// A move: taking it back puts every row into the folder it came from. Rows
// and folders are known by their identities, which keep to them whatever
// becomes of their keys.
class MoveCommand : public TreeCommand {
public:
    using Place = std::pair<QString, QString>; // a row, the folder it was in ("" the top level)
    MoveCommand(NoteTreeModel *model, std::vector<Place> before, const QString &text)
        : TreeCommand(text), m_model(model), m_before(std::move(before)) {}
    // Throws StoreError when the identities cannot be had.
    static std::vector<Place> placesOf(NoteTable &table,
                                       const std::vector<TreeMoves::Place> &places) {
        std::vector<qint64> keys;
        for (const auto &p : places) {
            keys.push_back(p.first);
            if (p.second != 0)
                keys.push_back(p.second);
        }
        const QStringList uids = RowIdentity::of(table.database(), keys);
        std::vector<Place> out;
        qsizetype at = 0;
        for (const auto &p : places) {
            const QString row = uids[at++];
            out.emplace_back(row, p.second != 0 ? uids[at++] : QString());
        }
        return out;
    }
    bool stillValid() const override {
        NoteTable *table = notes();
        if (!table)
            return false;
        for (const auto &place : m_before) {
            const auto key = RowIdentity::keyOf(table->database(), place.first);
            if (!key || !table->findByKey(*key))
                return false;
        }
        return true;
    }
    bool revert() override {
        NoteTable *table = notes();
        if (!table)
            return false;
        std::vector<TreeMoves::Place> places;
        for (const auto &[row, folder] : m_before) {
            const auto key = RowIdentity::keyOf(table->database(), row);
            if (!key)
                return false;
            // A folder that is gone: the top level.
            places.emplace_back(
                *key,
                folder.isEmpty() ? 0 : RowIdentity::keyOf(table->database(), folder).value_or(0));
        }
        TreeBatch batch(m_model, places.size());
        TreeMoves(*table).place(places);
        return true;
    }

private:
    QPointer<NoteTreeModel> m_model;
    std::vector<Place> m_before;
};

// Pushes the move that `before` takes back; a move whose rows cannot be
// known by identity is made all the same, and only Ctrl+Z is not offered.
void pushMove(TreeUndo *undo, NoteTreeModel *model, NoteTable &table,
              const std::vector<TreeMoves::Place> &before, const QString &text) {
    try {
        undo->push(new MoveCommand(model, MoveCommand::placesOf(table, before), text));
    } catch (const StoreError &e) {
        qCWarning(lcUi).noquote() << "a move that cannot be taken back:" << e.message();
    }
}

} // namespace

TreeMoveCommands::TreeMoveCommands(NoteTreeView *tree, TreeUndo *undo)
    : QObject(tree), m_tree(tree), m_undo(undo) {
    setObjectName(QStringLiteral("TreeMoveCommands"));
    if (!DM || DM->readOnly())
        return;
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDropIndicatorShown(true);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setDefaultDropAction(Qt::MoveAction);
    tree->noteModel()->setMoveHandler(
        [this](const std::vector<qint64> &keys, qint64 folder) { return moveRows(keys, folder); });
}

void TreeMoveCommands::recordMove(qint64 key, qint64 from) {
    NoteTable *table = notes();
    const NoteRow *row = table ? table->findByKey(key) : nullptr;
    if (!row)
        return;
    const QString title = NoteCursor::textOf(table->value(row, table->columnIndex(C::Title)));
    pushMove(m_undo, m_tree->noteModel(), *table, {{key, from}},
             QStringLiteral("移动“%1”").arg(title));
}

bool TreeMoveCommands::moveRows(const std::vector<qint64> &keys, qint64 folder) {
    NoteTable *table = notes();
    if (!table)
        return false;
    const int parentColumn = table->columnIndex(C::ParentId);
    const int titleColumn = table->columnIndex(C::Title);
    // Rows already in that folder stay out of the change.
    std::vector<qint64> moving;
    for (qint64 key : keys) {
        const NoteRow *row = table->findByKey(key);
        if (row && table->value(row, parentColumn).toLongLong() != folder)
            moving.push_back(key);
    }
    if (moving.empty())
        return false;
    std::vector<TreeMoves::Place> before;
    try {
        TreeBatch batch(m_tree->noteModel(), moving.size());
        before = TreeMoves(*table).move(moving, folder);
    } catch (const StoreError &e) {
        MsgBox::inform(m_tree->window(), e.message(), QMessageBox::Information);
        return false;
    }
    const QString text = moving.size() == 1
                             ? QStringLiteral("移动“%1”")
                                   .arg(NoteCursor::textOf(
                                       table->value(table->findByKey(moving.front()), titleColumn)))
                             : QStringLiteral("移动 %1 项").arg(moving.size());
    pushMove(m_undo, m_tree->noteModel(), *table, before, text);
    // The rows stay in sight where they went.
    const QModelIndex target = m_tree->noteModel()->indexOfNodeId(folder);
    if (folder != 0 && target.isValid())
        m_tree->expand(target);
    return true;
}
