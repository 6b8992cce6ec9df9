// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTransferCommands.h"

#include "MsgBox.h"
#include "NoteTreeModel.h"
#include "NoteTreeView.h"
#include "UDM.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "store/transfer/NoteTransfer.h"
#include "tree/LastFolders.h"
#include "ui/widgets/ProgressWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace C = NoteColumns;

namespace {

// Holds the replacement set by setDirectoryChooser in a function-local static; while it is empty
// the real folder dialog is used.
NoteTransferCommands::DirectoryChooser &chooser() {
    static NoteTransferCommands::DirectoryChooser c;
    return c;
}

// The chooser starts in the folder last used for the same work with this
// notebook; the folder chosen is the one to start in next time.
QString chooseDirectory(QWidget *parent, const QString &caption, LastFolders::Use use) {
    // A replacement chooser gets only the parent and caption, not the remembered start folder.
    const QString dir =
        chooser() ? chooser()(parent, caption)
                  : QFileDialog::getExistingDirectory(parent, caption, LastFolders::startIn(use));
    // This runs whether or not a folder was chosen, so an empty string reaches rememberFolder when
    // the user declines.
    LastFolders::rememberFolder(use, dir);
    return dir;
}

// Shown once the work takes a moment; it blocks the other windows, so
// nothing else writes in between.
ProgressWindow::Options transferProgress(const QString &finishing = {}) {
    ProgressWindow::Options options;
    options.objectName = QStringLiteral("TransferProgress");
    options.finishing = finishing;
    return options;
}

// Key of the tree's current row, or 0 when the cursor has no records or no current row; 0 then
// makes a row command act on the whole notebook or the top level.
qint64 currentKey() {
    NoteCursor &reg = DM->FDMemReg;
    if (reg.recordCount() <= 0 || !reg.currentRow())
        return 0;
    return reg.fieldInt(C::NodeId);
}

// A type field whose text is "1" marks an article; with no records or no current row this is
// false, so the import item stays visible.
bool currentIsArticle() {
    NoteCursor &reg = DM->FDMemReg;
    return reg.recordCount() > 0 && reg.currentRow() &&
           reg.fieldText(C::Type) == QStringLiteral("1");
}

// One label per skip reason for the details list; the return after the switch covers a value
// outside the listed ones.
QString reasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::NotRegular:
        return QStringLiteral("不是普通文件（设备、管道、套接字）");
    case SkipReason::Unreadable:
        return QStringLiteral("无法读取");
    case SkipReason::TooLarge:
        return QStringLiteral("超过 10 MB");
    case SkipReason::Binary:
        return QStringLiteral("二进制文件");
    case SkipReason::Undecoded:
        return QStringLiteral("无法识别编码");
    case SkipReason::PathTooLong:
        return QStringLiteral("路径过长");
    case SkipReason::Hidden:
        return QStringLiteral("隐藏");
    case SkipReason::Link:
        return QStringLiteral("未跟随的链接");
    }
    return {};
}

// Builds the closing message: the counts, then only the non-zero skip reasons in a fixed order.
// With binary 2 and hidden 1, the list reads "二进制文件 2 个，隐藏的 1 个", joined by a full-width comma.
QString importMessage(const ImportSummary &s) {
    QString text =
        QStringLiteral("导入完成：目录 %1 个，文章 %2 个。").arg(s.folders).arg(s.articles);
    if (s.skipped() > 0) {
        QStringList why;
        auto add = [&](int count, const QString &what) {
            if (count)
                why << what.arg(count);
        };
        add(s.binary, QStringLiteral("二进制文件 %1 个"));
        add(s.tooLarge, QStringLiteral("超过 10 MB 的文件 %1 个"));
        add(s.undecoded, QStringLiteral("无法识别编码的文件 %1 个"));
        add(s.unreadable, QStringLiteral("无法读取的 %1 个"));
        add(s.notRegular, QStringLiteral("设备、管道或套接字 %1 个"));
        add(s.pathTooLong, QStringLiteral("路径过长的 %1 个"));
        add(s.hidden, QStringLiteral("隐藏的 %1 个"));
        add(s.links, QStringLiteral("未跟随的链接 %1 个"));
        text += QStringLiteral("\n跳过 %1 项：%2。")
                    .arg(s.skipped())
                    .arg(why.join(QStringLiteral("，")));
    }
    if (s.undecodedNames)
        text += QStringLiteral("\n%1 个名称不是 UTF-8，标题中认不出的字符以 \uFFFD 代替。")
                    .arg(s.undecodedNames);
    if (s.keptEscapes)
        text +=
            QStringLiteral("\n%1 个字段中的转义不表示有效字符，已按原文保留。").arg(s.keptEscapes);
    if (!s.unshown.empty())
        text += QStringLiteral("\n内容已保存，但笔记本正被其他程序占用，暂时无法读出；"
                               "稍后会自动显示在目录树中。");
    return text;
}

