// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteQuery.h"
#include "store/NoteTable.h"
#include "store/safety/Trash.h"
#include "ui/CodeEditor.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/safety/HistoryWindow.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/safety/TrashWindow.h"
#include "ui/safety/TreeUndo.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace C = NoteColumns;

namespace {
// Keys of the rows built by treeNotebook, filled in when the fixture runs its setup.
struct Ids {
    qint64 top = 0, mid = 0, leaf = 0, deep = 0, piece = 0, other = 0, loose = 0;
};

// Three levels of folders with articles, and a bookmarked article elsewhere.
std::function<void(TestNotebook &)> treeNotebook(Ids &ids) {
    // The lambda keeps a reference to ids, so the Ids must still exist when the fixture calls it.
    return [&ids](TestNotebook &nb) {
        ids.top = nb.addFolder(QStringLiteral("Top"));
        ids.mid = nb.addFolder(QStringLiteral("Mid"), ids.top);
        ids.leaf = nb.addFolder(QStringLiteral("Leaf"), ids.mid);
        ids.deep = nb.addArticle(QStringLiteral("Deep"), ids.leaf, QStringLiteral("deep code"));
        ids.piece = nb.addArticle(QStringLiteral("Piece"), ids.mid, QStringLiteral("piece code"));
        ids.other = nb.addFolder(QStringLiteral("Other"));
        // Loose is the only row given values beyond title, parent and code; the first test checks
        // that these come back unchanged.
        ids.loose = nb.addArticle(QStringLiteral("Loose"), ids.other, QStringLiteral("v0"),
                                  QStringLiteral("demo"), QStringLiteral("notes"),
                                  QStringLiteral("2021-04-05"), 9, 1);
    };
}

// The folderTree format: siblings split by spaces, children in parentheses.
const QString WholeTree = QStringLiteral("Top(Mid(Leaf(Deep) Piece)) Other(Loose)");

void pressUndo(QWidget *on) {
    // The key goes to the given widget, so which undo runs depends on where it is sent.
    QTest::keyClick(on, Qt::Key_Z, Qt::ControlModifier);
}

TrashWindow *openTrash(WindowFixture &f) {
    // The trash window is opened through its action and then found by object name; processing
    // events lets it fill its list before the test reads it. Null means no window opened.
    f.w->safety()->showTrashAction()->trigger();
    auto *window = f.w->findChild<TrashWindow *>(QStringLiteral("TrashWindow"));
    if (window)
        QApplication::processEvents();
    return window;
}

int count(TestNotebook &nb, const QString &sql) {
    QSqlQuery q(nb.db());
    // Returns the first column of the first row, or -1 when the query fails or gives no row, so a
    // missing table cannot pass for an empty one.
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}
} // namespace

class TestSafety : public QObject {
    Q_OBJECT
private slots:
    void deleteThenCtrlZ();
    void ctrlZInAnEditorIsTheEditors();
    void subtreeDeleteRestartRestore();
    void undoOfCreate();
    void historyRestoresTheOriginal();
    void purgeAfterQuestion();
    void readOnlyWindowsOnlyShow();
};

// The article comes back byte for byte, key, bookmark, read count and date included.
void TestSafety::deleteThenCtrlZ() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    const QString before = f.nb.rowBytes(ids.loose);
    f.clickFolderTree(ids.loose);
    // Clicking the article changes its stored row, so the undo must bring back this read state and
    // not the one before the click.
    const QString read = f.nb.rowBytes(ids.loose); // the click counted a reading
    QVERIFY(read != before);
    f.w->Del->trigger();
    // Deleting one row asks a single question.
    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("确定真的要删除吗？")});
    QCOMPARE(f.nb.rowBytes(ids.loose), QString());
    QCOMPARE(f.folderTree(), QStringLiteral("Top(Mid(Leaf(Deep) Piece)) Other"));
    // The deleted row also leaves the bookmark tree.
    QCOMPARE(f.bookmarkTree(), QString());
    QAction *undo = f.w->safety()->undo()->action();
    QCOMPARE(undo->objectName(), QStringLiteral("EditUndo"));
    // The undo action's text names the deleted title.
    QCOMPARE(undo->text(), QStringLiteral("撤销删除“Loose”"));

    pressUndo(f.w->cxDBTreeList1);
    QCOMPARE(f.nb.rowBytes(ids.loose), read);
    QCOMPARE(f.folderTree(), WholeTree);
    QCOMPARE(f.bookmarkTree(), QStringLiteral("Loose"));
    // After the undo, the trash table holds no entry for the restored row.
    QCOMPARE(count(f.nb, QStringLiteral("SELECT count(*) FROM quillbox_trash")), 0);
    // Only one step was stored, so nothing is left to undo.
    QVERIFY(!undo->isEnabled());
}

