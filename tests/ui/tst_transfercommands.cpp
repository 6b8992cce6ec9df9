// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/transfer/NoteFileFormat.h"
#include "ui/NoteTransferCommands.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Node ids filled in by the notebook builder while the fixture runs, so a test can address those
// rows afterwards.
struct Ids {
    qint64 top = 0, mid = 0, piece = 0;
};

// The builder captures `ids` by reference, so `ids` must outlive the fixture's call of the lambda.
// It builds folder Top, folder Mid inside Top, and the article Piece (code "code;") inside Mid.
std::function<void(TestNotebook &)> smallNotebook(Ids &ids) {
    return [&ids](TestNotebook &nb) {
        ids.top = nb.addFolder(QStringLiteral("Top"));
        ids.mid = nb.addFolder(QStringLiteral("Mid"), ids.top);
        ids.piece = nb.addArticle(QStringLiteral("Piece"), ids.mid, QStringLiteral("code;"));
    };
}

void writeFile(const QString &path, const QByteArray &bytes) {
    // Parent directories are created first, so a path such as "<dir>/Sub/marked.md" can be written
    // in one call.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // If the file cannot be opened, QVERIFY records the failure and returns from this helper.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A directory to import: a sub-directory, a bookmarked note in the export
// format, and a binary file that is passed over.
void fillImportDir(const QString &dir) {
    NoteFile note;
    note.title = QStringLiteral("Marked");
    note.code = QStringLiteral("x;");
    // The bookmark flag is set so that the import also has to put this note into the bookmark
    // tree.
    note.bookmark = true;
    writeFile(dir + QStringLiteral("/Sub/marked.md"), NoteFileFormat::write(note));
    writeFile(dir + QStringLiteral("/plain.pas"), "begin end.");
    // The three bytes include a NUL, and the import counts this file under skipped binary files.
    writeFile(dir + QStringLiteral("/blob.bin"), QByteArray("\0\1\2", 3));
}

// Finds an action by objectName, or returns nullptr when there is none; callers dereference the
// result directly.
QAction *menuItem(QMenu *menu, const QString &name) {
    for (QAction *a : menu->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Replaces the directory dialog for as long as it lives: each request records its caption and
// answers with `dir`. An empty `dir` stands for declining the chooser.
struct ChooseDirectory {
    explicit ChooseDirectory(const QString &dir) {
        // The hook captures `this`, so the object must stay where it is while the hook is
        // installed.
        NoteTransferCommands::setDirectoryChooser([this, dir](QWidget *, const QString &caption) {
            captions << caption;
            return dir;
        });
    }
    // Clears the hook so that the next test starts with no chooser installed.
    ~ChooseDirectory() { NoteTransferCommands::setDirectoryChooser({}); }
    QStringList captions;
};

} // namespace

class TestTransferCommands : public QObject {
    Q_OBJECT
private slots:
    void menuItemsFollowTheTreeCommands();
    void importShowsInBothTreesAndKeepsFoldersOpen();
    void cancelledImportLeavesEverything();
    void importListsWhatItLeftOut();
    void exportWritesTheFolderAndSaysWhere();
    void notebookItemsTakeTheWholeNotebook();
};

void TestTransferCommands::menuItemsFollowTheTreeCommands() {
    Ids ids;
    WindowFixture f(smallNotebook(ids));
    QMenu *menu = f.w->PopupMenu1;
    QStringList names;
    for (QAction *a : menu->actions())
        names << a->objectName();
    // The ten tree commands come first in their existing order, then the separator and the three
    // transfer items.
    QCOMPARE(names.mid(0, 14),
             (QStringList{"N1", "N2", "N3", "N6", "N7", "N8", "N4", "N5", "N10", "N9",
                          "TransferSeparator", "ExportNotes", "ImportNotes", "ImportAccessNotes"}));
    QAction *exportItem = menuItem(menu, QStringLiteral("ExportNotes"));
    QAction *importItem = menuItem(menu, QStringLiteral("ImportNotes"));
    QCOMPARE(exportItem->text(), QStringLiteral("导出…"));
    QCOMPARE(importItem->text(), QStringLiteral("导入…"));

    // Only a folder takes an import; anything can be exported.
    f.moveFolderTreeTo(ids.piece);
    // Emitting aboutToShow runs the menu's visibility update without opening the menu.
    emit menu->aboutToShow();
    QVERIFY(exportItem->isVisible());
    QVERIFY(!importItem->isVisible());
    f.moveFolderTreeTo(ids.mid);
    emit menu->aboutToShow();
    QVERIFY(importItem->isVisible());
}

void TestTransferCommands::importShowsInBothTreesAndKeepsFoldersOpen() {
    Ids ids;
    WindowFixture f(smallNotebook(ids));
    QTemporaryDir in;
    fillImportDir(in.path());
    NoteTreeView *tree = f.w->cxDBTreeList1;
    // Top is expanded before the import so the test can check that this state survives the tree
    // being rebuilt.
    tree->expand(f.w->folderModel()->indexOfNodeId(ids.top));
    f.moveFolderTreeTo(ids.mid);

    ChooseDirectory choose(in.path());
    menuItem(f.w->PopupMenu1, QStringLiteral("ImportNotes"))->trigger();

    QCOMPARE(choose.captions, QStringList{QStringLiteral("选择要导入的文件夹")});
    // The counts are 1 folder (Sub), 2 articles (marked.md and plain.pas) and 1 skipped binary
    // file (blob.bin).
    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("导入完成：目录 1 个，文章 2 个。\n"
                                                         "跳过 1 项：二进制文件 1 个。")});
    // Imported entries appear under Mid after Piece; the note takes its title "Marked" from the
    // file, and plain.pas becomes "plain".
    QCOMPARE(f.folderTree(), QStringLiteral("Top(Mid(Piece Sub(Marked) plain))"));
    QCOMPARE(f.bookmarkTree(), QStringLiteral("Marked"));
    // The folder the user had open stays open; the one that took the files opens.
    QVERIFY(tree->isExpanded(f.w->folderModel()->indexOfNodeId(ids.top)));
    QVERIFY(tree->isExpanded(f.w->folderModel()->indexOfNodeId(ids.mid)));
    // The article dialog's folder list knows the new folder.
    QVERIFY(f.dm->FDMemFenLei.locate(NoteColumns::Title, QStringLiteral("Sub")));
    // 3 original rows plus Sub, Marked and plain give 6 rows.
    QCOMPARE(f.nb.rowCount(), 6);
}

