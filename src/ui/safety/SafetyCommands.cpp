// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafetyCommands.h"

#include "HistoryWindow.h"
#include "TrashWindow.h"
#include "TreeUndo.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/RowIdentity.h"
#include "store/StoreError.h"
#include "store/safety/History.h"
#include "store/safety/Trash.h"
#include "ui/MsgBox.h"
#include "ui/NoteTreeView.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"
#include "ui/UiLog.h"
#include "ui/panel/ArticlePanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QMenu>

namespace C = NoteColumns;

namespace {

NoteTable &notes() {
    NoteTable *table = DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
    if (!table)
        throw StoreError(QStringLiteral("笔记本没有打开"));
    return *table;
}

QString titleOf(const NoteRow *row) {
    return NoteCursor::textOf(notes().value(row, notes().columnIndex(C::Title)));
}

bool isArticle(const NoteRow *row) {
    return NoteCursor::textOf(notes().value(row, notes().columnIndex(C::Type))) ==
           QStringLiteral("1");
}

// The bookmark list keeps its own copy of its rows.
void refreshBookmarksFor(const std::vector<NoteRow *> &rows) {
    const int column = notes().columnIndex(C::Shuqian);
    for (const NoteRow *row : rows) {
        if (column >= 0 && NoteCursor::textOf(notes().value(row, column)) == QStringLiteral("1")) {
            try {
                DM->refreshBookmarks();
            } catch (const std::exception &) {
                // The rows are back; the list shows them at its next refresh.
            }
            return;
        }
    }
}

// A delete: taking it back restores its items from the trash (one, or one
// per row of a delete of several rows).
class TrashedCommand : public TreeCommand {
public:
    using Item = std::pair<qint64, QString>; // trash item, the identity of the row deleted
    TrashedCommand(NoteTreeView *tree, std::vector<Item> items, const QString &text)
        : TreeCommand(text), m_tree(tree), m_items(std::move(items)) {}
    bool stillValid() const override {
        try {
            Trash trash(notes());
            for (const Item &item : m_items)
                if (!trash.holds(item.first, item.second))
                    return false;
            return !m_items.empty();
        } catch (const StoreError &) {
            return false;
        }
    }
    bool revert() override {
        std::vector<NoteRow *> rows;
        // Newest first, so that a folder comes back before what it held.
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            const std::vector<NoteRow *> back = Trash(notes()).restore(it->first);
            rows.insert(rows.end(), back.begin(), back.end());
        }
        refreshBookmarksFor(rows);
        if (!rows.empty() && m_tree)
            m_tree->revealRow(rows.back());
        return true;
    }

private:
    QPointer<NoteTreeView> m_tree;
    std::vector<Item> m_items;
};

// A new row: taking it back moves it (with anything put in it since) to
// the trash, so not even that is lost. The row is known by its identity: its
// key may change, or go to another row once it is deleted.
class CreatedCommand : public TreeCommand {
public:
    CreatedCommand(ArticlePanel *panel, const QString &uid, const QString &text)
        : TreeCommand(text), m_panel(panel), m_uid(uid) {}
    bool stillValid() const override { return DM->FDQuery1.isOpen() && row(); }
    bool revert() override {
        NoteRow *row = this->row();
        if (!row)
            return true;
        // Taking the row away would take the editors' unsaved text with it.
        if (m_panel && !m_panel->settleBeforeRemoving({row}, true))
            return false;
        if (!(row = this->row()))
            return true;
        Trash(notes()).moveToTrash(row);
        return true;
    }

private:
    NoteRow *row() const {
        const auto key = RowIdentity::keyOf(notes().database(), m_uid);
        return key ? notes().findByKey(*key) : nullptr;
    }
    QPointer<ArticlePanel> m_panel;
    QString m_uid;
};

} // namespace

