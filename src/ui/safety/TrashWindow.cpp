// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrashWindow.h"

#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "store/safety/Trash.h"
#include "ui/MsgBox.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace {
// The values double as column indexes in the order of the header labels; reload's resize loop
// relies on PathColumn to ContentColumn being consecutive.
enum Column { TitleColumn, PathColumn, DateColumn, ContentColumn };

// Yields null when there is no data module or its query is closed; every action checks this before
// it builds a Trash on the table.
NoteTable *notes() {
    return DM && DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
}

// Zero counts are left out: 2 folders and 5 articles give "2 个目录，5 篇文章", and an item with neither
// gets an empty cell.
QString contentText(const TrashItem &item) {
    QStringList parts;
    if (item.folders)
        parts << QStringLiteral("%1 个目录").arg(item.folders);
    if (item.articles)
        parts << QStringLiteral("%1 篇文章").arg(item.articles);
    return parts.join(QStringLiteral("，"));
}
} // namespace

TrashWindow::TrashWindow(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TrashWindow"));
    setWindowTitle(QStringLiteral("回收站"));
    // The window is deleted on close, so each opening builds a fresh one and reads the trash anew.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 400);

    TrashList = new QTreeWidget(this);
    TrashList->setObjectName(QStringLiteral("TrashList"));
    TrashList->setHeaderLabels({QStringLiteral("标题"), QStringLiteral("位置"),
                                QStringLiteral("删除时间"), QStringLiteral("内容")});
    TrashList->setRootIsDecorated(false);
    TrashList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the title stretches; the other columns are fitted to their contents after each reload.
    TrashList->header()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);

    ReadOnlyLabel = new QLabel(QStringLiteral("数据库文件是只读的，回收站只能查看。"), this);
    ReadOnlyLabel->setObjectName(QStringLiteral("ReadOnlyLabel"));
    // With auto-default off, Return pressed while a button has the focus does not act on the trash
    // by default.
    auto button = [this](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    RestoreButton = button(QStringLiteral("RestoreButton"), QStringLiteral("还原"));
    PurgeButton = button(QStringLiteral("PurgeButton"), QStringLiteral("彻底删除…"));
    EmptyButton = button(QStringLiteral("EmptyButton"), QStringLiteral("清空回收站…"));
    CloseButton = button(QStringLiteral("CloseButton"), QStringLiteral("关闭"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ReadOnlyLabel);
    buttons->addStretch();
    for (QPushButton *b : {RestoreButton, PurgeButton, EmptyButton, CloseButton})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TrashList);
    layout->addLayout(buttons);

    connectGuarded(RestoreButton, &QPushButton::clicked, this, &TrashWindow::restoreSelected);
    connectGuarded(PurgeButton, &QPushButton::clicked, this, &TrashWindow::purgeSelected);
    connectGuarded(EmptyButton, &QPushButton::clicked, this, &TrashWindow::emptyTrash);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(TrashList, &QTreeWidget::itemSelectionChanged, this, &TrashWindow::updateButtons);
    // A double-click restores the whole selection, which includes the clicked row.
    connectGuarded(TrashList, &QTreeWidget::itemDoubleClicked, this, &TrashWindow::restoreSelected);
    reload();
}

void TrashWindow::reload() {
    // The list is cleared first, so with no table or a failed read it stays empty and
    // updateButtons disables every action.
    TrashList->clear();
    NoteTable *table = notes();
    std::vector<TrashItem> items;
    if (table) {
        try {
            items = Trash(*table).items();
        } catch (const StoreError &e) {
            MsgBox::inform(this, e.message(), QMessageBox::Warning);
        }
    }
    QList<QTreeWidgetItem *> rows;
    for (const TrashItem &item : items) {
        auto *row = new QTreeWidgetItem;
        row->setText(TitleColumn, item.title);
        row->setText(PathColumn, item.path.isEmpty() ? QStringLiteral("（顶层）") : item.path);
        row->setText(DateColumn,
                     item.deletedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        row->setText(ContentColumn, contentText(item));
        // Items holding any folder take the first image of img16, the others the second.
        row->setIcon(TitleColumn, DM->img16.icon(item.folders ? 0 : 1));
        // The item's id rides on the title cell; selectedItems reads it back from this role.
        row->setData(TitleColumn, Qt::UserRole, item.id);
        rows << row;
    }
    TrashList->addTopLevelItems(rows);
    for (int c = PathColumn; c <= ContentColumn; ++c)
        TrashList->resizeColumnToContents(c);
    updateButtons();
}

void TrashWindow::updateButtons() {
    // Nothing is writable without an open table, and the read-only label shows only when a table
    // is open but read-only.
    const bool writable = notes() && !DM->readOnly();
    ReadOnlyLabel->setVisible(notes() && DM->readOnly());
    const bool chosen = !TrashList->selectedItems().isEmpty();
    RestoreButton->setEnabled(writable && chosen);
    PurgeButton->setEnabled(writable && chosen);
    // Emptying needs rows in the list, not a selection.
    EmptyButton->setEnabled(writable && TrashList->topLevelItemCount() > 0);
}

// Rows are walked in list order, not in the order they were selected, so the ids keep the list's
// order.
std::vector<qint64> TrashWindow::selectedItems() const {
    std::vector<qint64> ids;
    for (int i = 0; i < TrashList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = TrashList->topLevelItem(i);
        if (row->isSelected())
            ids.push_back(row->data(TitleColumn, Qt::UserRole).toLongLong());
    }
    return ids;
}

void TrashWindow::restoreSelected() {
    NoteTable *table = notes();
    // Checked again here because a double-click reaches this even while the buttons are disabled.
    if (!table || DM->readOnly())
        return;
    // Newest first: a folder deleted after something it held comes back
    // before it, so that goes back into the folder.
    std::vector<NoteRow *> restored;
    try {
        for (qint64 id : selectedItems()) {
            // Each id gets its own Trash; the rows each restore brings back are appended in order.
            const auto rows = Trash(*table).restore(id);
            restored.insert(restored.end(), rows.begin(), rows.end());
        }
    } catch (const StoreError &) {
        reload();
        emit trashChanged();
        if (!restored.empty())
            emit rowsRestored(restored);
        throw;
    }
    reload();
    emit trashChanged();
    // On success the signal goes even with nothing selected, carrying an empty list.
    emit rowsRestored(restored);
}

void TrashWindow::purgeSelected() {
    NoteTable *table = notes();
    // The ids are read before the checks, so an empty selection returns without asking.
    const std::vector<qint64> ids = selectedItems();
    if (!table || DM->readOnly() || ids.empty())
        return;
    const QString question =
        QStringLiteral("确定要彻底删除选中的 %1 项吗？\n彻底删除后无法还原。").arg(ids.size());
    if (!MsgBox::askYesNo(this, question, QMessageBox::Question))
        return;
    // A StoreError here is not caught, so the reload and the signal below are skipped.
    Trash(*table).purge(ids);
    reload();
    emit trashChanged();
}

void TrashWindow::emptyTrash() {
    NoteTable *table = notes();
    // The count in the question is the number of rows the list shows.
    const int count = TrashList->topLevelItemCount();
    if (!table || DM->readOnly() || count == 0)
        return;
    const QString question =
        QStringLiteral("确定要清空回收站吗？\n其中的 %1 项将被彻底删除，无法还原。").arg(count);
    if (!MsgBox::askYesNo(this, question, QMessageBox::Question))
        return;
    Trash(*table).purgeAll();
    reload();
    emit trashChanged();
}