void TestTransferCommands::cancelledImportLeavesEverything() {
    Ids ids;
    WindowFixture f(smallNotebook(ids));
    QTemporaryDir in;
    // Fifty files give the import work still left to do when the cancel arrives.
    for (int i = 0; i < 50; ++i)
        writeFile(in.path() + QStringLiteral("/f%1.pas").arg(i), "x");
    f.moveFolderTreeTo(ids.mid);
    const QString before = f.folderTree();

    // Cancel is pressed while the import runs.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QProgressDialog *>(w))
                d->cancel();
    });
    ChooseDirectory choose(in.path());
    menuItem(f.w->PopupMenu1, QStringLiteral("ImportNotes"))->trigger();

    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("导入已取消，笔记本没有改动。")});
    QCOMPARE(f.folderTree(), before);
    // The row count is still 3: none of the files that were read before the cancel stay in the
    // notebook.
    QCOMPARE(f.nb.rowCount(), 3);
}

void TestTransferCommands::importListsWhatItLeftOut() {
    Ids ids;
    WindowFixture f(smallNotebook(ids));
    QTemporaryDir in;
    writeFile(in.path() + QStringLiteral("/plain.pas"), "begin end.");
    writeFile(in.path() + QStringLiteral("/blob.bin"), QByteArray("\0\1\2", 3));
    writeFile(in.path() + QStringLiteral("/.hidden.pas"), "h");
    // A FIFO and a symlink to /dev/zero both count as "not a regular file", which gives 2 in that
    // group. The symlink is judged by what it points to.
    QVERIFY(::mkfifo(QFile::encodeName(in.path() + QStringLiteral("/pipe.pas")).constData(),
                     0644) == 0);
    QVERIFY(::symlink("/dev/zero",
                      QFile::encodeName(in.path() + QStringLiteral("/zero.pas")).constData()) == 0);
    f.moveFolderTreeTo(ids.mid);
    ChooseDirectory choose(in.path());
    menuItem(f.w->PopupMenu1, QStringLiteral("ImportNotes"))->trigger();

    QCOMPARE(f.boxes.texts(),
             QStringList{QStringLiteral("导入完成：目录 0 个，文章 1 个。\n"
                                        "跳过 4 项：二进制文件 1 个，设备、管道或套接字 2 个，"
                                        "隐藏的 1 个。")});
    QStringList details = f.boxes.asked.front().details.split(u'\n');
    // The details are sorted because the order of the directory listing is not fixed.
    details.sort();
    const QString dir = QDir::toNativeSeparators(in.path());
    QCOMPARE(
        details,
        (QStringList{QStringLiteral("不是普通文件（设备、管道、套接字）：%1/pipe.pas").arg(dir),
                     QStringLiteral("不是普通文件（设备、管道、套接字）：%1/zero.pas").arg(dir),
                     QStringLiteral("二进制文件：%1/blob.bin").arg(dir),
                     QStringLiteral("隐藏：%1/.hidden.pas").arg(dir)}));
    // Only plain.pas is imported; no folder was created.
    QCOMPARE(f.folderTree(), QStringLiteral("Top(Mid(Piece plain))"));
}

