// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "ui/CodeEditor.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UAdd.h"
#include "ui/UAddF.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Node ids filled in by treeNotebook for the rows each test picks.
struct Ids {
    qint64 top = 0, mid = 0, leaf = 0, deep = 0, piece = 0, same1 = 0, same2 = 0, snippet = 0,
           other = 0, twin1 = 0, twin2 = 0;
};

// Three levels of folders, two folders titled alike (the second holds an
// article), two articles titled alike (one at the top level).
std::function<void(TestNotebook &)> treeNotebook(Ids &ids) {
    return [&ids](TestNotebook &nb) {
        ids.top = nb.addFolder(QStringLiteral("Top"));
        ids.mid = nb.addFolder(QStringLiteral("Mid"), ids.top);
        ids.leaf = nb.addFolder(QStringLiteral("Leaf"), ids.mid);
        ids.deep = nb.addArticle(QStringLiteral("Deep"), ids.leaf);
        ids.piece = nb.addArticle(QStringLiteral("Piece"), ids.mid);
        ids.same1 = nb.addFolder(QStringLiteral("Same"));
        ids.same2 = nb.addFolder(QStringLiteral("Same"));
        ids.snippet = nb.addArticle(QStringLiteral("Snippet"), ids.same2, QStringLiteral("code;"),
                                    QStringLiteral("demo;"), QStringLiteral("notes"));
        ids.other = nb.addFolder(QStringLiteral("Other"));
        // twin1 and twin2 share their title, code and notes; twin2 has parent 0, which places it
        // at the top level.
        ids.twin1 = nb.addArticle(QStringLiteral("Twin"), ids.other, QStringLiteral("top code"), {},
                                  QStringLiteral("top notes"));
        ids.twin2 = nb.addArticle(QStringLiteral("Twin"), 0, QStringLiteral("top code"), {},
                                  QStringLiteral("top notes"));
    };
}

// The folderTree() notation puts a node's children in parentheses and separates siblings with
// spaces, in tree order.
const QString WholeTree =
    QStringLiteral("Top(Mid(Leaf(Deep) Piece)) Same Same(Snippet) Other(Twin) Twin");

// What the modal folder dialog showed when it came up.
struct FolderDialogSeen {
    bool seen = false;
    QString caption, title, nid;
    int tag = -1;
    bool topLevelEnabled = true;
    bool topLevelChecked = false;
};

// Runs `command`, which shows the folder dialog modally, and answers it:
// OK with `title`, or Cancel when `title` is null.
FolderDialogSeen answerFolderDialog(QAction *command, const QString &title) {
    // `seen.seen` stays false unless a modal TAdd dialog is active when the timer fires.
    FolderDialogSeen seen;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer fires inside the dialog's own modal loop, which trigger() enters; from there it
    // can read the fields and press a button.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<TAdd *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // The braced assignment fills the first six fields in declaration order; topLevelChecked
        // is set separately.
        seen = {true,     dlg->windowTitle(), dlg->cxTextEdit1->text(),
                dlg->nid, dlg->Tag,           dlg->CheckBox1->isEnabled()};
        seen.topLevelChecked = dlg->CheckBox1->isChecked();
        if (title.isNull()) {
            QTest::mouseClick(dlg->cxButton2, Qt::LeftButton);
        } else {
            dlg->cxTextEdit1->setText(title);
            QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
        }
        // If the dialog refused OK (for example over the title) it would stay open, so it is
        // rejected to end the modal loop.
        if (dlg->isVisible())
            dlg->reject(); // a refused OK must not leave the test waiting
    });
    timer.start(0);
    command->trigger();
    // Runs pending events, so the timer still fires and finds nothing when the command opened no
    // modal dialog.
    QTest::qWait(0);
    return seen;
}

TAddF *openArticleDialog(WindowFixture &f) {
    // Returns nullptr unless exactly one article dialog is open, so a leftover or duplicate dialog
    // fails the calling test.
    const QList<TAddF *> open = TAddF::openFor(f.w.get());
    return open.size() == 1 ? open.first() : nullptr;
}