// Ctrl+Z in the code editor takes back typing, never a tree change.
void TestSafety::ctrlZInAnEditorIsTheEditors() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    f.clickFolderTree(ids.piece);
    f.w->Del->trigger();
    f.clickFolderTree(ids.loose);
    f.typeInCode(QStringLiteral("x"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("v0x"));
    // With the code editor as target, Ctrl+Z takes back the typed "x", and Piece stays deleted.
    pressUndo(f.w->SynMemo1);
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("v0"));
    QCOMPARE(f.nb.rowBytes(ids.piece), QString());
    // In the tree it takes back the delete, and leaves the editor alone.
    f.typeInCode(QStringLiteral("y"));
    // Sent to the tree, the same key brings Piece back and leaves the typed "y" in the editor.
    pressUndo(f.w->cxDBTreeList1);
    QVERIFY(!f.nb.rowBytes(ids.piece).isEmpty());
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("v0y"));
    // The typing is still pending after the tree's undo.
    QVERIFY(f.pending(f.w->ToolButton4));
}

// Three levels go at one question, and come back from the trash window
// after a restart, every row under its folder.
void TestSafety::subtreeDeleteRestartRestore() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    QMap<qint64, QString> before;
    for (qint64 k : {ids.top, ids.mid, ids.leaf, ids.deep, ids.piece})
        before.insert(k, f.nb.rowBytes(k));
    // Finds Top's row through its key and shows it in the tree, so the delete-tree action acts on
    // Top.
    f.w->cxDBTreeList1->revealRow(f.dm->FDQuery1.table()->findByKey(ids.top));
    f.w->safety()->deleteTreeAction()->trigger();
    // A single question for the whole subtree; the counts leave out Top itself.
    QCOMPARE(f.boxes.texts(),
             QStringList{QStringLiteral("确定要删除目录“Top”及其中的 2 个目录和 2 篇文章吗？\n"
                                        "删除的内容可以从回收站还原。")});
    QCOMPARE(f.folderTree(), QStringLiteral("Other(Loose)"));
    // Only Other and Loose are left as rows; the deleted subtree is kept in the trash tables.
    QCOMPARE(f.nb.rowCount(), 2);

    // A restart: the session's Ctrl+Z is gone, the trash is not.
    f.w.reset();
    f.dm.reset();
    f.dm = std::make_unique<TDM>(nullptr, f.nb.path());
    f.w = std::make_unique<TFrmain>();
    Frmain = f.w.get();
    f.w->show();
    // Undo steps last only for the session, so after the restart nothing can be undone, yet the
    // trash still holds Top.
    QVERIFY(!f.w->safety()->undo()->action()->isEnabled());
    TrashWindow *trash = openTrash(f);
    QVERIFY(trash);
    QCOMPARE(trash->TrashList->topLevelItemCount(), 1);
    QTreeWidgetItem *item = trash->TrashList->topLevelItem(0);
    QCOMPARE(item->text(0), QStringLiteral("Top"));
    QCOMPARE(item->text(1), QStringLiteral("（顶层）"));
    // Here the count includes Top, while the question asked before the delete left it out.
    QCOMPARE(item->text(3), QStringLiteral("3 个目录，2 篇文章"));
    // Restore stays disabled until a trash item is selected.
    QVERIFY(!trash->RestoreButton->isEnabled());
    item->setSelected(true);
    QTest::mouseClick(trash->RestoreButton, Qt::LeftButton);
    QCOMPARE(trash->TrashList->topLevelItemCount(), 0);
    QCOMPARE(f.folderTree(), WholeTree);
    // Each restored row matches its stored bytes from before the delete.
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(f.nb.rowBytes(it.key()), it.value());
}

