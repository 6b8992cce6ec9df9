// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/StoreError.h"

#include <QString>

struct sqlite3;
struct sqlite3_backup;

// A snapshot gave up because the notebook kept changing under its copy; the
// next quiet moment will do.
class SnapshotBusy : public StoreError {
public:
    using StoreError::StoreError;
};

// The notebook could not be read or failed its integrity check: no
// snapshot of it is kept.
class NotebookDamaged : public StoreError {
public:
    using StoreError::StoreError;
};

// The copy of a notebook a snapshot starts from, made with SQLite's backup
// API a slice at a time, so whoever drives it decides when the notebook is
// read: the program steps it on its own thread between events, so its
// connection never runs on two threads at once.
//
// Through the connection the program saves with, a save made between two
// slices goes into the copy as it is made; through a connection of its own
// (a tool, or no notebook open), a write by anyone else makes the copy start
// over, and after `maxRestarts` of those it gives up (SnapshotBusy).
class SnapshotCopy {
public:
    // `source` is the program's connection (used only from the thread that
    // calls step()) or null for a read-only connection of its own.
    SnapshotCopy(const QString &notebook, sqlite3 *source, const QString &target,
                 int maxRestarts = 100);
    ~SnapshotCopy();
    SnapshotCopy(const SnapshotCopy &) = delete;
    SnapshotCopy &operator=(const SnapshotCopy &) = delete;

    // Copies `pages` at a time for about `budgetMs` (at least one step, and
    // none while the source connection is in the middle of a write of its
    // own). True once the copy is whole and on disk. Throws StoreError.
    bool step(int pages, int budgetMs);
    // Copied and total pages, for a progress bar.
    int done() const;
    int total() const;

private:
    void finish();

    sqlite3 *m_own = nullptr;
    sqlite3 *m_source = nullptr;
    sqlite3 *m_target = nullptr;
    sqlite3_backup *m_backup = nullptr;
    int m_maxRestarts;
    int m_restarts = 0;
    int m_copied = -1;
    bool m_done = false;
};