// Folders whose rows are shown, by title, in tree order.
QStringList expandedFolders(const NoteTreeView *tree, const QModelIndex &parent = {}) {
    // Walks every row depth-first, collapsed ones included, and lists a row only if it has
    // children and is expanded. After FullEx this gives Top, Mid, Leaf, Same, Other; the empty
    // first Same and the articles are left out.
    QStringList out;
    const NoteTreeModel *model = tree->noteModel();
    for (int r = 0, n = model->rowCount(parent); r < n; ++r) {
        const QModelIndex child = model->index(r, 0, parent);
        if (model->hasChildren(child) && tree->isExpanded(child))
            out << child.data().toString();
        out << expandedFolders(tree, child);
    }
    return out;
}
} // namespace

class TestTreeCommands : public QObject {
    Q_OBJECT
private slots:
    void newFolderUnderCurrentRow_data();
    void newFolderUnderCurrentRow();
    void newArticlePresetsFolderByKey_data();
    void newArticlePresetsFolderByKey();
    void renameFolder();
    void editArticle_data();
    void editArticle();
    void deleteAsksAndRefusesNonEmptyFolders_data();
    void deleteAsksAndRefusesNonEmptyFolders();
    void expandAndCollapseEverything();
    void expandEverythingOnAVeryDeepChain();
    void emptySpaceMenuCreatesAtTheTop_data();
    void emptySpaceMenuCreatesAtTheTop();
    void noNotebookOffersNothingThatCannotWork();
};

void TestTreeCommands::newFolderUnderCurrentRow_data() {
    QTest::addColumn<bool>("emptyNotebook");
    // A null title makes answerFolderDialog press Cancel.
    QTest::addColumn<QString>("title"); // null: Cancel
    QTest::newRow("under the current folder") << false << "Fresh";
    QTest::newRow("empty notebook: at the top") << true << "Fresh";
    QTest::newRow("cancel writes nothing") << false << QString();
}

void TestTreeCommands::newFolderUnderCurrentRow() {
    QFETCH(bool, emptyNotebook);
    QFETCH(QString, title);
    Ids ids;
    // An empty std::function leaves the notebook with no rows.
    WindowFixture f(emptyNotebook ? std::function<void(TestNotebook &)>() : treeNotebook(ids));
    if (!emptyNotebook)
        f.clickFolderTree(ids.mid);
    const int rowsBefore = f.nb.rowCount();
    // A new folder goes under the current row, or under 0 (the top level) when there is no row.
    const qint64 parent = emptyNotebook ? 0 : ids.mid;

    const FolderDialogSeen seen = answerFolderDialog(f.w->Addd, title);
    QVERIFY(seen.seen);
    QCOMPARE(seen.nid, QString::number(parent));
    // Tag 0 marks a new folder; renameFolder below sees 1.
    QCOMPARE(seen.tag, 0);
    QCOMPARE(seen.caption, QStringLiteral("新建目录"));
    QCOMPARE(seen.title, QString());
    QVERIFY(seen.topLevelEnabled);
    QVERIFY(f.boxes.asked.isEmpty());
    if (title.isNull()) {
        QCOMPARE(f.nb.rowCount(), rowsBefore);
        QCOMPARE(f.folderTree(), WholeTree);
        return;
    }
    QCOMPARE(f.nb.rowCount(), rowsBefore + 1);
    // After the insert, FDQuery1 stands on the new row, so its NodeId is the fresh folder's id.
    const qint64 fresh = f.dm->FDQuery1.fieldInt(NoteColumns::NodeId);
    QCOMPARE(f.nb.value(fresh, QStringLiteral("ParentId")).toLongLong(), parent);
    QCOMPARE(f.nb.value(fresh, QStringLiteral("type")).toInt(), 0);
    const NoteTreeModel *model = f.w->folderModel();
    // For the top level the parent is the invalid root index, which this comparison expects
    // nodeIdAt to map to 0.
    QCOMPARE(model->nodeIdAt(model->indexOfNodeId(fresh).parent()), parent);
    if (!emptyNotebook)
        QCOMPARE(
            f.folderTree(),
            QStringLiteral("Top(Mid(Leaf(Deep) Piece Fresh)) Same Same(Snippet) Other(Twin) Twin"));
}

