// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotRun.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Maps a caught exception onto the Result: NotebookDamaged sets damagedNotebook, SnapshotBusy sets
// busy, any other StoreError gives only its message, and anything else gives its what() text read
// in the local 8-bit encoding.
void fill(SnapshotRun::Result &result, const std::exception &e) {
    if (const auto *damaged = dynamic_cast<const NotebookDamaged *>(&e)) {
        result.damagedNotebook = true;
        result.error = damaged->message();
    } else if (const auto *busy = dynamic_cast<const SnapshotBusy *>(&e)) {
        result.busy = true;
        result.error = busy->message();
    } else if (const auto *store = dynamic_cast<const StoreError *>(&e)) {
        result.error = store->message();
    } else {
        result.error = QString::fromLocal8Bit(e.what());
    }
}
} // namespace

SnapshotRun::SnapshotRun(const Snapshots &snapshots, sqlite3 *live, Snapshots::Kind kind,
                         QObject *parent)
    : QObject(parent), m_snapshots(snapshots), m_live(live), m_kind(kind) {
    // Zero: the next slice comes as soon as the events that waited are done.
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &SnapshotRun::slice);
}

// abandon() stops the slices and removes the pending files; a QThread must not be deleted while it
// still runs, so a compression under way is waited for first.
SnapshotRun::~SnapshotRun() {
    abandon();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// A second start() while running does nothing; m_result is cleared so flags from an earlier run
// never leak into this one.
void SnapshotRun::start() {
    if (m_running)
        return;
    m_running = true;
    m_result = {};
    try {
        m_pending = m_snapshots.begin(m_kind);
        m_copy =
            std::make_unique<SnapshotCopy>(m_snapshots.notebookPath(), m_live, m_pending.copyPath,
                                           m_snapshots.options().maxRestarts);
    } catch (const std::exception &e) {
        // The pending files are removed only when begin() got as far as naming them; if begin()
        // itself threw, copyPath is still empty and there is nothing to remove.
        m_copy.reset();
        if (!m_pending.copyPath.isEmpty())
            m_snapshots.abandon(m_pending);
        fill(m_result, e);
        // Told after the caller has connected to finished().
        QMetaObject::invokeMethod(this, &SnapshotRun::done, Qt::QueuedConnection);
        return;
    }
    m_slices.start();
}

// Acts only while the copy is being made: once slice() has reset m_copy and handed over to
// copied(), this returns at once and the compression runs on to its end.
void SnapshotRun::abandon() {
    if (!m_copy)
        return;
    m_slices.stop();
    m_copy.reset();
    m_snapshots.abandon(m_pending);
    m_result.abandoned = true;
    m_result.error = QCoreApplication::translate("Snapshots", "备份已中止");
    QMetaObject::invokeMethod(this, &SnapshotRun::done, Qt::QueuedConnection);
}

// One timer tick: steps the copy by at most stepPages pages or sliceMs milliseconds, then returns
// to the event loop so saves can run between slices.
void SnapshotRun::slice() {
    try {
        const Snapshots::Options &o = m_snapshots.options();
        if (SnapshotFile::blockPause)
            SnapshotFile::blockPause();
        if (!m_copy)
            return;
        // Progress is judged by done() before and after the step: a step that moved nothing (done
        // 40 before, 40 after) waits 20 ms; any movement brings the interval back to 0.
        const int before = m_copy->done();
        if (!m_copy->step(o.stepPages, o.sliceMs)) {
            // The notebook is held (a write of the program's own under way, or
            // another program's): look again in a while rather than spin.
            m_slices.setInterval(m_copy->done() == before ? 20 : 0);
            return;
        }
    } catch (const std::exception &e) {
        // Here done() is called directly rather than queued, since start() has already returned
        // and the caller is connected.
        m_slices.stop();
        m_copy.reset();
        m_snapshots.abandon(m_pending);
        fill(m_result, e);
        done();
        return;
    }
    // The copy is complete; m_copy is reset first so copying() reports false and abandon() no
    // longer touches the files.
    m_slices.stop();
    m_copy.reset();
    copied();
}

void SnapshotRun::copied() {
    // The thread gets copies of the Snapshots and Pending and its own shared Result, so it reads
    // no member of this object while it runs.
    auto shared = std::make_shared<Result>();
    m_shared = shared;
    const Snapshots snapshots = m_snapshots;
    const Snapshots::Pending pending = m_pending;
    m_thread = QThread::create([snapshots, pending, shared] {
        try {
            shared->entry = snapshots.finish(pending);
            shared->ok = true;
        } catch (const std::exception &e) {
            snapshots.abandon(pending);
            fill(*shared, e);
        }
    });
    m_thread->setObjectName(QStringLiteral("snapshot"));
    // With this object as context, the handler runs on this object's thread; wait() makes sure the
    // thread's run has returned before it is deleted, and the shared Result is copied into
    // m_result here, on the owning thread.
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_result = *m_shared;
        m_shared.reset();
        done();
    });
    m_thread->start(QThread::LowPriority);
}

// The m_running guard makes finished() fire at most once per start(), even when a queued done()
// arrives after another path has already finished the run.
void SnapshotRun::done() {
    if (!m_running)
        return;
    m_running = false;
    emit finished();
}
