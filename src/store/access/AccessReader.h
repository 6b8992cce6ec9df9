// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/transfer/NoteTransfer.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

// What the first page of a file says it is.
enum class AccessFormat {
    None, // not an Access file (or too short to tell)
    Jet3, // Access 97
    Jet4, // Access 2000 - 2003 (.mdb)
    Ace,  // Access 2007 and later (.accdb)
};

// The note table of an Access notebook, read whole. Columns are in the
// table's own order; `values` of each row hold one QVariant per column: a
// null for NULL, qint64 for whole numbers, QString for texts, QDateTime for
// dates, double for other numbers.
struct AccessNotes {
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
    int column(const QString &name) const; // matched without regard to case; -1 when absent
};

// Reads the `delphi` table of an Access (Jet/ACE) file through mdbtools'
// libmdb. The file is opened for reading only. Errors are StoreError with a
// message for the user; nothing is ever written.
namespace AccessReader {

// From the signature at offset 4 ("Standard Jet DB" / "Standard ACE DB")
// and the version at 0x14.
AccessFormat sniff(const QString &path);

// A value read from Access as the notebook keeps it: a date becomes the text
// "yyyy-MM-dd" (with " HH:mm:ss" when it has a time of day); the rest as is.
QVariant notebookValue(const QVariant &value);

// The columns a notebook needs; every one of them must be in the table.
QStringList requiredColumns();

// Reads every row. Throws StoreError when the file cannot be read, is
// damaged, lacks the table or one of the required columns. `progress`
// (done, total) may stop it: the result is then empty and `*cancelled` set.
AccessNotes read(const QString &path, const TransferProgress &progress = {},
                 bool *cancelled = nullptr);

// The same, a row at a time: `columns` is called once with the table's
// columns, then `row` for every row (its values are valid during the call
// only). Either callback may throw to stop. Returns the number of rows, or
// -1 when `progress` stopped it.
int readRows(const QString &path, const std::function<void(const QStringList &)> &columns,
             const std::function<void(const std::vector<QVariant> &)> &row,
             const TransferProgress &progress = {});

} // namespace AccessReader
