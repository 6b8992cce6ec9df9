// SPDX-License-Identifier: GPL-3.0-or-later
#include "UDM.h"

#include "NotebookOpening.h"
#include "UiLog.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/Notebook.h"
#include "store/StoreError.h"
#include "store/search/ContentLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>

TDM *DM = nullptr;

namespace {
NotebookOpening *g_opening = nullptr;
} // namespace

void TDM::setOpening(NotebookOpening *opening) {
    g_opening = opening;
}

TDM::TDM(QObject *parent, const QString &databasePath, const QString &readOnlyReason)
    : QObject(parent),
      m_databasePath(databasePath.isEmpty() ? defaultDatabasePath() : databasePath),
      m_readOnlyReason(readOnlyReason) {
    setObjectName(QStringLiteral("DM"));
    FDQuery1.setObjectName(QStringLiteral("FDQuery1"));
    FDshuqian.setObjectName(QStringLiteral("FDshuqian"));
    FDMemReg.setObjectName(QStringLiteral("FDMemReg"));
    FDMemFenLei.setObjectName(QStringLiteral("FDMemFenLei"));
    Tip.setObjectName(QStringLiteral("Tip"));
    DM = this;
    watchBookmarkedRows();
    m_mendLog.setInterval(2000);
    connect(&m_mendLog, &QTimer::timeout, this, [this] {
        if (FDConnection1.connected() && !readOnly())
            ContentLog::mend(FDConnection1.db());
    });
    m_mendLog.start();
    DataModuleCreate();
}

TDM::~TDM() {
    closeAll();
    if (DM == this)
        DM = nullptr;
}

void TDM::closeAll() {
    emit aboutToClose();
    FDMemFenLei.close();
    FDMemReg.close();
    FDshuqian.close();
    // The connection can only go once nothing holds it any more.
    FDshuqian.setConnection(QSqlDatabase());
    Notebook::close(FDConnection1, FDQuery1);
}

void TDM::reopen() {
    closeAll();
    DataModuleCreate();
    emit reopened();
}

QString TDM::defaultDatabasePath() {
    // From the executable's own place, never from the working directory.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mdb/code.mdb");
}

void TDM::DataModuleCreate() {
    bool mainOpened = false;
    // A notebook kept in the Access format is offered a conversion first;
    // whatever the answer, the file is then opened as usual.
    const QString converted = g_opening ? g_opening->beforeOpen(m_databasePath) : QString();
    QElapsedTimer clock;
    clock.start();
    try {
        GetData();
        mainOpened = true;
        Getshuqian();
        qCInfo(lcUi) << "opened" << m_databasePath << "with" << FDQuery1.recordCount() << "rows in"
                     << clock.elapsed() << "ms";
    } catch (const std::exception &e) {
        const auto *storeError = dynamic_cast<const StoreError *>(&e);
        qCWarning(lcUi).noquote() << "cannot open" << m_databasePath << "-"
                                  << (storeError ? storeError->message()
                                                 : QString::fromLocal8Bit(e.what()));
        // One notice and nothing else: the program goes on with what it
        // could open. A failure before the bookmark query leaves every
        // record set closed.
        if (!mainOpened) {
            FDMemFenLei.close();
            FDMemReg.close();
            FDQuery1.close();
        }
        FDshuqian.close();
        Tip.show(QStringLiteral("提示"), QStringLiteral("连接数据库失败或者数据库文件丢失"), 0);
    }
    if (mainOpened && !converted.isEmpty())
        Tip.show(QStringLiteral("提示"), converted, 0);
    // Said once here, rather than in an error box at every click.
    if (mainOpened && readOnly())
        Tip.show(QStringLiteral("提示"),
                 m_readOnlyReason.isEmpty()
                     ? QStringLiteral("数据库文件是只读的，笔记本以只读方式打开")
                     : m_readOnlyReason,
                 0);
}

void TDM::GetData() {
    Notebook::Options options;
    options.readOnly = !m_readOnlyReason.isEmpty();
    // The main record set leaves code, example and notes in the file until a
    // row is shown: a notebook of 100 000 articles then opens in a fraction
    // of the time and memory.
    options.lazyTexts = true;
    if (g_opening)
        options.tick = g_opening->busyTick();
    Notebook::open(FDConnection1, FDQuery1, m_databasePath, options);
    FDMemReg.close();
    FDMemReg.cloneCursor(FDQuery1);
    FDMemFenLei.close();
    FDMemFenLei.cloneCursor(FDQuery1);
    FDMemFenLei.setFiltered(false);
    FDMemFenLei.setFilter(QStringLiteral("type=0"));
    FDMemFenLei.setFiltered(true);
}

void TDM::Getshuqian() {
    FDshuqian.close();
    FDshuqian.setConnection(FDConnection1.db());
    FDshuqian.setSQL(QStringLiteral("select *  from delphi where shuqian=1"));
    // The main record set has just read every row, so the bookmarked ones are
    // known: reading only those spares a second scan of the whole file.
    FDshuqian.openUsing(FDQuery1);
}

void TDM::refreshBookmarks() {
    if (FDshuqian.isOpen())
        FDshuqian.refresh();
}

// The bookmark list holds its own copy of the rows; it is read again
// whenever a bookmarked row is deleted or changes in a way the list shows.
void TDM::watchBookmarkedRows() {
    auto isBookmarked = [this](NoteRow *row) {
        if (!FDshuqian.isOpen() || !FDshuqian.table())
            return false;
        return FDshuqian.table()->findByKey(FDQuery1.table()->key(row)) != nullptr;
    };
    auto refreshQuietly = [this] {
        try {
            refreshBookmarks();
        } catch (const std::exception &) {
            // The write itself succeeded; a list that could not be re-read stays as it was.
        }
    };
    connect(&FDQuery1, &NoteCursor::rowChanged, this,
            [=, this](NoteRow *row, const QList<int> &columns) {
                const int readColumn = FDQuery1.table()->columnIndex(NoteColumns::Read);
                const bool onlyRead = columns.size() == 1 && columns.first() == readColumn;
                if (!onlyRead && isBookmarked(row))
                    refreshQuietly();
            });
    connect(&FDQuery1, &NoteCursor::rowRemoved, this, [=](NoteRow *row) {
        if (isBookmarked(row))
            refreshQuietly();
    });
}
