// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class FolderListModel;
class QComboBox;
class QCompleter;
class QModelIndex;
class QSortFilterProxyModel;

// Makes a combo box over a FolderListModel a folder picker the user can
// type into: the typed text narrows the list to the folders whose title or
// path holds it (letter case ignored), and an entry picked from the narrowed
// list chooses that very folder, whatever other folder bears its title.
// Folders whose title repeats show their path beside it in the drop-down
// list; the narrowed list shows every folder's path.
//
// The list itself stays the combo box's model, so findText() and findData()
// behave as before. Only a listed folder can be chosen: text that names none
// is put back to the chosen folder's title when the user leaves the box.
class FolderPicker : public QObject {
    Q_OBJECT
public:
    FolderPicker(QComboBox *combo, FolderListModel *folders);

    QCompleter *completer() const { return m_completer; }
    // The narrowed list, as the completer shows it.
    QSortFilterProxyModel *narrowed() const { return m_narrowed; }

private:
    void narrow(const QString &text);
    void choose(const QModelIndex &completionIndex);
    void showChoice();

    QPointer<QComboBox> m_combo;
    FolderListModel *m_folders;
    QSortFilterProxyModel *m_narrowed;
    QCompleter *m_completer;
};