void TestTreeCommands::newArticlePresetsFolderByKey_data() {
    QTest::addColumn<QString>("current"); // the folder tree's row; empty: an empty notebook
    QTest::newRow("second of two alike") << "same2";
    QTest::newRow("first of two alike") << "same1";
    QTest::newRow("empty notebook") << "";
}

void TestTreeCommands::newArticlePresetsFolderByKey() {
    QFETCH(QString, current);
    Ids ids;
    WindowFixture f(current.isEmpty() ? std::function<void(TestNotebook &)>() : treeNotebook(ids));
    // "same1" and "same2" pick one of two folders titled "Same"; "" picks 0.
    const qint64 folder = current == QStringLiteral("same1")   ? ids.same1
                          : current == QStringLiteral("same2") ? ids.same2
                                                               : 0;
    if (folder)
        f.clickFolderTree(folder);
    f.w->Addw->trigger();
    QPointer<TAddF> dlg = openArticleDialog(f);
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->windowTitle(), QStringLiteral("新建文章"));
    QCOMPARE(dlg->Tag, 0);
    // pickedFolder is compared by id, which tells same1 from same2 where the combo text "Same"
    // alone cannot.
    QCOMPARE(dlg->pickedFolder(), folder);
    QCOMPARE(dlg->cxLookupComboBox1->currentText(), folder ? QStringLiteral("Same") : QString());
    QVERIFY(dlg->CheckBox2->isEnabled());
    QTest::mouseClick(dlg->cxButton2, Qt::LeftButton);
    // The QPointer becomes null once the dialog is destroyed, which QTRY_VERIFY waits for.
    QTRY_VERIFY(dlg.isNull());
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestTreeCommands::renameFolder() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    f.clickFolderTree(ids.same1);
    const FolderDialogSeen seen = answerFolderDialog(f.w->Rname, QStringLiteral("Renamed"));
    QVERIFY(seen.seen);
    // Renaming reuses the folder dialog with the same caption, but with tag 1 and the top-level
    // box disabled.
    QCOMPARE(seen.caption, QStringLiteral("新建目录"));
    QCOMPARE(seen.title, QStringLiteral("Same"));
    QCOMPARE(seen.nid, QString::number(ids.same1));
    QCOMPARE(seen.tag, 1);
    QVERIFY(!seen.topLevelEnabled);
    QCOMPARE(f.nb.value(ids.same1, QStringLiteral("Title")).toString(), QStringLiteral("Renamed"));
    // Only same1 is renamed; same2, titled the same, is left alone, so the rename goes by id.
    QCOMPARE(f.nb.value(ids.same2, QStringLiteral("Title")).toString(), QStringLiteral("Same"));
    QCOMPARE(f.folderTree(),
             QStringLiteral("Top(Mid(Leaf(Deep) Piece)) Renamed Same(Snippet) Other(Twin) Twin"));
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestTreeCommands::editArticle_data() {
    QTest::addColumn<QString>("article");
    QTest::addColumn<QString>("keyword"); // typed into the search box first
    QTest::addColumn<bool>("folderShown");
    QTest::newRow("in the second of two folders alike") << "snippet"
                                                        << "" << true;
    QTest::newRow("at the top level") << "twin2"
                                      << "" << false;
    // The picker goes by the article's own folder, also while the search hides it.
    QTest::newRow("folder hidden by the search") << "snippet"
                                                 << "Snip" << true;
}

