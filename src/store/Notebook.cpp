// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notebook.h"

#include "NoteColumns.h"
#include "NoteConnection.h"
#include "NoteQuery.h"
#include "NoteTable.h"
#include "tree/TreeIndex.h"

#include <QSqlDatabase>

namespace Notebook {

void open(NoteConnection &connection, NoteQuery &query, const QString &path,
          const Options &options) {
    query.close();
    connection.Disconnect();
    connection.setDatabase(path);
    connection.setReadOnly(options.readOnly);
    connection.Connect();
    query.setConnection(connection.db());
    query.setLazyColumns(options.lazyTexts);
    query.setSQL(QStringLiteral("select * from ") + NoteColumns::Table);
    const bool writable = !connection.readOnly();
    if (options.treeIndex && writable)
        TreeIndex::ensure(connection.db(), NoteColumns::Table, options.tick);
    query.open();
    // Read from the table instead: the index is made again for the next start.
    if (options.treeIndex && writable && query.table() && query.table()->indexFailed()) {
        if (options.repair)
            options.repair();
        else
            TreeIndex::rebuild(connection.db(), NoteColumns::Table, options.tick);
    }
}

void close(NoteConnection &connection, NoteQuery &query) {
    query.close();
    // The connection can only go once nothing holds it any more.
    query.setConnection(QSqlDatabase());
    connection.Disconnect();
}

} // namespace Notebook
