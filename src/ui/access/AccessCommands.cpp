// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessCommands.h"

#include "store/NoteColumns.h"
#include "store/access/AccessConversion.h"
#include "store/access/AccessReader.h"
#include "ui/MsgBox.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UDM.h"
#include "ui/UiLog.h"
#include "ui/tree/LastFolders.h"
#include "ui/widgets/ProgressWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace C = NoteColumns;

namespace {

// Holds the chooser set by setFileChooser; while it is empty, chooseFile opens the real file
// dialog.
AccessCommands::FileChooser &chooser() {
    static AccessCommands::FileChooser c;
    return c;
}

// Starts in the folder of the Access notebook last imported into this one.
QString chooseFile(QWidget *parent, const QString &caption) {
    const LastFolders::Use use = LastFolders::Use::AccessImport;
    const QString file = chooser()
                             ? chooser()(parent, caption)
                             : QFileDialog::getOpenFileName(
                                   parent, caption, LastFolders::startIn(use),
                                   QStringLiteral("Access 数据库 (*.mdb *.accdb);;所有文件 (*)"));
    // The folder is recorded whichever chooser answered, the test one included.
    LastFolders::rememberFileFolder(use, file);
    return file;
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// Shown once the work takes a moment; it blocks the other windows, so
// nothing else writes in between.
ProgressWindow::Options accessProgress() {
    ProgressWindow::Options options;
    options.objectName = QStringLiteral("AccessProgress");
    return options;
}

// 0 stands for no row, which importAccess takes as the top level, so an empty tree imports at the
// top.
qint64 currentKey() {
    NoteCursor &reg = DM->FDMemReg;
    if (reg.recordCount() <= 0 || !reg.currentRow())
        return 0;
    return reg.fieldInt(C::NodeId);
}

// Type "1" marks an article; on a folder, or with no current row, this is false.
bool currentIsArticle() {
    NoteCursor &reg = DM->FDMemReg;
    return reg.recordCount() > 0 && reg.currentRow() &&
           reg.fieldText(C::Type) == QStringLiteral("1");
}

} // namespace

namespace AccessCommands {

void setFileChooser(FileChooser c) {
    chooser() = std::move(c);
}

QString offerConversion(const QString &path) {
    // A file that is not Access gets no question; the empty result tells the caller there is no
    // notice.
    if (AccessReader::sniff(path) == AccessFormat::None)
        return {};
    // The name the original will be kept under is shown before converting; the notice at the end
    // names the file the summary reports.
    const QString kept = QFileInfo(accessKeepName(path)).fileName();
    const bool yes =
        MsgBox::askYesNo(nullptr,
                         QStringLiteral("%1 是 Access 格式的笔记本，是否转换为本程序的格式？\n"
                                        "原文件将保留为 %2。")
                             .arg(QFileInfo(path).fileName(), kept),
                         QMessageBox::Question);
    if (!yes)
        return {};
    ConversionSummary s;
    try {
        // The progress window lives only inside the try, so it is gone before any message box
        // below appears.
        ProgressWindow progress(nullptr, QStringLiteral("正在转换 Access 笔记本……"),
                                accessProgress());
        s = convertAccessNotebook(path, progress.callback());
    } catch (const FolderNotWritableError &e) {
        MsgBox::inform(
            nullptr,
            QStringLiteral("%1\n原文件没有改动。可以把它移到别处，在 mdb 文件夹可以写入时"
                           "用目录树菜单中的“导入 Access 笔记本…”把它导入为一个目录。")
                .arg(e.message()),
            QMessageBox::Warning);
        return {};
    } catch (const StoreError &e) {
        // Only store errors are written to the trace; the other failures are only shown to the
        // user.
        qCWarning(lcUi).noquote() << "conversion of" << path << "failed:" << e.message();
        MsgBox::inform(nullptr, QStringLiteral("转换失败，原文件没有改动：%1").arg(e.message()),
                       QMessageBox::Warning);
        return {};
    } catch (const std::exception &e) {
        // Start-up goes on whatever happened here (out of memory included).
        MsgBox::inform(
            nullptr,
            QStringLiteral("转换失败，原文件没有改动：%1").arg(QString::fromLocal8Bit(e.what())),
            QMessageBox::Warning);
        return {};
    }
    if (s.cancelled) {
        MsgBox::inform(nullptr, QStringLiteral("转换已取消，原文件没有改动。"),
                       QMessageBox::Information);
        return {};
    }
    // For example, 120 converted rows give "已转换 120 行" followed by the kept file's name.
    return QStringLiteral("已转换 %1 行，原文件保留为 %2")
        .arg(s.rows)
        .arg(QFileInfo(s.keptAccessFile).fileName());
}

void importAccess(NoteTreeView *tree, qint64 parentKey) {
    QWidget *window = tree->window();
    // Without an open query there is no table to write into, so the user is told and nothing is
    // asked.
    NoteTable *table = DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
    if (!table) {
        MsgBox::inform(window, QStringLiteral("笔记本没有打开，无法导入。"), QMessageBox::Warning);
        return;
    }
    const QString file = chooseFile(window, QStringLiteral("选择要导入的 Access 笔记本"));
    // An empty name means the user declined the dialog.
    if (file.isEmpty())
        return;
    ImportSummary s;
    try {
        ProgressWindow progress(window, QStringLiteral("正在导入 %1……").arg(native(file)),
                                accessProgress());
        // Only StoreError is caught here; any other exception leaves this function.
        s = importAccessNotes(*table, parentKey, file, progress.callback());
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
    // The bookmark list keeps its own copy of its rows.
    if (s.bookmarked) {
        try {
            // A failed refresh is not reported, because the imported rows are already stored.
            DM->refreshBookmarks();
        } catch (const std::exception &) {
            // The import is stored; the list shows it at its next refresh.
        }
    }
    // With parentKey 0 the import went to the top level and there is no folder to open.
    if (parentKey && tree->noteModel())
        tree->expand(tree->noteModel()->indexOfNodeId(parentKey));
    MsgBox::inform(
        window, QStringLiteral("导入完成：目录 %1 个，文章 %2 个。").arg(s.folders).arg(s.articles),
        QMessageBox::Information);
}

void addRowItem(QMenu *menu, NoteTreeView *tree) {
    QAction *item = menu->addAction(QStringLiteral("导入 Access 笔记本…"));
    item->setObjectName(QStringLiteral("ImportAccessNotes"));
    // The key is read when the item is triggered, so it follows the row that is current at that
    // moment.
    QObject::connect(item, &QAction::triggered, tree, [tree] { importAccess(tree, currentKey()); });
    // Visibility is worked out again each time the menu opens, so the item is hidden while an
    // article is the current row.
    QObject::connect(menu, &QMenu::aboutToShow, item,
                     [item] { item->setVisible(!currentIsArticle()); });
}

void addNotebookItem(QMenu *menu, NoteTreeView *tree) {
    QAction *item = menu->addAction(QStringLiteral("导入 Access 笔记本…"));
    item->setObjectName(QStringLiteral("ImportAccessNotebook"));
    // 0 imports at the top level, whatever row is current.
    QObject::connect(item, &QAction::triggered, tree, [tree] { importAccess(tree, 0); });
}

} // namespace AccessCommands
