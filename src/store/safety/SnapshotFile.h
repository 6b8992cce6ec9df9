// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// One snapshot on disk: a copy of the notebook compressed with zstd, with a
// small trailer (a zstd skippable frame, which every zstd reader passes over)
// that says what the copy holds. The trailer lets the snapshot window list a
// folder of snapshots without decompressing any, and tells a truncated file
// at once: its trailer is gone or no longer sits where it says.
namespace SnapshotFile {

struct Facts {
    qint64 folders = -1;
    qint64 articles = -1;
    qint64 rows = -1;
    qint64 plainBytes = 0;      // size of the notebook copy
    bool checked = false;       // the copy passed the integrity check when taken
    bool beforeRestore = false; // taken of the notebook a restore replaced
    qint64 sequence = 0;        // the order of making; 0 when not recorded
};

// Asked between blocks; true stops the work (it then throws StoreError).
using Stop = std::function<bool()>;

// Compresses the file `plain` into `target` (created or replaced) and appends
// the trailer; the data reaches the disk before this returns. Throws
// StoreError with a message for the user.
void write(const QString &plain, const QString &target, const Facts &facts, const Stop &stop = {});

// The trailer of `snapshot`, when it has a sound one at the right place.
std::optional<Facts> readFacts(const QString &snapshot);

// Decompresses `snapshot` into `target`; throws StoreError when the data is
// damaged (the frame checksum fails) or cannot be written.
void extract(const QString &snapshot, const QString &target, const Stop &stop = {});

// Whether the whole body of `snapshot` decompresses against its checksum to
// as many bytes as its trailer says (`facts`).
bool verify(const QString &snapshot, const Facts &facts, const Stop &stop = {});

// Whether `snapshot` decompresses to exactly the bytes of `plain`.
bool decompressesTo(const QString &snapshot, const QString &plain, const Stop &stop = {});

// Flushes a written file, or a folder's entries (after a rename), to the disk.
bool syncPath(const QString &path);

// Test seam: called between the blocks of write() and of the copy, so a test
// can slow a snapshot down enough to kill it half-way. Null in the program.
extern std::function<void()> blockPause;
// Test seam: called with the target once write() has put it on disk, so a
// test can damage a new snapshot before it is checked. Null in the program.
extern std::function<void(const QString &target)> afterWrite;

} // namespace SnapshotFile
