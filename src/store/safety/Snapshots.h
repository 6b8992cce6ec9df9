// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SnapshotFile.h"
#include "store/StoreError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class QSqlDatabase;
struct sqlite3;

// A snapshot gave up because the notebook kept changing under its copy; the
// next quiet moment will do.
class SnapshotBusy : public StoreError {
public:
    using StoreError::StoreError;
};

// Verified snapshots of a notebook file, kept in the folder "backups" beside
// it (so the notes and their snapshots move together): each one a copy of
// the whole file, taken from a consistent state through SQLite's backup API
// on a connection of its own, compressed, named by its time
// ("code-20261212-173000.mdb.zst"), and checked before it takes its name.
//
// Nothing here touches the notebook except restore(); a snapshot reads it
// in small steps, so a save made meanwhile waits for one step at most. A
// write through another connection makes the copy start over, as the backup
// API does for a changed source; given the program's own connection
// (setLiveSource), the copy reads through it instead, and the program's saves
// reach the copy as they are made, so a notebook saved every few seconds
// still gets its snapshot. Every method may run on any thread; an object is
// used by one at a time.
class Snapshots {
public:
    using Clock = std::function<QDateTime()>;

    struct Entry {
        QString path;
        QString fileName;
        QDateTime taken;
        qint64 size = 0; // bytes on disk
        SnapshotFile::Facts facts;
        bool damaged = false;      // no sound trailer, or its copy failed its checks
        bool restoredFrom = false; // the user restored from it; never removed automatically
    };

    struct Options {
        int stepPages = 256; // pages copied while the notebook is held (1 MB at 4 KB pages)
        int pauseMs = 1;     // between steps, for a save to get in
        // Fresh starts of the copy (each save during it makes one) before this
        // snapshot gives up and leaves the work to the next one.
        int maxRestarts = 100;
    };

    // `clock` gives the time a snapshot is named by and the day retention
    // counts from; the system clock when empty.
    explicit Snapshots(const QString &notebookPath, Clock clock = {});

    QString notebookPath() const { return m_notebook; }
    QString folder() const;
    void setOptions(const Options &options) { m_options = options; }
    // The connection the program writes the notebook through, used from the
    // snapshot's thread between the program's own statements (SQLite
    // serialises the two). It must outlive every snapshot taken.
    void setLiveSource(sqlite3 *connection) { m_live = connection; }
    // The SQLite connection under a Qt one, or null.
    static sqlite3 *handleOf(const QSqlDatabase &db);

    // Every snapshot of this notebook in the folder, newest first. Other
    // files there are passed over.
    QList<Entry> list() const;

    // Takes, checks and keeps a snapshot, then removes the ones retention no
    // longer keeps. Throws StoreError (with a message for the user) when it
    // cannot; nothing is then left behind and no older snapshot is removed.
    // `stop` is asked between steps.
    Entry take(const SnapshotFile::Stop &stop = {});

    // Replaces the notebook with the snapshot's state, after taking a
    // snapshot of the notebook as it is (returned), so the restore can be
    // undone. The replacement is one SQLite transaction on the notebook:
    // when it fails (read-only, disk full), the notebook is as it was.
    // Throws StoreError with the reason. No other connection may hold a
    // transaction open on the notebook meanwhile.
    Entry restore(const Entry &from);

    // Removes the temporary files a snapshot or restore left when its
    // process died; returns how many.
    int removeStrayTemporaries() const;

    // Removes what retention does not keep, newest first: the newest 5, the
    // newest of each of the last 7 days, the newest of each of the last 4
    // weeks (weeks begin on Monday), and every snapshot restored from.
    // Damaged snapshots count for nothing and go too. Returns the removed names.
    QStringList prune() const;

    // Which of `entries` (newest first) retention keeps at `now`.
    static QList<bool> kept(const QList<Entry> &entries, const QDateTime &now);

    // The folder and article counts and the integrity of a notebook file.
    static SnapshotFile::Facts inspect(const QString &notebookFile);

private:
    enum class Kind { Regular, BeforeRestore };
    Entry takeSnapshot(Kind kind, const SnapshotFile::Stop &stop);
    void copyNotebook(const QString &target, const SnapshotFile::Stop &stop) const;
    QString baseName() const;
    QString uniqueName(QDateTime at) const;
    QDateTime now() const;
    Entry entryFor(const QString &fileName) const;
    QString restoredMarker(const QString &fileName) const;

    QString m_notebook;
    Clock m_clock;
    Options m_options;
    sqlite3 *m_live = nullptr;
};
