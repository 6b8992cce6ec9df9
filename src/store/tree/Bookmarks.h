// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <vector>

class NoteTable;
struct NoteRow;

// Bookmarks set on any number of rows at once: one transaction with its
// read-back, however many rows; a row another program deleted meanwhile has
// nothing to flag.
class Bookmarks {
    Q_DECLARE_TR_FUNCTIONS(Bookmarks)
public:
    explicit Bookmarks(NoteTable &table) : m_table(table) {}

    // Flags `rows` (only the articles among them with `articlesOnly`);
    // returns how many were flagged. Throws StoreError when the database
    // refuses, and then nothing has changed.
    int mark(const std::vector<NoteRow *> &rows, bool articlesOnly);

private:
    NoteTable &m_table;
};
