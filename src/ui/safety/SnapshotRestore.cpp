// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotRestore.h"

#include "NotebookHost.h"
#include "SnapshotKeeper.h"
#include "store/StoreError.h"
#include "store/access/AccessReader.h"
#include "store/safety/SnapshotRun.h"
#include "ui/MsgBox.h"
#include "ui/UDM.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <functional>

namespace SnapshotRestore {

namespace {

// Seconds are included, so two snapshots taken within the same minute still read apart in the
// messages below.
QString timeText(const QDateTime &t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A busy window over the whole restore, shown once it takes a moment.
class Progress {
public:
    // A range of 0 to 0 makes the dialog a busy indicator with no percentage. setValue(0) starts
    // its clock, so it appears only if the restore is still going after 300 ms. Window-modal keeps
    // the parent from being used while the nested event loops below run.
    explicit Progress(QWidget *parent)
        : m_dialog(QStringLiteral("正在恢复备份……"), QString(), 0, 0, parent) {
        m_dialog.setObjectName(QStringLiteral("SnapshotProgress"));
        m_dialog.setWindowTitle(QStringLiteral("提示"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(300);
        m_dialog.setValue(0);
    }
    // reset() takes the dialog down on every return path of restore(), since the Progress lives on
    // its stack.
    ~Progress() { m_dialog.reset(); }

private:
    QProgressDialog m_dialog;
};

// Runs `work` on a thread of its own while the windows stay painted; it
// returns the error it met, if any.
QString runAside(const std::function<void()> &work) {
    // `error` is written only on the worker thread and read only after wait(), so the two threads
    // never touch it at once.
    QString error;
    QEventLoop loop;
    QThread *thread = QThread::create([&] {
        try {
            work();
        } catch (const StoreError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
    });
    // finished is emitted on the worker thread, so the quit is queued to this thread's loop. It is
    // delivered once exec() runs, even if the work ends before exec() starts.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
    return error;
}

// A snapshot of the notebook as it is, its copy stepped on this thread.
SnapshotRun::Result snapshotBefore(const Snapshots &snapshots) {
    // When the notebook failed to open there is no connection to hand over, and null is passed
    // instead.
    SnapshotRun run(snapshots, DM->openFailed() ? nullptr : SnapshotKeeper::liveConnection(),
                    Snapshots::Kind::BeforeRestore);
    QEventLoop loop;
    QObject::connect(&run, &SnapshotRun::finished, &loop, &QEventLoop::quit);
    run.start();
    // start() may already have finished the run. The loop is entered only while it is still
    // running; otherwise it would wait for a finished that was already emitted.
    if (run.running())
        loop.exec();
    return run.result();
}

} // namespace

bool restore(NotebookHost *host, QWidget *parent, const Snapshots::Entry &entry) {
    SnapshotKeeper *keeper = SnapshotKeeper::of(host->hostWindow());
    const std::unique_ptr<Snapshots> snapshots = keeper ? keeper->snapshots() : nullptr;
    // Past this check `keeper` is non-null, because `snapshots` is only set when there is a
    // keeper.
    if (!snapshots || entry.damaged)
        return false;
    // A background snapshot that is reading through the connection ends first, so the file is not
    // replaced under it.
    keeper->waitIdle();
    Progress progress(parent);

    Snapshots::Prepared prepared;
    QString error = runAside([&] { prepared = snapshots->prepareRestore(entry); });
    if (!error.isEmpty()) {
        MsgBox::inform(parent, error, QMessageBox::Warning);
        return false;
    }

    // The state is chosen as follows. With no file it is Missing and no snapshot is taken. A file
    // that snapshots well is Sound, and its snapshot is `before`. A file the run reports as
    // damaged becomes Damaged. Any other failure stops the restore with the unpacked copy
    // discarded.
    auto state = Snapshots::NotebookState::Missing;
    Snapshots::Entry before;
    if (QFileInfo::exists(snapshots->notebookPath())) {
        state = Snapshots::NotebookState::Sound;
        const SnapshotRun::Result result = snapshotBefore(*snapshots);
        if (result.ok) {
            before = result.entry;
        } else if (result.damagedNotebook) {
            state = Snapshots::NotebookState::Damaged;
        } else {
            snapshots->discard(prepared);
            MsgBox::inform(
                parent, QStringLiteral("无法先备份当前笔记本（%1），没有恢复。").arg(result.error),
                QMessageBox::Warning);
            return false;
        }
    }

    QString keptAs;
    // `keptAs` is where replaceWith() kept the old file, if it kept it anywhere. It is named to
    // the user only when there is no before-restore snapshot.
    error = runAside([&] { keptAs = snapshots->replaceWith(prepared, state); });
    if (!error.isEmpty()) {
        // A restore that did not happen leaves no snapshot behind.
        if (!before.path.isEmpty())
            snapshots->remove(before);
        snapshots->discard(prepared);
        MsgBox::inform(parent, error, QMessageBox::Warning);
        return false;
    }
    // The program reads the replaced file again, in place.
    keeper->notebookReplaced();
    host->notebookReplaced();
    QString told = QStringLiteral("已恢复到 %1 的备份。").arg(timeText(entry.taken));
    if (!before.path.isEmpty())
        told += QStringLiteral("\n恢复之前的笔记本已备份为 %1。").arg(before.fileName);
    else if (!keptAs.isEmpty())
        told +=
            QStringLiteral("\n损坏的笔记本文件已改名保留为 %1。").arg(QFileInfo(keptAs).fileName());
    MsgBox::inform(parent, told, QMessageBox::Information);
    return true;
}

void offerAtStart(NotebookHost *host) {
    QWidget *window = host->hostWindow();
    if (!DM || !DM->openFailed() || DM->FDConnection1.database().isEmpty())
        return;
    SnapshotKeeper *keeper = SnapshotKeeper::of(window);
    const std::unique_ptr<Snapshots> snapshots = keeper ? keeper->snapshots() : nullptr;
    if (!snapshots)
        return;
    const QString path = snapshots->notebookPath();
    const bool present = QFileInfo::exists(path);
    // An Access notebook has its own question; a file that is whole but
    // could not be opened for another reason is not replaced.
    if (present && AccessReader::sniff(path) != AccessFormat::None)
        return;
    QList<Snapshots::Entry> sound;
    // Damaged snapshots are left out in list()'s order, and the first one left is the one offered
    // as newest.
    for (const Snapshots::Entry &e : snapshots->list())
        if (!e.damaged)
            sound << e;
    if (sound.isEmpty() || (present && Snapshots::inspect(path).checked))
        return;
    if (!MsgBox::askYesNo(window,
                          QStringLiteral("笔记本文件丢失或已损坏。找到 %1 个备份，最新的是 %2。"
                                         "是否恢复？")
                              .arg(sound.size())
                              .arg(timeText(sound.first().taken)),
                          QMessageBox::Question))
        return;
    // restore() reports its own outcome, so its result is not needed here.
    restore(host, window, sound.first());
}

} // namespace SnapshotRestore
