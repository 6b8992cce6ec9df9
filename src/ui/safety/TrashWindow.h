// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
struct NoteRow;

// The trash ("回收站"): what was deleted, newest first, with its title, the
// folders it was in and the time; restores the chosen items to their old
// place and removes them for good after a question. On a read-only
// notebook it only shows.
class TrashWindow : public QDialog {
    Q_OBJECT
public:
    explicit TrashWindow(QWidget *parent = nullptr);

    QTreeWidget *TrashList;
    QPushButton *RestoreButton;
    QPushButton *PurgeButton;
    QPushButton *EmptyButton;
    QPushButton *CloseButton;
    QLabel *ReadOnlyLabel;

    void reload();
    void restoreSelected();
    void purgeSelected();
    void emptyTrash();

signals:
    void trashChanged();
    void rowsRestored(const std::vector<NoteRow *> &rows);

private:
    std::vector<qint64> selectedItems() const; // newest first
    void updateButtons();
};
