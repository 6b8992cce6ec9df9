// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/safety/SnapshotRun.h"
#include "store/safety/Snapshots.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QThread;
class NotebookHost;
class QMenu;
class QWidget;

// Takes the snapshots of the open notebook without the user asking: when the
// program closes after changes made in the session, and at most once an hour
// while the user keeps changing things. None when nothing changed, none for a
// read-only notebook. The copy is made in slices between the main thread's
// events, through the program's own connection; the check and compression
// run on a thread of their own. A failure is told once, in a notice, and
// every older snapshot stays.
//
// It also offers "恢复备份…" (action ShowSnapshots) in the folder tree's
// row menu and empty-space menu, which opens the snapshot window, and, at
// start, the restore of a notebook found missing or damaged.
class SnapshotKeeper : public QObject {
    Q_OBJECT
public:
    explicit SnapshotKeeper(NotebookHost *host);
    ~SnapshotKeeper() override;

    // Gives the host's window its keeper, and `menus` the item "恢复备份…".
    static SnapshotKeeper *install(NotebookHost *host, const QList<QMenu *> &menus);
    static SnapshotKeeper *of(const QWidget *window);
    // The window is closing for good: takes the last snapshot if the session
    // changed anything, with the window already out of sight.
    static void sessionEnds(NotebookHost *host);

    QAction *showAction() const { return m_show; }
    // The notebook's snapshots, or null when no notebook file is named.
    std::unique_ptr<Snapshots> snapshots() const;
    // The connection the program writes the notebook with, when it is open.
    static sqlite3 *liveConnection();
    bool changedSinceSnapshot() const { return m_changes != m_changesAtSnapshot; }
    bool running() const { return m_run != nullptr; }

    // Starts a snapshot in the background (if none is running).
    void takeInBackground();
    // Waits for a running snapshot, keeping the window alive meanwhile.
    void waitIdle();
    // Takes one now and waits for it; false (with `error`) when it failed.
    bool takeAndWait(QString *error = nullptr);
    // The notebook was replaced: what it holds now is in a snapshot.
    void notebookReplaced();

    // The time snapshots are named by (tests set a clock they can move).
    static void setClock(Snapshots::Clock clock);
    // The longest time between changes and their snapshot (an hour).
    void setInterval(int ms) { m_interval = ms; }

signals:
    void snapshotFinished(bool ok, const QString &error);

private:
    void changed();
    void startRun();
    void runDone();
    bool notebookUsable() const;

    NotebookHost *m_host;
    QAction *m_show = nullptr;
    QTimer m_hourly;
    int m_interval = 60 * 60 * 1000;
    quint64 m_changes = 0;
    quint64 m_changesAtSnapshot = 0;
    quint64 m_changesInFlight = 0;
    SnapshotRun *m_run = nullptr;
    QThread *m_verifier = nullptr; // reads back unchecked snapshots once, at start
    bool m_reportFailures = true;  // false while a caller waits for the answer
};