void TestTreeCommands::editArticle() {
    QFETCH(QString, article);
    QFETCH(QString, keyword);
    QFETCH(bool, folderShown);
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    const qint64 id = article == QStringLiteral("snippet") ? ids.snippet : ids.twin2;
    if (!keyword.isEmpty())
        f.type(f.w->scGPEdit1, keyword);
    f.clickFolderTree(id);
    // `before` is read after the click, so whatever the click writes into the row is already part
    // of it.
    const QVariantMap before = f.nb.row(id); // read counted by the click
    f.w->Rname->trigger();

    QPointer<TAddF> dlg = openArticleDialog(f);
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("修改文章"));
    QCOMPARE(dlg->Tag, 1);
    QCOMPARE(dlg->nid, QString::number(id));
    QCOMPARE(dlg->cxTextEdit1->text(), before.value("Title").toString());
    QCOMPARE(dlg->SynMemo1->wholeText(), before.value("info").toString());
    QCOMPARE(dlg->SynMemo2->wholeText(), before.value("Demoinfo").toString());
    QCOMPARE(dlg->RichEdit1->toPlainText(), before.value("Richinfo").toString());
    QVERIFY(!dlg->CheckBox2->isEnabled());
    // twin2 sits at the top level, so the picker holds 0; snippet gives same2 even while the
    // search hides that folder.
    QCOMPARE(dlg->pickedFolder(), folderShown ? ids.same2 : 0);

    dlg->cxTextEdit1->setText(QStringLiteral("Edited"));
    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
    QTRY_VERIFY(dlg.isNull());
    QVariantMap expected = before;
    expected.insert(QStringLiteral("Title"), QStringLiteral("Edited"));
    // The whole row is compared, so Title must be the only column the edit changed.
    QCOMPARE(f.nb.row(id), expected);
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestTreeCommands::deleteAsksAndRefusesNonEmptyFolders_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("refused");
    // An empty treeAfter means no row may be deleted.
    QTest::addColumn<QString>("treeAfter"); // empty: unchanged
    QTest::newRow("no keeps the row") << "same1"
                                      << "" << false << false << "";
    QTest::newRow("empty folder") << "same1"
                                  << "" << true << false
                                  << "Top(Mid(Leaf(Deep) Piece)) Same(Snippet) Other(Twin) Twin";
    QTest::newRow("article") << "twin2"
                             << "" << true << false
                             << "Top(Mid(Leaf(Deep) Piece)) Same Same(Snippet) Other(Twin)";
    QTest::newRow("folder with rows") << "mid"
                                      << "" << true << true << "";
    // The search hides the rows inside Mid, but the delete is still refused: the check goes by the
    // notebook, not by what is shown.
    QTest::newRow("folder whose rows the search hides") << "mid"
                                                        << "Mid" << true << true << "";
}

