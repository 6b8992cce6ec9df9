// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>
#include <utility>
#include <vector>

class NoteTable;

// Rows given a new place in the tree: only their ParentId changes, all of
// them in one transaction with its read-back, or none of them.
class TreeMoves {
    Q_DECLARE_TR_FUNCTIONS(TreeMoves)
public:
    // A row's key and the folder it sits in (0: the top level).
    using Place = std::pair<qint64, qint64>;

    explicit TreeMoves(NoteTable &table) : m_table(table) {}

    // Moves the rows `keys` into `folder` (0: the top level) and returns
    // where they were before, for taking the move back. Rows already there
    // are left out. Throws StoreError, and then nothing has moved: a folder
    // into itself or below itself, a target that is an article or is gone.
    std::vector<Place> move(const std::vector<qint64> &keys, qint64 folder);
    // Puts every row back into the folder given with it (a folder that is
    // gone meanwhile: the top level). Throws StoreError as move() does.
    void place(const std::vector<Place> &places);

private:
    void write(std::vector<Place> places);

    NoteTable &m_table;
};
