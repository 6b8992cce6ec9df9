// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Snapshots.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QThread;

// One snapshot taken while the program goes on: the copy is stepped in short
// slices on the thread this object lives on (the one that owns the
// connection it reads through), between that thread's events, so a save
// waits for one slice at most and goes into the copy as it is made; the
// check and compression of the finished copy then run on a thread of their
// own, which touches files only.
class SnapshotRun : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        bool busy = false;            // the notebook kept changing: try again soon
        bool damagedNotebook = false; // the notebook could not be read or failed its check
        bool abandoned = false;       // stopped by abandon()
        Snapshots::Entry entry;
        QString error;
    };

    // `live` is the connection the program writes the notebook with (null:
    // one of the copy's own); it is used only on this object's thread.
    SnapshotRun(const Snapshots &snapshots, sqlite3 *live,
                Snapshots::Kind kind = Snapshots::Kind::Regular, QObject *parent = nullptr);
    // Abandons a copy under way and waits for a compression under way.
    ~SnapshotRun() override;

    void start();
    // Stops the copy now (its connection is about to close); a compression
    // already under way runs to its end.
    void abandon();
    bool running() const { return m_running; }
    // The copy is still being made from the notebook.
    bool copying() const { return m_copy != nullptr; }
    const Result &result() const { return m_result; }
    const Snapshots &snapshots() const { return m_snapshots; }

signals:
    void finished();

private:
    void slice();
    void copied();
    void done();

    Snapshots m_snapshots;
    sqlite3 *m_live;
    Snapshots::Kind m_kind;
    Snapshots::Pending m_pending;
    std::unique_ptr<SnapshotCopy> m_copy;
    QTimer m_slices;
    QThread *m_thread = nullptr;
    std::shared_ptr<Result> m_shared; // written by the compressing thread
    Result m_result;
    bool m_running = false;
};
