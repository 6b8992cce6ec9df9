// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenedNotebook.h"

#include "store/NoteColumns.h"
#include "store/NoteTable.h"

#include <QTest>

// Opens the notebook as the program does; the second cursor is cloned only for MainAndView, after
// the query is open.
OpenedNotebook::OpenedNotebook(const QString &path, Cursors cursors,
                               const Notebook::Options &options) {
    try {
        Notebook::open(connection, query, path, options);
    } catch (...) {
        // The members go next; the connection can only go once the query
        // holds it no more.
        Notebook::close(connection, query);
        // Rethrown after the close, since a constructor that throws gets no destructor call.
        throw;
    }
    if (cursors == Cursors::MainAndView)
        view.cloneCursor(query);
}

// The cloned cursor is closed before Notebook::close lets go of the query and the connection.
OpenedNotebook::~OpenedNotebook() {
    view.close();
    Notebook::close(connection, query);
}

// Looks for the key as text in the NodeId column; on failure QVERIFY2 records the message and
// returns.
void OpenedNotebook::at(qint64 key) {
    QVERIFY2(query.locate(NoteColumns::NodeId, QString::number(key)),
             qPrintable(QStringLiteral("row %1 is not shown").arg(key)));
}

void OpenedNotebook::save(qint64 key, const QString &column, const QVariant &value) {
    NoteRow *target = row(key);
    // Each check returns early on failure, so the update runs only for a row and column that both
    // exist.
    QVERIFY2(target, qPrintable(QStringLiteral("row %1 is not in the table").arg(key)));
    const int c = table().columnIndex(column);
    QVERIFY2(c >= 0, qPrintable(QStringLiteral("no column %1").arg(column)));
    table().update(target, {{c, value}});
}
