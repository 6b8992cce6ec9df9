// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// What reading a snapshot's whole body back said of it, remembered in a
// small file beside the snapshots ("code.verified") by the file's size,
// times and identity, so that a snapshot is read again only when it changed
// and a window of snapshots opens at once. A folder that cannot be written
// only means the reading is done again next time.
class SnapshotVerdicts {
public:
    SnapshotVerdicts(const QString &folder, const QString &baseName);

    // Sound or not, when the file is as it was when last read.
    std::optional<bool> lookup(const QString &path) const;
    void record(const QString &path, bool sound);
    // Writes the verdicts when they changed; with `present`, those of files
    // no longer there are dropped.
    void save(const std::optional<QStringList> &present = std::nullopt);

private:
    struct Verdict {
        QString stamp;
        bool sound = false;
    };
    QString m_file;
    QHash<QString, Verdict> m_verdicts; // by file name
    bool m_changed = false;
};
