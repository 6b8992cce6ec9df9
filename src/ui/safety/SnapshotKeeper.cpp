// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotKeeper.h"

#include "NotebookHost.h"
#include "SnapshotRestore.h"
#include "SnapshotWindow.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "ui/MsgBox.h"
#include "ui/UDM.h"

#include <QAction>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QThread>

namespace {
constexpr int RetryBusy = 60 * 1000;
Snapshots::Clock g_clock;
} // namespace

SnapshotKeeper::SnapshotKeeper(NotebookHost *host) : QObject(host->hostWindow()), m_host(host) {
    setObjectName(QStringLiteral("SnapshotKeeper"));
    m_hourly.setSingleShot(true);
    connect(&m_hourly, &QTimer::timeout, this, &SnapshotKeeper::takeInBackground);

    m_show = new QAction(QStringLiteral("恢复备份…"), this);
    m_show->setObjectName(QStringLiteral("ShowSnapshots"));
    connect(m_show, &QAction::triggered, this, [this] { SnapshotWindow::open(m_host); });
    if (!DM)
        return;

    // Every write of the session counts, except the read counter that
    // merely opening an article raises.
    NoteQuery *main = &DM->FDQuery1;
    connect(main, &NoteCursor::rowInserted, this, &SnapshotKeeper::changed);
    connect(main, &NoteCursor::rowRemoved, this, &SnapshotKeeper::changed);
    connect(main, &NoteCursor::rowChanged, this, [this](NoteRow *, const QList<int> &columns) {
        NoteTable *table = DM->FDQuery1.table();
        const int read = table ? table->columnIndex(NoteColumns::Read) : -1;
        if (!(columns.size() == 1 && columns.first() == read))
            changed();
    });
    connect(&DM->FDshuqian, &NoteCursor::rowChanged, this, &SnapshotKeeper::changed);

    // A copy under way reads through the connection: it stops before the
    // connection closes.
    connect(DM, &TDM::aboutToClose, this, [this] {
        if (m_run)
            m_run->abandon();
    });

    if (notebookUsable()) {
        const Snapshots found = *snapshots();
        // A snapshot whose process died half-way left its temporary files.
        found.removeStrayTemporaries();
        // Snapshots not yet read back (copied in by hand, or from before
        // bodies were checked) are read in the background now, so that the
        // snapshot window opens at once.
        if (QFileInfo(found.folder()).isDir()) {
            m_verifier = QThread::create([found] { found.list(); });
            m_verifier->setObjectName(QStringLiteral("snapshot check"));
            m_verifier->start(QThread::LowestPriority);
        }
    }
    // A notebook missing or damaged at start is offered its newest snapshot,
    // once the window is up.
    QTimer::singleShot(0, this, [this] { SnapshotRestore::offerAtStart(m_host); });
}

SnapshotKeeper::~SnapshotKeeper() {
    delete m_run;
    if (m_verifier) {
        m_verifier->wait();
        delete m_verifier;
    }
}

SnapshotKeeper *SnapshotKeeper::install(NotebookHost *host, const QList<QMenu *> &menus) {
    auto *keeper = new SnapshotKeeper(host);
    for (QMenu *menu : menus) {
        menu->addSeparator()->setObjectName(QStringLiteral("SnapshotSeparator"));
        menu->addAction(keeper->m_show);
    }
    return keeper;
}

SnapshotKeeper *SnapshotKeeper::of(const QWidget *window) {
    return window ? window->findChild<SnapshotKeeper *>(QStringLiteral("SnapshotKeeper"),
                                                        Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void SnapshotKeeper::sessionEnds(NotebookHost *host) {
    QWidget *window = host->hostWindow();
    SnapshotKeeper *keeper = of(window);
    if (!keeper || !keeper->notebookUsable())
        return;
    keeper->m_hourly.stop();
    keeper->waitIdle();
    if (!keeper->changedSinceSnapshot())
        return;
    // The user is done: the window goes at once, the snapshot follows it.
    window->hide();
    QString error;
    if (!keeper->takeAndWait(&error))
        MsgBox::inform(nullptr, QStringLiteral("关闭前的自动备份没有完成：%1").arg(error),
                       QMessageBox::Warning);
}

void SnapshotKeeper::setClock(Snapshots::Clock clock) {
    g_clock = std::move(clock);
}

bool SnapshotKeeper::notebookUsable() const {
    return DM && DM->FDConnection1.connected() && !DM->readOnly() &&
           !DM->FDConnection1.database().isEmpty();
}

std::unique_ptr<Snapshots> SnapshotKeeper::snapshots() const {
    if (!DM || DM->FDConnection1.database().isEmpty())
        return nullptr;
    return std::make_unique<Snapshots>(DM->FDConnection1.database(), g_clock);
}

sqlite3 *SnapshotKeeper::liveConnection() {
    return DM && DM->FDConnection1.connected() ? Snapshots::handleOf(DM->FDConnection1.db())
                                               : nullptr;
}

void SnapshotKeeper::changed() {
    ++m_changes;
    if (!m_hourly.isActive() && !running())
        m_hourly.start(m_interval);
}

void SnapshotKeeper::takeInBackground() {
    if (running() || !notebookUsable() || !changedSinceSnapshot())
        return;
    startRun();
}

void SnapshotKeeper::startRun() {
    // Read through the program's own connection, on this thread: its saves
    // then go into the copy as they are made instead of starting it over.
    m_run = new SnapshotRun(*snapshots(), liveConnection(), Snapshots::Kind::Regular, this);
    m_changesInFlight = m_changes;
    connect(m_run, &SnapshotRun::finished, this, &SnapshotKeeper::runDone);
    m_run->start();
}

void SnapshotKeeper::runDone() {
    const SnapshotRun::Result result = m_run->result();
    m_run->deleteLater();
    m_run = nullptr;
    if (result.ok)
        m_changesAtSnapshot = m_changesInFlight;
    // Changes made meanwhile, or a failed snapshot, wait for the next hour;
    // one that another program's writes kept restarting tries again in a
    // minute, unannounced.
    if (result.busy && m_reportFailures)
        m_hourly.start(std::min(m_interval, RetryBusy));
    else if (changedSinceSnapshot() && !m_hourly.isActive() && !result.abandoned)
        m_hourly.start(m_interval);
    // One plain notice for a snapshot the user did not wait for.
    if (!result.ok && !result.busy && !result.abandoned && m_reportFailures)
        DM->Tip.show(QStringLiteral("提示"),
                     QStringLiteral("自动备份没有完成：%1").arg(result.error));
    emit snapshotFinished(result.ok, result.error);
}

void SnapshotKeeper::waitIdle() {
    while (m_run) {
        QEventLoop loop;
        connect(this, &SnapshotKeeper::snapshotFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool SnapshotKeeper::takeAndWait(QString *error) {
    waitIdle();
    if (!snapshots()) {
        if (error)
            *error = QStringLiteral("笔记本没有打开");
        return false;
    }
    bool ok = false;
    QString message;
    auto done = connect(this, &SnapshotKeeper::snapshotFinished, this,
                        [&](bool success, const QString &text) {
                            ok = success;
                            message = text;
                        });
    m_reportFailures = false;
    startRun();
    waitIdle();
    m_reportFailures = true;
    disconnect(done);
    if (error)
        *error = message;
    return ok;
}

void SnapshotKeeper::notebookReplaced() {
    m_hourly.stop();
    m_changesAtSnapshot = m_changes;
}
