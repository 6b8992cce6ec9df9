// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeKeys.h"

#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "ui/NoteTreeView.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"
#include "ui/UFrmain.h"

#include <QAction>

namespace C = NoteColumns;

TreeKeys::TreeKeys(TFrmain *window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("TreeKeys"));
    NoteTreeView *tree = window->cxDBTreeList1;
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    m_delete = action(QStringLiteral("TreeDelete"), QKeySequence::Delete, tree, Qt::WidgetShortcut,
                      [window] { window->Del->trigger(); });
    m_open = action(QStringLiteral("TreeOpen"), QKeySequence(Qt::Key_Return), tree,
                    Qt::WidgetShortcut, [tree] {
                        if (tree->currentIndex().isValid())
                            emit tree->rowClicked();
                    });
    m_open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    m_save = action(QStringLiteral("EditorSave"), QKeySequence::Save, window, Qt::WindowShortcut,
                    [this] { saveFrontEditor(); });
}

void TreeKeys::saveFrontEditor() {
    m_window->panel()->saveFront();
}

void TreeKeys::bookmark(const std::vector<NoteRow *> &rows) {
    NoteQuery &q = DM->FDQuery1;
    NoteTable *table = q.isOpen() ? q.table() : nullptr;
    if (!table)
        return;
    const int type = table->columnIndex(C::Type);
    for (NoteRow *row : rows) {
        if (NoteCursor::textOf(table->value(row, type)) != QStringLiteral("1"))
            continue;
        if (!q.locate(C::NodeId, QString::number(table->key(row))))
            continue;
        q.edit();
        q.setField(C::Shuqian, QStringLiteral("1"));
        try {
            q.post();
        } catch (const RowGoneError &) {
            // Deleted by another program meanwhile: there is nothing to flag.
        }
    }
}
