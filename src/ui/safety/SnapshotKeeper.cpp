// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotKeeper.h"

#include "SnapshotWindow.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "ui/MsgBox.h"
#include "ui/UDM.h"
#include "ui/UFrmain.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QThread>

namespace {
constexpr int RetryBusy = 60 * 1000;
Snapshots::Clock g_clock;
} // namespace

struct SnapshotKeeper::Job {
    explicit Job(std::unique_ptr<Snapshots> s) : snapshots(std::move(*s)) {}
    Snapshots snapshots;
    bool ok = false;
    bool busy = false; // the notebook kept changing: try again soon
    QString error;
};

SnapshotKeeper::SnapshotKeeper(TFrmain *window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("SnapshotKeeper"));
    m_hourly.setSingleShot(true);
    connect(&m_hourly, &QTimer::timeout, this, &SnapshotKeeper::takeInBackground);

    m_show = new QAction(QStringLiteral("恢复备份…"), this);
    m_show->setObjectName(QStringLiteral("ShowSnapshots"));
    connect(m_show, &QAction::triggered, this, [this] { SnapshotWindow::open(m_window); });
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

    // A snapshot whose process died half-way left its temporary files.
    if (notebookUsable())
        snapshots()->removeStrayTemporaries();
}

SnapshotKeeper::~SnapshotKeeper() {
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

SnapshotKeeper *SnapshotKeeper::install(TFrmain *window) {
    auto *keeper = new SnapshotKeeper(window);
    for (QMenu *menu : {window->PopupMenu1, window->spaceMenu()}) {
        menu->addSeparator()->setObjectName(QStringLiteral("SnapshotSeparator"));
        menu->addAction(keeper->m_show);
    }
    return keeper;
}

SnapshotKeeper *SnapshotKeeper::of(const TFrmain *window) {
    return window ? window->findChild<SnapshotKeeper *>(QStringLiteral("SnapshotKeeper"),
                                                        Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void SnapshotKeeper::sessionEnds(TFrmain *window) {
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
    auto snapshots = std::make_unique<Snapshots>(DM->FDConnection1.database(), g_clock);
    // Read through the program's own connection: its saves then go into the
    // copy as they are made instead of starting it over.
    snapshots->setLiveSource(Snapshots::handleOf(DM->FDConnection1.db()));
    return snapshots;
}

void SnapshotKeeper::changed() {
    ++m_changes;
    if (!m_hourly.isActive() && !running())
        m_hourly.start(m_interval);
}

void SnapshotKeeper::takeInBackground() {
    if (running() || !notebookUsable() || !changedSinceSnapshot())
        return;
    startThread();
}

void SnapshotKeeper::startThread() {
    m_job = std::make_shared<Job>(snapshots());
    m_changesInFlight = m_changes;
    std::shared_ptr<Job> job = m_job;
    m_thread = QThread::create([job] {
        try {
            job->snapshots.take();
            job->ok = true;
        } catch (const SnapshotBusy &e) {
            job->busy = true;
            job->error = e.message();
        } catch (const StoreError &e) {
            job->error = e.message();
        } catch (const std::exception &e) {
            job->error = QString::fromLocal8Bit(e.what());
        }
    });
    m_thread->setObjectName(QStringLiteral("snapshot"));
    connect(m_thread, &QThread::finished, this, &SnapshotKeeper::threadDone);
    m_thread->start(QThread::LowPriority);
}

void SnapshotKeeper::threadDone() {
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    const std::shared_ptr<Job> job = std::move(m_job);
    if (job->ok)
        m_changesAtSnapshot = m_changesInFlight;
    // Changes made meanwhile, or a failed snapshot, wait for the next hour;
    // one that saves kept restarting tries again in a minute, unannounced.
    if (job->busy && m_reportFailures)
        m_hourly.start(std::min(m_interval, RetryBusy));
    else if (changedSinceSnapshot() && !m_hourly.isActive())
        m_hourly.start(m_interval);
    // One plain notice for a snapshot the user did not wait for.
    if (!job->ok && !job->busy && m_reportFailures)
        DM->Tip.show(QStringLiteral("提示"),
                     QStringLiteral("自动备份没有完成：%1").arg(job->error));
    emit snapshotFinished(job->ok, job->error);
}

void SnapshotKeeper::waitIdle() {
    while (m_thread) {
        QEventLoop loop;
        connect(this, &SnapshotKeeper::snapshotFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool SnapshotKeeper::takeAndWait(QString *error) {
    waitIdle();
    bool ok = false;
    QString message;
    auto done = connect(this, &SnapshotKeeper::snapshotFinished, this,
                        [&](bool success, const QString &text) {
                            ok = success;
                            message = text;
                        });
    m_reportFailures = false;
    startThread();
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
