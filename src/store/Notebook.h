// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class NoteConnection;
class NoteQuery;

// Opening a notebook file as the program does: the connection (read-only
// where the file cannot be written, or when asked), the tree's covering
// index made where it is missing, and the main record set over every row,
// its long texts left in the file until a row is shown. The data module, the
// tools, the tests and the benchmarks all open a notebook through here.
namespace Notebook {

struct Options {
    bool readOnly = false; // opened for reading only even where it could be written
    bool lazyTexts = true; // texts and other long columns stay in the file until asked for
    bool treeIndex = true; // make the tree's covering index where it is missing
    // Called now and then while the index is made (a busy window keeps painting).
    std::function<void()> tick;
    // Makes the index again after it could not be read; by default the
    // store's own rebuild.
    std::function<void()> repair;
};

// Opens `path` into `connection` and `query` (select * from the note table).
// Throws StoreError when the file cannot be opened or holds no note table;
// `query` is then closed.
void open(NoteConnection &connection, NoteQuery &query, const QString &path,
          const Options &options = {});

// Lets go of both again, the query first, so the connection can close.
void close(NoteConnection &connection, NoteQuery &query);

} // namespace Notebook