// Every entry not taken, one a line, for the box's details.
QString importDetails(const ImportSummary &s) {
    // Caps the details at 1000 lines: with 1500 skipped entries the first 1000 are listed, then
    // one line saying 500 more.
    constexpr std::size_t shownLines = 1000;
    QStringList lines;
    for (std::size_t i = 0; i < s.skippedEntries.size() && i < shownLines; ++i)
        lines << QStringLiteral("%1：%2").arg(reasonText(s.skippedEntries[i].reason),
                                              QDir::toNativeSeparators(s.skippedEntries[i].path));
    if (s.skippedEntries.size() > shownLines)
        lines << QStringLiteral("……另有 %1 项").arg(s.skippedEntries.size() - shownLines);
    return lines.join(u'\n');
}

// What an import shows once its rows are in the table: the bookmarks it
// brought and the folder that took them, opened.
void showImported(NoteTreeView *tree, qint64 parentKey, bool bookmarked) {
    // The bookmark list keeps its own copy of its rows.
    if (bookmarked) {
        // Any std::exception from the refresh is caught here, so expanding the folder below still
        // happens.
        try {
            DM->refreshBookmarks();
        } catch (const std::exception &) {
            // The import is stored; the list shows it at its next refresh.
        }
    }
    // A parentKey of 0 means the top level, which has nothing to expand.
    if (parentKey && tree && tree->noteModel())
        tree->expand(tree->noteModel()->indexOfNodeId(parentKey));
}

// Stored rows that could not be read back: tried again every second until
// they come (or the notebook is closed).
void readBackLater(NoteTreeView *tree, NoteTable *table, std::vector<qint64> keys, qint64 parentKey,
                   bool bookmarked) {
    // Parented to the tree, so the timer goes with the tree; the connection's context is the tree
    // too, so no tick runs after the tree is gone.
    auto *timer = new QTimer(tree);
    timer->setInterval(1000);
    // QPointer turns null if the table is destroyed, which each tick checks before touching it.
    QPointer<NoteTable> guarded(table);
    QObject::connect(timer, &QTimer::timeout, tree, [=, keys = std::move(keys)] {
        if (!guarded || !guarded->isOpen()) {
            timer->deleteLater();
            return;
        }
        // Only StoreError is caught here; any other exception leaves the lambda.
        try {
            guarded->appendStored(keys);
        } catch (const StoreError &) {
            return; // still held: the next tick tries again
        }
        // Stopped before deleteLater, so no further tick fires while the deletion waits for the
        // event loop.
        timer->stop();
        timer->deleteLater();
        showImported(tree, parentKey, bookmarked);
    });
    timer->start();
}

} // namespace

