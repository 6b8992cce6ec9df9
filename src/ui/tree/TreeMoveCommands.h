// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <vector>

class NoteTreeView;
class TreeUndo;

// Moving rows in the folder tree: drag and drop (any number of rows at
// once, onto a folder or the empty space), each move one change Ctrl+Z
// takes back. A read-only notebook offers no dragging.
class TreeMoveCommands : public QObject {
    Q_OBJECT
public:
    // Moves in `tree`, each a step of `undo`.
    TreeMoveCommands(NoteTreeView *tree, TreeUndo *undo);

    // Moves the rows `keys` into `folder` (0: the top level) as one change;
    // false, after telling the user why, when they did not move.
    bool moveRows(const std::vector<qint64> &keys, qint64 folder);
    // The row `key` was moved out of `from` elsewhere (the edit dialog):
    // the move becomes a step Ctrl+Z takes back, as a drop is.
    void recordMove(qint64 key, qint64 from);

private:
    NoteTreeView *m_tree;
    TreeUndo *m_undo;
};
