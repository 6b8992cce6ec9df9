// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/NoteConnection.h"
#include "store/NoteCursor.h"
#include "store/NoteQuery.h"
#include "store/Notebook.h"

#include <QString>
#include <QVariant>

// The program's side of a notebook file, opened as the program opens it
// (Notebook::open): its own connection, the main record set and, when asked
// for, a second cursor over the same rows, as the folder tree has. They are
// let go of in the program's order: the second cursor, the record set, then
// the connection.
class OpenedNotebook {
public:
    enum class Cursors { Main, MainAndView };

    explicit OpenedNotebook(const QString &path, Cursors cursors = Cursors::Main,
                            const Notebook::Options &options = {});
    ~OpenedNotebook();
    OpenedNotebook(const OpenedNotebook &) = delete;
    OpenedNotebook &operator=(const OpenedNotebook &) = delete;

    NoteTable &table() const { return *query.table(); }
    NoteRow *row(qint64 key) const { return table().findByKey(key); }
    // Makes the row of `key` the record set's current row; a failed check
    // when the record set does not show it.
    void at(qint64 key);
    // Writes one column of the row of `key` straight through the table, as
    // a save of the article does.
    void save(qint64 key, const QString &column, const QVariant &value);

    NoteConnection connection;
    NoteQuery query;
    NoteCursor view; // a clone of `query` with Cursors::MainAndView; closed otherwise
};
