// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class ArticlePanel;
class NoteTreeView;
class QMenu;
class QWidget;
class TreeUndo;
class TrashWindow;
struct NoteRow;

// What makes a delete or a save something the user can take back: deletes
// go to the trash, Ctrl+Z takes back tree changes, and the trash and
// history windows. The main window calls in here from its delete and
// create commands; the rest it reaches through the menu items added here.
class SafetyCommands : public QObject {
    Q_OBJECT
public:
    // The commands on `tree`'s rows, in its menus `rowMenu` and `spaceMenu`;
    // Ctrl+Z on `window`; `panel` is asked before the edited article goes.
    SafetyCommands(NoteTreeView *tree, ArticlePanel *panel, QMenu *rowMenu, QMenu *spaceMenu,
                   QWidget *window);

    TreeUndo *undo() const { return m_undo; }
    QAction *deleteTreeAction() const { return m_deleteTree; }
    QAction *showTrashAction() const { return m_showTrash; }
    QAction *showHistoryAction() const { return m_showHistory; }

    // Moves `row` (and whatever it holds) to the trash, as one change Ctrl+Z takes back.
    void trashRow(NoteRow *row);
    // Moves several rows to the trash as one change. A folder that holds
    // rows other than these stays, and the user is told which in one message.
    void trashRows(const std::vector<NoteRow *> &rows);
    // A row the user has just created, as a change Ctrl+Z takes back.
    void created(NoteRow *row);

    // The commands.
    // Deletes the selected row, or rows, after the question; a folder only
    // once it is empty.
    void deleteSelected();
    void deleteTree();
    void showTrash();
    void showHistory();
    // Thins the history of a writable notebook (at the end of a session).
    static void thinHistory();

private:
    QWidget *m_window;
    NoteTreeView *m_tree;
    ArticlePanel *m_panel;
    TreeUndo *m_undo;
    QAction *m_deleteTree, *m_showTrash, *m_showHistory;
    QPointer<TrashWindow> m_trashWindow;
};