void TestTransferCommands::exportWritesTheFolderAndSaysWhere() {
    Ids ids;
    WindowFixture f(smallNotebook(ids));
    QTemporaryDir out;
    f.moveFolderTreeTo(ids.mid);
    {
        // Declining the chooser does nothing.
        ChooseDirectory choose(QString{});
        menuItem(f.w->PopupMenu1, QStringLiteral("ExportNotes"))->trigger();
        // With an empty answer no message box appears and nothing is written.
        QVERIFY(f.boxes.asked.isEmpty());
    }
    ChooseDirectory choose(out.path());
    menuItem(f.w->PopupMenu1, QStringLiteral("ExportNotes"))->trigger();
    // The export writes the current folder as a directory named after it, holding each article as
    // "<title>.md".
    const QString dir = out.path() + QStringLiteral("/Mid");
    QVERIFY(QFile::exists(dir + QStringLiteral("/Piece.md")));
    QCOMPARE(f.boxes.texts(),
             QStringList{QStringLiteral("导出完成：目录 1 个，文章 1 个。\n位置：%1")
                             .arg(QDir::toNativeSeparators(dir))});
}

void TestTransferCommands::notebookItemsTakeTheWholeNotebook() {
    Ids ids;
    WindowFixture f(smallNotebook(ids));
    QMenu menu;
    // The notebook items are added to a separate menu and act on the whole notebook, not on the
    // current row.
    NoteTransferCommands::addNotebookItems(&menu, f.w->cxDBTreeList1);
    QAction *exportItem = menuItem(&menu, QStringLiteral("ExportNotebook"));
    QAction *importItem = menuItem(&menu, QStringLiteral("ImportNotebook"));
    QVERIFY(exportItem && importItem);
    f.moveFolderTreeTo(ids.piece); // whatever row is current

    QTemporaryDir out;
    {
        ChooseDirectory choose(out.path());
        exportItem->trigger();
    }
    // The whole tree is exported, so Piece lands at Top/Mid/Piece.md.
    QVERIFY(QFile::exists(out.path() + QStringLiteral("/Top/Mid/Piece.md")));
    QTemporaryDir in;
    fillImportDir(in.path());
    {
        ChooseDirectory choose(in.path());
        importItem->trigger();
    }
    // The notebook import puts Sub and plain at the top level, beside Top.
    QCOMPARE(f.folderTree(), QStringLiteral("Top(Mid(Piece)) Sub(Marked) plain"));
    // One message box each for the export and the import.
    QCOMPARE(f.boxes.texts().size(), 2);
}

QTEST_MAIN(TestTransferCommands)
#include "tst_transfercommands.moc"