// A new folder and a new article, taken back in order; nothing is lost,
// not even the unsaved text of the new article.
void TestSafety::undoOfCreate() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    NoteQuery &q = f.dm->FDQuery1;
    qint64 article = 0;
    // New 1 is written with type 0 and New 2 with type 1.
    for (const QString &title : {QStringLiteral("New 1"), QStringLiteral("New 2")}) {
        q.append();
        q.writeRow([&] {
            q.setField(C::Title, title);
            q.setField(C::ParentId, 0);
            q.setField(C::Type, title == QStringLiteral("New 2") ? 1 : 0);
        });
        // After the loop, article holds New 2's key.
        article = q.table()->key(q.currentRow());
        // Registers the new row as an undo step; this call is what gives the undo action its "New
        // 2" text.
        f.w->safety()->created(q.currentRow());
    }
    QCOMPARE(f.folderTree(), WholeTree + QStringLiteral(" New 1 New 2"));
    QCOMPARE(f.w->safety()->undo()->action()->text(), QStringLiteral("撤销新建“New 2”"));
    f.clickFolderTree(article);
    f.typeInCode(QStringLiteral("typed"));
    pressUndo(f.w->cxDBTreeList1);
    // Unsaved typing in the new article blocks its undo: a message is shown and the text stays.
    QCOMPARE(f.boxes.texts().last(), QStringLiteral("“New 2”有尚未保存的修改。"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("typed"));
    // Once the text is saved, the same undo goes through.
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    pressUndo(f.w->cxDBTreeList1);
    QCOMPARE(f.folderTree(), WholeTree + QStringLiteral(" New 1"));
    pressUndo(f.w->cxDBTreeList1);
    QCOMPARE(f.folderTree(), WholeTree);
    // Both undone creations went to the trash, one entry each, rather than being erased.
    QCOMPARE(count(f.nb, QStringLiteral("SELECT count(*) FROM quillbox_trash")), 2);
}

// Three saves: the original and both later texts are listed; restoring the
// original is a save that keeps today's text in turn.
void TestSafety::historyRestoresTheOriginal() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    f.clickFolderTree(ids.loose);
    // Each pass types one more character and saves, so the code reads v01, v012 and then v0123.
    for (const QString &more : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        f.typeInCode(more);
        QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    }
    QCOMPARE(f.nb.value(ids.loose, C::Info).toString(), QStringLiteral("v0123"));
    f.w->PopupMenu1->popup(QPoint(0, 0));
    // The context menu on an article offers history but not the folder delete-tree action.
    QVERIFY(f.w->safety()->showHistoryAction()->isVisible());
    QVERIFY(!f.w->safety()->deleteTreeAction()->isVisible());
    f.w->PopupMenu1->close();
    f.w->safety()->showHistoryAction()->trigger();
    auto *history = f.w->findChild<HistoryWindow *>(QStringLiteral("HistoryWindow"));
    QVERIFY(history);
    QTreeWidget *list = history->VersionList;
    // Three earlier texts are listed, newest first: v012, v01 and v0.
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("代码"));
    QCOMPARE(history->VersionText->toPlainText(), QStringLiteral("v012"));
    // The last item is the original v0.
    list->setCurrentItem(list->topLevelItem(2));
    QCOMPARE(history->VersionText->toPlainText(), QStringLiteral("v0"));
    QCOMPARE(history->CurrentText->toPlainText(), QStringLiteral("v0123"));
    // The one extra selection marks where the current text differs from the chosen version.
    QCOMPARE(history->CurrentText->extraSelections().size(), 1);
    // Restoring is itself a save, so v0123 becomes a fourth, newest version.
    QTest::mouseClick(history->RestoreButton, Qt::LeftButton);
    QCOMPARE(f.nb.value(ids.loose, C::Info).toString(), QStringLiteral("v0"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("v0"));
    QCOMPARE(list->topLevelItemCount(), 4);
    QCOMPARE(history->VersionText->toPlainText(), QStringLiteral("v0123"));
    history->close();
}

