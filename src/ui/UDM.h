// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IconList.h"
#include "NoticeWindow.h"
#include "store/NoteConnection.h"
#include "store/NoteCursor.h"
#include "store/NoteQuery.h"

#include <QObject>
#include <QString>
#include <QTimer>

class NotebookOpening;

// What a data-bound control attaches to.
struct DataSource {
    NoteCursor *DataSet;
};

// The data module: the notebook connection, the record sets over the note
// table, the notices and the pictures every window uses.
class TDM : public QObject {
    Q_OBJECT
public:
    // Opens the notebook at `databasePath`, or at mdb/code.mdb beside the
    // running executable when no path is given.
    // With a `readOnlyReason` it is opened read-only, and the notice says why.
    explicit TDM(QObject *parent = nullptr, const QString &databasePath = {},
                 const QString &readOnlyReason = {});
    ~TDM() override;

    static QString defaultDatabasePath();
    // What the opening of a notebook asks of the user and shows; none by
    // default. The program installs its windows before the first data module.
    static void setOpening(NotebookOpening *opening);

    void DataModuleCreate();
    void GetData();
    void Getshuqian();
    // Reads the bookmark list again when it is open.
    void refreshBookmarks();
    // Opens the notebook again after its file was replaced under the program.
    void reopen();
    // The notebook file could not be opened or read at start (or at the
    // last reopen): every record set is closed.
    bool openFailed() const { return !FDQuery1.isOpen(); }

    // The notebook is open, but this process may not change the file: reads
    // work, writes are refused. Writes the user did not ask for (the read
    // counter) are left out then.
    bool readOnly() const { return FDConnection1.connected() && FDConnection1.readOnly(); }

    NoteConnection FDConnection1;
    NoteQuery FDQuery1;     // every row of the table; every write but the bookmark removal
    NoteQuery FDshuqian;    // its own copy of the bookmarked rows
    NoteCursor FDMemReg;    // the folder tree's cursor over FDQuery1's rows
    NoteCursor FDMemFenLei; // folders only, for the article dialog's picker
    DataSource DSReg{&FDMemReg};
    DataSource DSshuqian{&FDshuqian};
    DataSource DSFenLei{&FDMemFenLei};
    NoticeManager Tip;
    IconList img16{QStringLiteral("img16"), 16};
    IconList img24{QStringLiteral("img24"), 14};

signals:
    // The connection is about to close: whatever reads through it stops now.
    void aboutToClose();
    // The notebook was opened again in place of the one before (a restore):
    // what was known of the old one's rows no longer holds.
    void reopened();

private:
    void watchBookmarkedRows();
    void closeAll();

    QString m_databasePath;
    QString m_readOnlyReason;
    // Mends now and then what another program took away from the change
    // log while the notebook is open, so that nobody's writes fail for it.
    QTimer m_mendLog;
};

extern TDM *DM;
