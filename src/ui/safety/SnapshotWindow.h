// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/safety/Snapshots.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;
class NotebookHost;

// The notebook's snapshots, newest first, with their time, size and counts of
// folders and articles; a damaged one is listed as such and cannot be chosen.
// Restoring one asks once, snapshots the notebook as it is (so the restore
// can be undone), replaces it and reloads both trees in place.
class SnapshotWindow : public QDialog {
    Q_OBJECT
public:
    explicit SnapshotWindow(NotebookHost *host);

    // Shows the window of `window`, made on first use.
    static SnapshotWindow *open(NotebookHost *host);

    QTreeWidget *list() const { return m_list; }
    QPushButton *restoreButton() const { return m_restore; }
    const QList<Snapshots::Entry> &entries() const { return m_entries; }

public slots:
    void reload();
    void restoreSelected();

private:
    void selectionChanged();
    void fitColumns();
    const Snapshots::Entry *selected() const;

    NotebookHost *m_host;
    QLabel *m_place = nullptr;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_restore = nullptr;
    QList<Snapshots::Entry> m_entries;
};
