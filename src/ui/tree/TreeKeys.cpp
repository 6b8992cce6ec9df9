// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeKeys.h"

#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "store/tree/Bookmarks.h"
#include "ui/NoteTreeView.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"
#include "ui/panel/ArticlePanel.h"

#include <QAction>

namespace C = NoteColumns;

// The actions are children of this object, which is parented to the window and lives as long as
// it.
TreeKeys::TreeKeys(NoteTreeView *tree, QAction *del, ArticlePanel *panel, QWidget *window)
    : QObject(window) {
    setObjectName(QStringLiteral("TreeKeys"));
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The helper attaches each action to `on`; WidgetShortcut on the tree means the key acts only
    // while the tree has the focus.
    auto action = [&](const QString &name, const QKeySequence &key, QWidget *on,
                      Qt::ShortcutContext context, auto handler) {
        auto *a = new QAction(this);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(context);
        on->addAction(a);
        connectGuarded(a, &QAction::triggered, this, handler);
        return a;
    };
    // Delete only forwards to the existing delete action, so both take the same path.
    m_delete = action(QStringLiteral("TreeDelete"), QKeySequence::Delete, tree, Qt::WidgetShortcut,
                      [del] { del->trigger(); });
    // Return and keypad Enter both emit the tree's rowClicked, and only when there is a current
    // index.
    m_open = action(QStringLiteral("TreeOpen"), QKeySequence(Qt::Key_Return), tree,
                    Qt::WidgetShortcut, [tree] {
                        if (tree->currentIndex().isValid())
                            emit tree->rowClicked();
                    });
    m_open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Save is window-wide and saves the article at the front of the panel.
    m_save = action(QStringLiteral("EditorSave"), QKeySequence::Save, window, Qt::WindowShortcut,
                    [panel] { panel->saveFront(); });
}

void TreeKeys::bookmarkMeant(const std::vector<NoteRow *> &selected, const QString &current) {
    NoteQuery &q = DM->FDQuery1;
    NoteTable *table = q.isOpen() ? q.table() : nullptr;
    // With several rows selected they are marked with the flag true; otherwise the single row is
    // used only when `current` is non-empty and names an existing row.
    if (table) {
        // Several selected rows: their articles; otherwise the row the
        // menu was opened on, whatever it is.
        if (selected.size() > 1)
            Bookmarks(*table).mark(selected, true);
        else if (NoteRow *row = table->findByKey(current.toLongLong()); row && !current.isEmpty())
            Bookmarks(*table).mark({row}, false);
    }
    // The bookmark list is refreshed even when no table is open or nothing was marked.
    DM->refreshBookmarks();
}
