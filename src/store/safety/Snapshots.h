// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SnapshotCopy.h"
#include "SnapshotFile.h"
#include "store/StoreError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

struct sqlite3;
class QSqlDatabase;

// Verified snapshots of a notebook file, kept in the folder "backups" beside
// it (so the notes and their snapshots move together): each one a copy of
// the whole file, taken from a consistent state through SQLite's backup API,
// compressed, named by its time ("code-20261212-173000.mdb.zst"), numbered
// in the order it was made, and checked before it takes its name.
//
// A snapshot is made in two halves: the copy (begin(), then a SnapshotCopy
// stepped by whoever owns the connection it reads through), and finish(),
// which checks, compresses and keeps it and touches nothing but files, so
// it may run on any thread. take() does both on the calling thread.
class Snapshots {
public:
    using Clock = std::function<QDateTime()>;
    enum class Kind { Regular, BeforeRestore };

    struct Entry {
        QString path;
        QString fileName;
        QDateTime taken;
        qint64 sequence = 0; // the order of making; 0 for the earliest snapshots, made unnumbered
        qint64 size = 0;     // bytes on disk
        SnapshotFile::Facts facts;
        bool damaged = false;      // no sound trailer, or its body fails its checksum
        bool restoredFrom = false; // the user restored from it; never removed automatically
    };

    struct Options {
        int stepPages = 256; // pages copied per step (1 MB at 4 KB pages)
        int sliceMs = 8;     // how long the copy holds the thread before it lets events in
        // Fresh starts of a copy on a connection of its own (each write by
        // another program makes one) before this snapshot gives up.
        int maxRestarts = 100;
    };

    // A snapshot under way: its copy goes to copyPath, then finish() makes it one.
    struct Pending {
        QString fileName;
        QString copyPath;
        Kind kind = Kind::Regular;
        qint64 sequence = 0;
    };

    // A snapshot's state unpacked beside the notebook, ready to take its place.
    struct Prepared {
        Entry from;
        QString plain;
        bool marked = false; // the restored-from mark was set by this restore
    };

    enum class NotebookState { Sound, Missing, Damaged };

    struct Restored {
        Entry before;   // the notebook as it was; empty when it was missing or damaged
        QString keptAs; // where a damaged notebook was put aside
    };

    // `clock` gives the time a snapshot is named by and the day retention
    // counts from; the system clock when empty.
    explicit Snapshots(const QString &notebookPath, Clock clock = {});

    QString notebookPath() const { return m_notebook; }
    QString folder() const;
    const Options &options() const { return m_options; }
    void setOptions(const Options &options) { m_options = options; }
    // The SQLite connection under a Qt one, or null.
    static sqlite3 *handleOf(const QSqlDatabase &db);

    // Every snapshot of this notebook in the folder, newest first (by the
    // order they were made, then by name). Other files there are passed
    // over. A snapshot counts as sound once its whole body was read back
    // against its checksum; that verdict is kept in a small file beside the
    // snapshots, by size and time, so only new or changed files are read.
    QList<Entry> list() const;

    // Checks that the notebook can be snapshotted (a regular file that is a
    // notebook, a folder the snapshots can go in; a BeforeRestore snapshot
    // skips the notebook's own check), makes the folder "backups" (only
    // that, in the notebook's existing folder) and names the snapshot.
    // Throws StoreError with a message for the user; nothing is then made.
    Pending begin(Kind kind = Kind::Regular) const;
    // Checks the copy, compresses it, reads the result back and gives it its
    // name, then removes what retention no longer keeps (never this one).
    // Throws NotebookDamaged when the copy fails its check, StoreError when
    // it cannot; nothing is then left behind and no older snapshot goes.
    Entry finish(const Pending &pending, const SnapshotFile::Stop &stop = {}) const;
    // Removes what an unfinished snapshot left.
    void abandon(const Pending &pending) const;
    // The whole snapshot on this thread, through `source` (the connection the
    // program writes with, or null for one of its own).
    Entry take(const SnapshotFile::Stop &stop = {}, sqlite3 *source = nullptr);

    // Restoring, in steps a caller can spread over threads: prepare() checks
    // and unpacks the snapshot (and marks it restored-from, so no snapshot
    // taken meanwhile prunes it); replaceWith() puts it in the notebook's
    // place; discard() undoes a prepare that went no further. None of them
    // touches a connection of the caller's.
    Prepared prepareRestore(const Entry &from) const;
    // Sound: written into the notebook as one SQLite transaction with a
    // journal, so a failure leaves it as it was. Missing: the copy is moved
    // into place. Damaged: the notebook is first put aside, with its journal,
    // as "code.mdb.damaged" (numbered, never replacing a file), its name
    // returned. Throws StoreError with the reason.
    QString replaceWith(const Prepared &prepared, NotebookState state) const;
    void discard(const Prepared &prepared) const;
    // The whole restore on this thread: the notebook as it is is snapshotted
    // first (unless missing or damaged), so the restore can be undone. When
    // the restore fails, no snapshot is left from it and the notebook is as
    // it was. No other connection may hold a transaction open meanwhile.
    Restored restore(const Entry &from);

    // Removes a snapshot and its mark.
    bool remove(const Entry &entry) const;

    // Removes the temporary files a snapshot or restore left when its
    // process died; returns how many.
    int removeStrayTemporaries() const;

    // Removes what retention does not keep (see kept()); `keep` names a
    // snapshot the caller has just made, never removed here. Returns the
    // removed names.
    QStringList prune(const QString &keep = {}) const;

    // Which of `entries` (newest first) retention keeps at `now`: the newest
    // 5 sound ones, the newest of each of the last 7 days, the newest of each
    // of the last 4 weeks (weeks begin on Monday), every snapshot restored
    // from, and `keep`. Damaged ones count for nothing and stay for the user
    // to see.
    static QList<bool> kept(const QList<Entry> &entries, const QDateTime &now,
                            const QString &keep = {});

    // The folder and article counts and the integrity of a notebook file.
    static SnapshotFile::Facts inspect(const QString &notebookFile);
    // Whether `file` is a notebook: an SQLite file with the note table.
    static bool isNotebook(const QString &file, QString *why = nullptr);

private:
    QString baseName() const;
    QString uniqueName(QDateTime at) const;
    QDateTime now() const;
    qint64 nextSequence() const;
    QString restoredMarker(const QString &fileName) const;

    QString m_notebook;
    Clock m_clock;
    Options m_options;
};