namespace NoteTransferCommands {

void setDirectoryChooser(DirectoryChooser c) {
    chooser() = std::move(c);
}

// Checks for an open notebook, asks for a folder, runs the export under a progress window, then
// reports failure, cancellation, or the counts with the target folder.
void exportNotes(NoteTreeView *tree, qint64 rootKey) {
    QWidget *window = tree->window();
    // FDQuery1 supplies the table only while it is open; otherwise the user is told and no folder
    // is asked for.
    NoteTable *table = DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
    if (!table) {
        MsgBox::inform(window, QStringLiteral("笔记本没有打开，无法导出。"), QMessageBox::Warning);
        return;
    }
    const QString dir =
        chooseDirectory(window, QStringLiteral("选择导出到的文件夹"), LastFolders::Use::Export);
    if (dir.isEmpty())
        return;
    ExportSummary s;
    try {
        // The progress window lives only inside the try block, so it is destroyed, by normal exit
        // or by unwinding, before any message box opens.
        ProgressWindow progress(window, QStringLiteral("正在导出……"), transferProgress());
        // The qualified name calls the store's global exportNotes, not this command of the same
        // name.
        s = ::exportNotes(*table, rootKey, dir, progress.callback());
    } catch (const StoreError &e) {
        MsgBox::inform(window, QStringLiteral("导出失败，已写出的文件已删除：%1").arg(e.message()),
                       QMessageBox::Warning);
        return;
    }
    if (s.cancelled) {
        MsgBox::inform(window, QStringLiteral("导出已取消，已写出的文件已删除。"),
                       QMessageBox::Information);
        return;
    }
    MsgBox::inform(window,
                   QStringLiteral("导出完成：目录 %1 个，文章 %2 个。\n位置：%3")
                       .arg(s.folders)
                       .arg(s.articles)
                       .arg(QDir::toNativeSeparators(s.directory)),
                   QMessageBox::Information);
}

// Same steps as exportNotes, with a closing text for the progress window; the imported rows are
// shown before the message.
void importNotes(NoteTreeView *tree, qint64 parentKey) {
    QWidget *window = tree->window();
    NoteTable *table = DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
    if (!table) {
        MsgBox::inform(window, QStringLiteral("笔记本没有打开，无法导入。"), QMessageBox::Warning);
        return;
    }
    const QString dir =
        chooseDirectory(window, QStringLiteral("选择要导入的文件夹"), LastFolders::Use::Import);
    if (dir.isEmpty())
        return;
    ImportSummary s;
    try {
        ProgressWindow progress(window, QStringLiteral("正在导入……"),
                                transferProgress(QStringLiteral("正在保存……")));
        s = ::importNotes(*table, parentKey, dir, progress.callback());
    } catch (const StoreError &e) {
        MsgBox::inform(window, QStringLiteral("导入失败，笔记本没有改动：%1").arg(e.message()),
                       QMessageBox::Warning);
        return;
    }
    if (s.cancelled) {
        MsgBox::inform(window, QStringLiteral("导入已取消，笔记本没有改动。"),
                       QMessageBox::Information);
        return;
    }
    // Rows the store could not read back are left to readBackLater; otherwise the result shows at
    // once, with the target folder expanded before the modal message blocks.
    if (s.unshown.empty())
        showImported(tree, parentKey, s.bookmarked);
    else
        readBackLater(tree, table, s.unshown, parentKey, s.bookmarked);
    // A details section is added only when some entry was skipped.
    if (s.skippedEntries.empty())
        MsgBox::inform(window, importMessage(s), QMessageBox::Information);
    else
        MsgBox::informWithDetails(window, importMessage(s), importDetails(s),
                                  QMessageBox::Information);
}

void addRowItems(QMenu *menu, NoteTreeView *tree) {
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QStringLiteral("TransferSeparator"));
    QAction *exportItem = menu->addAction(QStringLiteral("导出…"));
    exportItem->setObjectName(QStringLiteral("ExportNotes"));
    QAction *importItem = menu->addAction(QStringLiteral("导入…"));
    importItem->setObjectName(QStringLiteral("ImportNotes"));
    // The key is read when the item is triggered, not when the menu is built, so it follows the
    // current row.
    QObject::connect(exportItem, &QAction::triggered, tree,
                     [tree] { exportNotes(tree, currentKey()); });
    QObject::connect(importItem, &QAction::triggered, tree,
                     [tree] { importNotes(tree, currentKey()); });
    // Re-evaluated every time the menu opens, since the current row may have changed between
    // openings.
    QObject::connect(menu, &QMenu::aboutToShow, importItem,
                     [importItem] { importItem->setVisible(!currentIsArticle()); });
}

void addNotebookItems(QMenu *menu, NoteTreeView *tree) {
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QStringLiteral("NotebookTransferSeparator"));
    QAction *exportItem = menu->addAction(QStringLiteral("导出…"));
    exportItem->setObjectName(QStringLiteral("ExportNotebook"));
    QAction *importItem = menu->addAction(QStringLiteral("导入…"));
    importItem->setObjectName(QStringLiteral("ImportNotebook"));
    QObject::connect(exportItem, &QAction::triggered, tree, [tree] { exportNotes(tree, 0); });
    QObject::connect(importItem, &QAction::triggered, tree, [tree] { importNotes(tree, 0); });
}

} // namespace NoteTransferCommands