// Purging asks first, then removes the rows and their history for good.
void TestSafety::purgeAfterQuestion() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    f.clickFolderTree(ids.loose);
    // The save gives the article a history entry, which the purge must remove too.
    f.typeInCode(QStringLiteral("!"));
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    f.w->Del->trigger();
    TrashWindow *trash = openTrash(f);
    QVERIFY(trash);
    QCOMPARE(trash->TrashList->topLevelItemCount(), 1);
    trash->TrashList->topLevelItem(0)->setSelected(true);
    // Clears the questions asked so far so that only the purge questions are counted; the first
    // purge is answered No and keeps the entry.
    f.boxes.asked.clear();
    f.boxes.answer(QMessageBox::No);
    QTest::mouseClick(trash->PurgeButton, Qt::LeftButton);
    QCOMPARE(trash->TrashList->topLevelItemCount(), 1);
    QTest::mouseClick(trash->PurgeButton, Qt::LeftButton);
    // Both purge clicks asked a question, and only the second one removed the entry.
    QCOMPARE(f.boxes.asked.size(), 2);
    QCOMPARE(trash->TrashList->topLevelItemCount(), 0);
    QCOMPARE(count(f.nb, QStringLiteral("SELECT count(*) FROM quillbox_trash_rows")), 0);
    QCOMPARE(count(f.nb, QStringLiteral("SELECT count(*) FROM quillbox_history")), 0);
    // Ctrl+Z has nothing left to bring back.
    QVERIFY(!f.w->safety()->undo()->action()->isEnabled());
    pressUndo(f.w->cxDBTreeList1);
    QCOMPARE(f.nb.rowBytes(ids.loose), QString());
}

// A notebook this process may not write: both windows show what there is
// and offer nothing that writes.
void TestSafety::readOnlyWindowsOnlyShow() {
    Ids ids;
    bool unwritable = false;
    WindowFixture f([&](TestNotebook &nb) {
        treeNotebook(ids)(nb);
        {
            // A separate connection writes the notebook before the fixture opens it: Loose's code
            // becomes v1, leaving v0 as its only history version, and Piece goes to the trash.
            NoteConnection connection;
            connection.setDatabase(nb.path());
            connection.Connect();
            NoteQuery q;
            q.setConnection(connection.db());
            q.setSQL(QStringLiteral("select * from delphi"));
            q.open();
            NoteTable &table = *q.table();
            table.update(table.findByKey(ids.loose),
                         {{table.columnIndex(C::Info), QStringLiteral("v1")}});
            Trash(table).moveToTrash(table.findByKey(ids.piece));
            q.close();
            // Drops the query's database handle before the connection is destroyed at the end of
            // the block.
            q.setConnection(QSqlDatabase());
        }
        // Making the file unwritable can fail; the test is then skipped.
        unwritable = nb.makeUnwritable();
    });
    if (!unwritable)
        QSKIP("the system lets this process write any file");
    // The data module finds that it cannot write and opens the notebook read-only.
    QVERIFY(f.dm->readOnly());
    TrashWindow *trash = openTrash(f);
    QVERIFY(trash);
    QCOMPARE(trash->TrashList->topLevelItemCount(), 1);
    trash->TrashList->topLevelItem(0)->setSelected(true);
    // The read-only label is shown, and every button that would write stays disabled.
    QVERIFY(!trash->ReadOnlyLabel->isHidden());
    for (QPushButton *b : {trash->RestoreButton, trash->PurgeButton, trash->EmptyButton})
        QVERIFY(!b->isEnabled());
    trash->close();

    f.moveFolderTreeTo(ids.loose);
    f.w->safety()->showHistoryAction()->trigger();
    auto *history = f.w->findChild<HistoryWindow *>(QStringLiteral("HistoryWindow"));
    QVERIFY(history);
    // The single version is the v0 left by the update above, and it cannot be restored.
    QCOMPARE(history->VersionList->topLevelItemCount(), 1);
    QCOMPARE(history->VersionText->toPlainText(), QStringLiteral("v0"));
    QVERIFY(!history->RestoreButton->isEnabled());
    history->close();
}

QTEST_MAIN(TestSafety)
#include "tst_safety.moc"
