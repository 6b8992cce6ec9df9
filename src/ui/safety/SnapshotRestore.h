// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/safety/Snapshots.h"

class QWidget;
class NotebookHost;

// Putting a snapshot back in the notebook's place, from the snapshot window
// or at start. The snapshot is checked and unpacked on a thread of its own;
// the notebook as it is becomes a "before restore" snapshot (its copy in
// slices on the main thread, through the program's connection); a missing
// notebook needs none, and a damaged one is put aside under a new name
// instead. A restore that fails leaves the notebook as it was and no
// snapshot behind. Afterwards the program reads the notebook again in place.
namespace SnapshotRestore {

// Restores `entry` without asking, with a progress window over `parent`,
// and tells the outcome in a message. True when the notebook was replaced.
bool restore(NotebookHost *host, QWidget *parent, const Snapshots::Entry &entry);

// At start, after the notice that the notebook could not be opened: when
// it is missing or damaged and sound snapshots exist, asks once whether to
// restore the newest and does so.
void offerAtStart(NotebookHost *host);

} // namespace SnapshotRestore