SafetyCommands::SafetyCommands(NoteTreeView *tree, ArticlePanel *panel, QMenu *rowMenu,
                               QMenu *spaceMenu, QWidget *window)
    : QObject(window), m_window(window), m_tree(tree), m_panel(panel), m_undo(new TreeUndo(this)) {
    setObjectName(QStringLiteral("SafetyCommands"));
    auto action = [this](const QString &name, const QString &text, int icon, auto handler) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        if (icon >= 0)
            a->setIcon(DM->img16.icon(icon));
        a->setIconVisibleInMenu(true);
        connectGuarded(a, &QAction::triggered, this, handler);
        return a;
    };
    m_deleteTree = action(QStringLiteral("DelTree"), QStringLiteral("删除目录及其内容…"), 5,
                          &SafetyCommands::deleteTree);
    m_showTrash = action(QStringLiteral("ShowTrash"), QStringLiteral("回收站"), 5,
                         &SafetyCommands::showTrash);
    m_showHistory = action(QStringLiteral("ShowHistory"), QStringLiteral("历史版本…"), -1,
                           &SafetyCommands::showHistory);
    QAction *undo = m_undo->action();
    connectGuarded(undo, &QAction::triggered, m_undo, &TreeUndo::undo);
    window->addAction(undo);

    rowMenu->addSeparator()->setObjectName(QStringLiteral("SafetySeparator"));
    rowMenu->addAction(m_deleteTree);
    rowMenu->addAction(m_showHistory);
    rowMenu->addAction(undo);
    rowMenu->addAction(m_showTrash);
    // A folder offers to go with its contents, an article its history.
    connect(rowMenu, &QMenu::aboutToShow, this, [this] {
        NoteCursor &reg = DM->FDMemReg;
        const bool any = reg.recordCount() > 0 && reg.currentRow();
        const bool article = any && reg.fieldText(C::Type) == QStringLiteral("1");
        m_deleteTree->setVisible(any && !article);
        m_showHistory->setVisible(article);
        m_undo->updateAction();
    });
    spaceMenu->addSeparator()->setObjectName(QStringLiteral("SpaceSafetySeparator"));
    spaceMenu->addAction(undo);
    spaceMenu->addAction(m_showTrash);
    connect(spaceMenu, &QMenu::aboutToShow, m_undo, &TreeUndo::updateAction);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SafetyCommands::thinHistory);
    // A restored snapshot replaces the notebook: Ctrl+Z no longer reaches
    // back into the one it replaced.
    connect(DM, &TDM::reopened, m_undo, &TreeUndo::clear);
}

void SafetyCommands::trashRow(NoteRow *row) {
    const QString title = titleOf(row);
    QString uid;
    const qint64 item = Trash(notes()).moveToTrash(row, &uid);
    m_undo->push(new TrashedCommand(m_tree, {{item, uid}}, QStringLiteral("删除“%1”").arg(title)));
    if (m_trashWindow)
        m_trashWindow->reload();
}

void SafetyCommands::trashRows(const std::vector<NoteRow *> &rows) {
    NoteTable &table = notes();
    const int parentColumn = table.columnIndex(C::ParentId);
    // What each folder holds, counted in the table: a search may hide rows.
    QHash<qint64, int> held;
    for (const NoteRow *row : table.rows())
        ++held[table.value(row, parentColumn).toLongLong()];
    // A folder goes once the rows it holds have gone with the same delete;
    // rows come in record order, so a folder's rows are usually later: go
    // round until nothing more can go.
    std::vector<NoteRow *> left = rows;
    std::vector<TrashedCommand::Item> items;
    QStringList titles;
    // What went before a failure stays one change Ctrl+Z takes back.
    auto pushDone = [&] {
        if (items.empty())
            return;
        const QString text = items.size() == 1 ? QStringLiteral("删除“%1”").arg(titles.value(0))
                                               : QStringLiteral("删除 %1 项").arg(items.size());
        m_undo->push(new TrashedCommand(m_tree, std::move(items), text));
        items.clear();
        if (m_trashWindow)
            m_trashWindow->reload();
    };
    try {
        for (bool progress = true; progress && !left.empty();) {
            progress = false;
            for (auto it = left.begin(); it != left.end();) {
                NoteRow *row = *it;
                const qint64 key = table.key(row);
                if (held.value(key) > 0) {
                    ++it;
                    continue;
                }
                const QString title = titleOf(row);
                const qint64 parent = table.value(row, parentColumn).toLongLong();
                QString uid;
                const qint64 item = Trash(table).moveToTrash(row, &uid);
                items.emplace_back(item, uid);
                titles << title;
                --held[parent];
                it = left.erase(it);
                progress = true;
            }
        }
    } catch (...) {
        pushDone();
        throw;
    }
    pushDone();
    if (!left.empty()) {
        QStringList refused;
        for (const NoteRow *row : left)
            refused << QStringLiteral("“%1”").arg(titleOf(row));
        MsgBox::show(
            m_window,
            QStringLiteral("当前目录下子有目录或文章，请先删除！\n%1").arg(refused.join(u'、')),
            QStringLiteral("提示"), QMessageBox::Ok, QMessageBox::Information);
    }
}

