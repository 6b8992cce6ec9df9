// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <vector>

class NoteTable;
struct NoteRow;

// One thing the user deleted: a row with every row that lay under it.
struct TrashItem {
    qint64 id = 0;
    qint64 nodeId = 0; // the row the user deleted
    QString title;
    QString path; // the folders above it, "A/B"; empty at the top level
    QDateTime deletedAt;
    int folders = 0; // rows of the item, its own row included
    int articles = 0;
};

// The trash inside the notebook file. A delete moves the rows out of the
// note table into the trash in one transaction, every column the file has
// as stored, so a restore puts them back as they were, keys included: a row
// is always either in the note table or in the trash, never in both nor in
// neither. Each row keeps its identity (RowIdentity), which its versions
// belong to; a row whose key another row took meanwhile comes back under a
// new key, with the rows it held. The tables are made on the first delete,
// never on a read-only notebook.
class Trash {
    Q_DECLARE_TR_FUNCTIONS(Trash)
public:
    static const QString ItemsTable; // one row per item
    static const QString RowsTable;  // the rows of every item

    explicit Trash(NoteTable &table) : m_table(table) {}

    // `root` and every row under it, `root` first and each folder before
    // the rows it holds.
    std::vector<NoteRow *> subtree(NoteRow *root) const;
    // The titles of the folders above `row`, joined by "/".
    QString pathOf(const NoteRow *row) const;

    // Moves `root` and every row under it to the trash as one item and
    // returns the item; `uid` gets the identity of `root`. Throws
    // StoreError, and then nothing has moved.
    qint64 moveToTrash(NoteRow *root, QString *uid = nullptr);
    // Puts the rows of `item` back where they were, with their keys where
    // these are free, into the folder that held the item wherever it is now
    // (the top level when it is gone), and returns them as the table now
    // holds them. Throws StoreError, and then nothing has moved.
    std::vector<NoteRow *> restore(qint64 item);
    // Removes items for good, with their rows' history. Throws StoreError.
    void purge(const std::vector<qint64> &items);
    void purgeAll();

    // What the trash holds, newest first; nothing on a notebook without one.
    std::vector<TrashItem> items() const;
    // Whether `item` is still in the trash; with `uid`, also that it is the
    // delete of the row of that identity (an item number can come again
    // once purged).
    bool holds(qint64 item, const QString &uid = {}) const;

private:
    void ensureTables(const QString &what);

    NoteTable &m_table;
};