void TestTreeCommands::deleteAsksAndRefusesNonEmptyFolders() {
    QFETCH(QString, target);
    QFETCH(QString, keyword);
    QFETCH(bool, yes);
    QFETCH(bool, refused);
    QFETCH(QString, treeAfter);
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    const qint64 id = target == QStringLiteral("same1")   ? ids.same1
                      : target == QStringLiteral("twin2") ? ids.twin2
                                                          : ids.mid;
    if (!keyword.isEmpty()) {
        f.type(f.w->scGPEdit1, keyword);
        // With keyword "Mid" the filtered tree shows only Mid.
        QCOMPARE(f.folderTree(), keyword);
    }
    f.clickFolderTree(id);
    const int rowsBefore = f.nb.rowCount();
    // The prepared answer is given to the confirmation box that the delete asks.
    f.boxes.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    f.w->Del->trigger();

    // The confirmation always comes first; a refused delete adds a second, informational box.
    QCOMPARE(f.boxes.asked.size(), refused ? 2 : 1);
    const AskedBox ask = f.boxes.asked.first();
    QCOMPARE(ask.text, QStringLiteral("确定真的要删除吗？"));
    QCOMPARE(ask.caption, QStringLiteral("提示"));
    QCOMPARE(ask.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(ask.icon, QMessageBox::NoIcon);
    if (refused) {
        const AskedBox refusal = f.boxes.asked.last();
        QCOMPARE(refusal.text, QStringLiteral("当前目录下子有目录或文章，请先删除！"));
        QCOMPARE(refusal.caption, QStringLiteral("提示"));
        QCOMPARE(refusal.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(refusal.icon, QMessageBox::Information);
    }
    const bool deleted = !treeAfter.isEmpty();
    QCOMPARE(f.nb.rowCount(), rowsBefore - (deleted ? 1 : 0));
    QCOMPARE(f.nb.row(id).isEmpty(), deleted);
    if (!keyword.isEmpty())
        f.w->scGPEdit1->clear();
    QCOMPARE(f.folderTree(), deleted ? treeAfter : WholeTree);
}

void TestTreeCommands::expandAndCollapseEverything() {
    Ids ids;
    WindowFixture f(treeNotebook(ids));
    QCOMPARE(expandedFolders(f.w->cxDBTreeList1), QStringList());
    f.w->FullEx->trigger();
    QCOMPARE(expandedFolders(f.w->cxDBTreeList1),
             (QStringList{"Top", "Mid", "Leaf", "Same", "Other"}));
    const QModelIndex deep = f.w->folderModel()->indexOfNodeId(ids.deep);
    // A valid visual rect shows that Deep, three levels down, is laid out on screen.
    QVERIFY(f.w->cxDBTreeList1->visualRect(deep).isValid());

    f.w->FullClose->trigger();
    QCOMPARE(expandedFolders(f.w->cxDBTreeList1), QStringList());
    QVERIFY(!f.w->cxDBTreeList1->visualRect(deep).isValid());
    // Collapsing keeps the five top-level rows (Top, Same, Same, Other, Twin); row 4, Twin, still
    // has a rect.
    QCOMPARE(f.w->folderModel()->rowCount(), 5);
    QVERIFY(f.w->cxDBTreeList1->visualRect(f.w->folderModel()->index(4, 0)).isValid());
    QCOMPARE(f.folderTree(), WholeTree);
    QVERIFY(f.boxes.asked.isEmpty());
}

// A chain of folders 50 000 deep (only a damaged or generated file has one)
// must not bring the window down, neither when everything is opened nor when
// the tree is laid out again afterwards (a search, "*" on the top folder).
void TestTreeCommands::expandEverythingOnAVeryDeepChain() {
    constexpr int Depth = 50000;
    WindowFixture f([](TestNotebook &nb) {
        // The recursive CTE inserts folders 1..Depth, each with parent n - 1, so folder 1 has
        // parent 0 and sits at the top level. Titles run F1..F50000 and type is 0.
        nb.exec(QStringLiteral("WITH RECURSIVE chain(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                               "FROM chain WHERE n < %1) INSERT INTO delphi (NodeId, ParentId, "
                               "Title, type) SELECT n, n - 1, 'F' || n, 0 FROM chain")
                    .arg(Depth));
        // The article goes into the deepest folder.
        nb.addArticle(QStringLiteral("bottom"), Depth);
    });
    NoteTreeView *tree = f.w->cxDBTreeList1;
    NoteTreeModel *model = f.w->folderModel();
    f.w->FullEx->trigger();
    // repaint() makes the view lay out and paint now, so a failure here shows up inside this test.
    tree->repaint();
    // The levels that real notebooks have are all open.
    for (qint64 id : {1, 2, 100, 1000})
        QVERIFY(tree->isExpanded(model->indexOfNodeId(id)));

    // Typing a search and clearing it rebuilds the layout; folder 1000 must still be open
    // afterwards.
    f.type(f.w->scGPEdit1, QStringLiteral("F4"));
    f.w->scGPEdit1->clear();
    tree->repaint();
    QVERIFY(tree->isExpanded(model->indexOfNodeId(1000)));

    f.w->FullClose->trigger();
    tree->setCurrentIndex(model->indexOfNodeId(1));
    // In QTreeView "*" expands every item below the current one, here starting from folder 1 after
    // a full collapse.
    QTest::keyClick(tree, Qt::Key_Asterisk);
    tree->repaint();
    QVERIFY(tree->isExpanded(model->indexOfNodeId(1000)));
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestTreeCommands::emptySpaceMenuCreatesAtTheTop_data() {
    QTest::addColumn<QString>("notebook");
    QTest::newRow("empty notebook") << "empty";
    // Once the only row is an article, the row menu offers no creation.
    QTest::newRow("only an article") << "article";
    QTest::newRow("deep article current") << "tree";
}

// A notebook that could not be opened: the tree says so, and its menu
// offers only the snapshots that can bring one back.
void TestTreeCommands::noNotebookOffersNothingThatCannotWork() {
    // The notebook file is removed before the window opens it, so opening fails.
    WindowFixture f([](TestNotebook &nb) { QFile::remove(nb.path()); });
    NoteTreeView *tree = f.w->cxDBTreeList1;
    QCOMPARE(tree->hint(), QStringLiteral("笔记本没有打开"));
    QMenu *menu = f.w->spaceMenu();
    emit menu->aboutToShow();
    QStringList enabled;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->isEnabled())
            enabled << a->objectName();
    // ShowSnapshots is the only separator-free action left enabled.
    QCOMPARE(enabled, QStringList{QStringLiteral("ShowSnapshots")});
    f.closeNotices();
}

void TestTreeCommands::emptySpaceMenuCreatesAtTheTop() {
    QFETCH(QString, notebook);
    Ids ids;
    qint64 lone = 0;
    std::function<void(TestNotebook &)> fill;
    // For "empty" the builder stays an empty function, which leaves the notebook without rows.
    if (notebook == QStringLiteral("article"))
        fill = [&lone](TestNotebook &nb) { lone = nb.addArticle(QStringLiteral("Lone"), 0); };
    else if (notebook == QStringLiteral("tree"))
        fill = treeNotebook(ids);
    WindowFixture f(fill);
    NoteTreeView *tree = f.w->cxDBTreeList1;
    if (lone)
        f.clickFolderTree(lone);
    if (ids.deep)
        f.clickFolderTree(ids.deep);
    // The placeholder is shown only while the notebook has no rows.
    QCOMPARE(tree->showsPlaceholder(), notebook == QStringLiteral("empty"));

    const QPoint below(10, tree->viewport()->height() - 5);
    // A point 5 px above the viewport's bottom lies below every row in these small notebooks,
    // which indexAt confirms.
    QVERIFY(!tree->indexAt(below).isValid());
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, below,
                                tree->viewport()->mapToGlobal(below));
    // sendEvent delivers the context-menu event at once, so the test can check which menu opened
    // right away.
    QApplication::sendEvent(tree->viewport(), &menuEvent);
    QMenu *menu = f.w->spaceMenu();
    QVERIFY(menu->isVisible());
    // A click on empty space opens the space menu, not the row menu PopupMenu1.
    QVERIFY(!f.w->PopupMenu1->isVisible());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    // The creation commands come first; the notebook's export and import follow.
    QCOMPARE(texts.mid(0, 2),
             (QStringList{QStringLiteral("新建目录(&D)"), QStringLiteral("新建文章(&F)")}));
    menu->close();

    // A folder at the top level, shown selected.
    const FolderDialogSeen seen =
        answerFolderDialog(f.w->newTopLevelFolderAction(), QStringLiteral("Fresh"));
    QVERIFY(seen.seen);
    // A top-level folder gets parent id "0" and opens with the top-level box already checked.
    QCOMPARE(seen.nid, QStringLiteral("0"));
    QVERIFY(seen.topLevelChecked);
    // The new row's id is read from FDQuery1, which stands on the row just inserted.
    const qint64 folder = f.dm->FDQuery1.fieldInt(NoteColumns::NodeId);
    QCOMPARE(f.nb.value(folder, QStringLiteral("ParentId")).toLongLong(), 0);
    QCOMPARE(f.nb.value(folder, QStringLiteral("type")).toInt(), 0);
    QCOMPARE(tree->noteModel()->nodeIdAt(tree->currentIndex()), folder);
    QVERIFY(!tree->showsPlaceholder());

    // An article at the top level, shown selected, whatever row was current.
    f.w->newTopLevelArticleAction()->trigger();
    QPointer<TAddF> dlg = openArticleDialog(f);
    QVERIFY(dlg);
    QVERIFY(dlg->CheckBox1->isChecked());
    dlg->cxTextEdit1->setText(QStringLiteral("Story"));
    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
    QTRY_VERIFY(dlg.isNull());
    QVERIFY(f.boxes.asked.isEmpty());
    const qint64 article = f.dm->FDQuery1.fieldInt(NoteColumns::NodeId);
    // Different ids show that a second row was created rather than the folder being reused.
    QVERIFY(article != folder);
    QCOMPARE(f.nb.value(article, QStringLiteral("ParentId")).toLongLong(), 0);
    QCOMPARE(f.nb.value(article, QStringLiteral("type")).toInt(), 1);
    // The tree selects the new article and shows it as the current row.
    QCOMPARE(tree->noteModel()->nodeIdAt(tree->currentIndex()), article);
}

QTEST_MAIN(TestTreeCommands)
#include "tst_treecommands.moc"