void SafetyCommands::created(NoteRow *row) {
    if (!row || !DM->FDQuery1.isOpen())
        return;
    QString uid;
    try {
        uid = RowIdentity::of(notes().database(), notes().key(row));
    } catch (const StoreError &e) {
        // The row is stored; only taking it back with Ctrl+Z is not offered.
        qCWarning(lcUi).noquote() << "a new row without its identity:" << e.message();
        return;
    }
    m_undo->push(new CreatedCommand(m_panel, uid, QStringLiteral("新建“%1”").arg(titleOf(row))));
}

void SafetyCommands::deleteSelected() {
    NoteTreeView *tree = m_tree;
    NoteRow *selected = tree->selectedRow();
    // No question when there is nothing the user pointed at.
    if (!selected)
        return;
    if (MsgBox::show(m_window, QStringLiteral("确定真的要删除吗？"), QStringLiteral("提示"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon) != QMessageBox::Yes)
        return;
    if (const auto several = tree->selectedRows(); several.size() > 1) {
        if (m_panel->settleBeforeRemoving(several, false))
            trashRows(several);
        return;
    }
    // Children are counted in the table, not in the tree: a search may hide them.
    NoteTable &table = notes();
    const qint64 key = table.key(selected);
    const int parentColumn = table.columnIndex(C::ParentId);
    for (const NoteRow *row : table.rows()) {
        if (row != selected && table.value(row, parentColumn).toLongLong() == key) {
            MsgBox::show(m_window, QStringLiteral("当前目录下子有目录或文章，请先删除！"),
                         QStringLiteral("提示"), QMessageBox::Ok, QMessageBox::Information);
            return;
        }
    }
    if (!m_panel->settleBeforeRemoving({selected}, false))
        return;
    // Into the trash, from where Ctrl+Z or the trash window bring it back.
    if (NoteRow *row = table.findByKey(key))
        trashRow(row);
}

void SafetyCommands::deleteTree() {
    NoteRow *selected = m_tree->selectedRow();
    if (!selected || isArticle(selected))
        return;
    Trash trash(notes());
    const std::vector<NoteRow *> rows = trash.subtree(selected);
    int folders = 0, articles = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
        (isArticle(rows[i]) ? articles : folders)++;
    const QString title = titleOf(selected);
    const QString question = QStringLiteral("确定要删除目录“%1”及其中的 %2 个目录和 %3 篇文章吗？\n"
                                            "删除的内容可以从回收站还原。")
                                 .arg(title)
                                 .arg(folders)
                                 .arg(articles);
    if (!MsgBox::askYesNo(m_window, question, QMessageBox::Question))
        return;
    const qint64 key = notes().key(selected);
    if (!m_panel->settleBeforeRemoving({selected}, true) || !(selected = notes().findByKey(key)))
        return;
    QString uid;
    const qint64 item = trash.moveToTrash(selected, &uid);
    m_undo->push(new TrashedCommand(m_tree, {{item, uid}},
                                    QStringLiteral("删除目录“%1”及其内容").arg(title)));
    if (m_trashWindow)
        m_trashWindow->reload();
}

void SafetyCommands::showTrash() {
    if (!m_trashWindow) {
        m_trashWindow = new TrashWindow(m_window);
        connect(m_trashWindow, &TrashWindow::trashChanged, m_undo, &TreeUndo::updateAction);
        connect(m_trashWindow, &TrashWindow::rowsRestored, this,
                [this](const std::vector<NoteRow *> &rows) {
                    refreshBookmarksFor(rows);
                    if (!rows.empty())
                        m_tree->revealRow(rows.front());
                });
    }
    m_trashWindow->reload();
    m_trashWindow->show();
    m_trashWindow->raise();
    m_trashWindow->activateWindow();
}

void SafetyCommands::showHistory() {
    NoteCursor &reg = DM->FDMemReg;
    if (reg.recordCount() <= 0 || !reg.currentRow() ||
        reg.fieldText(C::Type) != QStringLiteral("1"))
        return;
    auto *window = new HistoryWindow(m_window, notes().key(reg.currentRow()));
    window->show();
}

void SafetyCommands::thinHistory() {
    if (!DM || !DM->FDConnection1.connected() || DM->readOnly())
        return;
    try {
        History::thin(DM->FDConnection1.db());
    } catch (const StoreError &e) {
        qCWarning(lcUi).noquote() << "history not thinned:" << e.message();
    }
}
