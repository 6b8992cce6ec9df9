// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/StoreError.h"
#include "ui/CaptionedGroup.h"
#include "ui/CodeEditor.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {
// Node ids written by the standardNotebook builder when the fixture runs it; they stay 0 until
// then, and every test here reads them only after its fixture is built.
struct Ids {
    qint64 folder = 0, sub = 0, withExample = 0, plain = 0, nulls = 0;
};

// A folder with a sub-folder, an article with an example and one without.
std::function<void(TestNotebook &)> standardNotebook(Ids &ids) {
    // The lambda keeps ids by reference, so the Ids passed in must outlive every run of the
    // builder; each test declares it before the fixture that calls it.
    return [&ids](TestNotebook &nb) {
        // The top folder has no parent argument; sub is nested inside it, so plain, which lives in
        // sub, sits two levels down.
        ids.folder = nb.addFolder(QStringLiteral("控件"));
        ids.sub = nb.addFolder(QStringLiteral("Sub"), ids.folder);
        // Arguments in the order the tests read them back: title, parent, code (info), example
        // (Demoinfo), notes (Richinfo), date and a read count of 5.
        ids.withExample = nb.addArticle(QStringLiteral("有示例"), ids.folder,
                                        QStringLiteral("begin\nend."), QStringLiteral("demo;"),
                                        QStringLiteral("说明一"), QStringLiteral("2024-03-05"), 5);
        // An empty example string is what hides the example tab for this article; the date uses
        // slashes and the read count starts at 0.
        ids.plain =
            nb.addArticle(QStringLiteral("Plain"), ids.sub, QStringLiteral("x := 1;"), QString(),
                          QStringLiteral("notes"), QStringLiteral("2021/12/31"), 0);
        // A raw row with a null title and every other column left unset, so clicking it exercises
        // null text, null date and a null read count.
        ids.nulls = nb.addRow({{"Title", QVariant()}, {"ParentId", 0}, {"type", 1}});
    };
}

// The tests read this caption as the read count shown for the last clicked folder-tree article:
// the count before that click, e.g. 5 on the first click of withExample.
QString readCaption(WindowFixture &f) {
    return f.w->dxLayoutLabeledItem2->caption();
}
} // namespace

// Each slot builds its own WindowFixture; the globals CurrentNodeId and EditedNodeId, and DM, are
// read directly next to the window's widgets.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void componentsCarryTheirNames();
    void stateAfterShow();
    void typicalEventShowsAndCounts();
    void readOnlyNotebookShowsWithoutCounting();
    void folderClickLocksAndKeepsText();
    void exampleTabFollowsTheArticle();
    void promptBeforeLeavingAnEdit_data();
    void promptBeforeLeavingAnEdit();
    void bookmarkClickShowsWithoutCounting();
    void popupFollowsRowKind_data();
    void popupFollowsRowKind();
    void rightClickMenuFollowsTheRowUnderThePointer_data();
    void rightClickMenuFollowsTheRowUnderThePointer();
    void datesInTheShortFormat_data();
    void datesInTheShortFormat();
    void pageControlsHaveTallTabsAndSpacers();
    void toolStripsFollowTheNavigationTab();
    void hotKeysWorkOnTheBookmarkTab();
    void oddRowsNeverRaiseErrors();
    void unreadableArticleLeavesThePanel_data();
    void unreadableArticleLeavesThePanel();
    void realMessageBoxCarriesItsSettings();
};

void TestMainWindow::componentsCarryTheirNames() {
    // findChild searches all descendants recursively, so each name must belong to some widget or
    // action under the window, and a missing one fails with its name as the message.
    WindowFixture f;
    const char *names[] = {"scGPPanel1",
                           "Image1",
                           "scGPLabel1",
                           "scPanel3",
                           "scPanel1",
                           "cxSplitter1",
                           "scPanel2",
                           "scGPPageControl2",
                           "scGPPageControlPage4",
                           "scGPPageControlPage5",
                           "cxDBTreeList1",
                           "cxDBTreeList2",
                           "dxLayoutControl1",
                           "dxLayoutGroup1",
                           "dxLayoutGroup2",
                           "dxLayoutGroup3",
                           "cxTextEdit1",
                           "scGPEdit1",
                           "scGPPageControl1",
                           "scGPPageControlPage1",
                           "scGPPageControlPage2",
                           "scGPPageControlPage3",
                           "Panel1",
                           "Panel2",
                           "Panel3",
                           "Panel4",
                           "Panel5",
                           "Panel6",
                           "ToolBar1",
                           "ToolBar2",
                           "SynMemo1",
                           "SynMemo2",
                           "RichEdit1",
                           "dxLayoutLabeledItem1",
                           "dxLayoutLabeledItem2",
                           "dxLayoutSeparatorItem1",
                           "dxLayoutSeparatorItem2",
                           "dxLayoutSeparatorItem3",
                           "dxBarManager1",
                           "dxBarManager1Bar1",
                           "dxBarStatic1",
                           "dxBarStatic2",
                           "dxBarStatic3",
                           "dxBarStatic4",
                           "PopupMenu1",
                           "PopupMenu2"};
    for (const char *name : names)
        QVERIFY2(f.w->findChild<QWidget *>(QString::fromLatin1(name)), name);
    // ToolButton1 through ToolButton10 inclusive, checked by type as well as name.
    for (int i = 1; i <= 10; ++i)
        QVERIFY(f.w->findChild<QToolButton *>(QStringLiteral("ToolButton%1").arg(i)));
    const QStringList actions = {"Addd",
                                 "Addw",
                                 "Del",
                                 "Rname",
                                 "FullEx",
                                 "FullClose",
                                 "ShuQian",
                                 "ShuQianDel",
                                 "CutToClipboard",
                                 "CopyToClipboard",
                                 "PasteFromClipboard",
                                 "Search",
                                 "Copytip",
                                 "Synmemo2Save",
                                 "Synmemo1Save",
                                 "DelTip",
                                 "N1",
                                 "N2",
                                 "N3",
                                 "N4",
                                 "N5",
                                 "N6",
                                 "N7",
                                 "N8",
                                 "N9",
                                 "N10",
                                 "MenuItem7"};
    for (const QString &name : actions)
        QVERIFY2(f.w->findChild<QAction *>(name), qPrintable(name));
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Quillbox"));
    QCOMPARE(f.w->N5->text(), QStringLiteral("编 辑(&R)"));
    QCOMPARE(f.w->Rname->text(), QStringLiteral("属 性(&R)"));
    // Only the bindings are checked here; hotKeysWorkOnTheBookmarkTab checks that F2 and F3 fire
    // while focus is in the bookmark tree.
    QCOMPARE(f.w->Search->shortcut(), QKeySequence(Qt::Key_F2));
    QCOMPARE(f.w->Copytip->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(f.w->scGPEdit1->placeholderText(), QStringLiteral("关键字查询"));
    QCOMPARE(f.w->dxLayoutGroup3->caption(), QStringLiteral("说明和代码"));
    QCOMPARE(f.w->scGPPageControl2->tabText(1), QStringLiteral("我的书签"));
}

void TestMainWindow::stateAfterShow() {
    // A freshly shown window: tab 1 of scGPPageControl1 hidden with Page2 in front, the folder
    // tree page current, only SynMemo1 locked, and neither ToolButton4 nor ToolButton9 pending.
    WindowFixture f;
    QVERIFY(!f.w->scGPPageControl1->isTabVisible(1));
    QCOMPARE(f.w->scGPPageControl1->currentWidget(), f.w->scGPPageControlPage2);
    QCOMPARE(f.w->scGPPageControl2->currentWidget(), f.w->scGPPageControlPage4);
    QVERIFY(f.w->SynMemo1->isLocked());
    QVERIFY(!f.w->SynMemo2->isLocked());
    QVERIFY(!f.pending(f.w->ToolButton4));
    QVERIFY(!f.pending(f.w->ToolButton9));
    QVERIFY(f.w->Synmemo1Save->isEnabled()); // the action stays; only the button is idle
    // The caption before any click starts with a space; the captions set by a click (see
    // typicalEventShowsAndCounts) do not.
    QCOMPARE(f.w->dxLayoutLabeledItem1->caption(), QStringLiteral(" 发布时间："));
    QCOMPARE(readCaption(f), QStringLiteral("阅读：（0）"));
    QVERIFY(CurrentNodeId.isEmpty());
    QVERIFY(EditedNodeId.isEmpty());
    // The arrow keys move in the folder tree from the start.
    QCOMPARE(f.w->focusWidget(), f.w->cxDBTreeList1);
}

// A mouse click on an article fills every field and unlocks both editors; the caption shows the
// stored count from before the click while the store goes up by one, so 5 is shown and 6 is
// stored.
void TestMainWindow::typicalEventShowsAndCounts() {
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.clickFolderTree(ids.withExample);
    QCOMPARE(CurrentNodeId, QString::number(ids.withExample));
    QVERIFY(!f.w->SynMemo1->isLocked() && !f.w->SynMemo2->isLocked());
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("有示例"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("begin\nend."));
    QCOMPARE(f.w->SynMemo2->wholeText(), QStringLiteral("demo;"));
    QCOMPARE(f.w->RichEdit1->toPlainText(), QStringLiteral("说明一"));
    // The date caption is the prefix followed by shortDate of the stored "2024-03-05" in the
    // default locale, with no leading space.
    QCOMPARE(f.w->dxLayoutLabeledItem1->caption(),
             QStringLiteral("发布时间：") + TFrmain::shortDate(QDate(2024, 3, 5)));
    QCOMPARE(readCaption(f), QStringLiteral("阅读：（5）"));
    QCOMPARE(f.nb.value(ids.withExample, "Read").toInt(), 6);
    // Loading text into the editor must not set its modified flag, so that merely showing an
    // article is not taken for an edit.
    QVERIFY(!f.w->SynMemo1->isModifiedFlag());

    // Twice: the caption shows the count before each reading.
    f.clickFolderTree(ids.withExample);
    // The second click shows 6, the value stored by the first, and stores 7.
    QCOMPARE(readCaption(f), QStringLiteral("阅读：（6）"));
    QCOMPARE(f.nb.value(ids.withExample, "Read").toInt(), 7);
    // Keyboard moves show nothing and count nothing.
    f.moveFolderTreeTo(ids.plain);
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("有示例"));
    QCOMPARE(f.nb.value(ids.plain, "Read").toInt(), 0);
    QVERIFY(f.boxes.asked.isEmpty());
}

// Clicking a folder after an article makes the folder current and locks both editors but leaves
// the article's code, title and caption in place; the folder's read value stays null or 0.
void TestMainWindow::folderClickLocksAndKeepsText() {
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.clickFolderTree(ids.withExample);
    f.clickFolderTree(ids.sub);
    QCOMPARE(CurrentNodeId, QString::number(ids.sub));
    QVERIFY(f.w->SynMemo1->isLocked() && f.w->SynMemo2->isLocked());
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("begin\nend."));
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("有示例"));
    QCOMPARE(readCaption(f), QStringLiteral("阅读：（5）"));
    QVERIFY(f.nb.value(ids.sub, "Read").isNull() || f.nb.value(ids.sub, "Read").toInt() == 0);
}

// The example tab follows whether the article has example text: plain hides it, clears SynMemo2
// and puts Page2 in front even though Page1 was current, while withExample shows it again and
// leaves Page1 in front.
void TestMainWindow::exampleTabFollowsTheArticle() {
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.clickFolderTree(ids.withExample);
    QVERIFY(f.w->scGPPageControl1->isTabVisible(1));
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage1);
    f.clickFolderTree(ids.plain);
    QVERIFY(!f.w->scGPPageControl1->isTabVisible(1));
    QCOMPARE(f.w->scGPPageControl1->currentWidget(), f.w->scGPPageControlPage2);
    QCOMPARE(f.w->SynMemo2->wholeText(), QString());
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage1);
    f.clickFolderTree(ids.withExample);
    QVERIFY(f.w->scGPPageControl1->isTabVisible(1));
    QCOMPARE(f.w->scGPPageControl1->currentWidget(), f.w->scGPPageControlPage1);
}

void TestMainWindow::promptBeforeLeavingAnEdit_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes stores all three") << true;
    QTest::newRow("no stores nothing") << false;
}

// The answer is queued before the click that raises the question, and boxes.asked records each box
// with its text, caption, buttons and icon.
void TestMainWindow::promptBeforeLeavingAnEdit() {
    QFETCH(bool, yes);
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.clickFolderTree(ids.withExample);
    // The typed text lands after the loaded code, as the stored "begin\nend." followed by it on a
    // yes answer shows.
    f.typeInCode(QStringLiteral("改"));
    f.w->RichEdit1->setPlainText(QStringLiteral("new notes"));
    // Any edit makes ToolButton4 pending and sets EditedNodeId to the shown article.
    QVERIFY(f.pending(f.w->ToolButton4));
    QCOMPARE(EditedNodeId, QString::number(ids.withExample));

    f.boxes.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    f.clickFolderTree(ids.plain);
    QCOMPARE(f.boxes.asked.size(), 1);
    const AskedBox box = f.boxes.asked.first();
    QCOMPARE(box.text, QStringLiteral("当前内容有改动，是否要保存"));
    QCOMPARE(box.caption, QStringLiteral("提示"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.icon, QMessageBox::Question);
    // Yes stores the code and the notes, No stores neither; the example was not edited, so it
    // stays "demo;" either way, and both buttons go idle before plain is shown.
    const QVariantMap row = f.nb.row(ids.withExample);
    QCOMPARE(row.value("info").toString(),
             yes ? QStringLiteral("begin\nend.改") : QStringLiteral("begin\nend."));
    QCOMPARE(row.value("Richinfo").toString(),
             yes ? QStringLiteral("new notes") : QStringLiteral("说明一"));
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("demo;"));
    QVERIFY(!f.pending(f.w->ToolButton4) && !f.pending(f.w->ToolButton9));
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("Plain"));

    // No more questions until the next edit.
    f.clickFolderTree(ids.withExample);
    f.clickFolderTree(ids.folder);
    QCOMPARE(f.boxes.asked.size(), 1);
    f.clickFolderTree(ids.plain);
    f.typeInCode(QStringLiteral("x"));
    f.clickFolderTree(ids.folder);
    QCOMPARE(f.boxes.asked.size(), 2);
}

void TestMainWindow::bookmarkClickShowsWithoutCounting() {
    Ids ids;
    qint64 marked = 0;
    // The bookmarked article is added after the standard rows, with read count 9 and one more
    // argument than the other articles.
    WindowFixture f([&](TestNotebook &nb) {
        standardNotebook(ids)(nb);
        marked = nb.addArticle(QStringLiteral("书签"), ids.folder, QStringLiteral("bm code"),
                               QStringLiteral("bm demo"), QStringLiteral("bm notes"),
                               QStringLiteral("2020-01-01"), 9, 1);
    });
    f.clickFolderTree(ids.plain);
    f.clickFolderTree(ids.sub); // a folder locks the editors
    f.clickBookmarkTree(marked);
    QVERIFY(!f.w->SynMemo1->isLocked() && !f.w->SynMemo2->isLocked());
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("书签"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("bm code"));
    QCOMPARE(f.w->SynMemo2->wholeText(), QStringLiteral("bm demo"));
    QCOMPARE(f.w->RichEdit1->toPlainText(), QStringLiteral("bm notes"));
    QVERIFY(f.w->scGPPageControl1->isTabVisible(1));
    // A bookmark-tree click leaves CurrentNodeId on the last folder-tree row, here sub, and does
    // not count: Read stays 9.
    QCOMPARE(CurrentNodeId, QString::number(ids.sub));
    QCOMPARE(readCaption(f), QStringLiteral("阅读：（0）")); // the last folder-tree article's
    QCOMPARE(f.nb.value(marked, "Read").toInt(), 9);
}

void TestMainWindow::popupFollowsRowKind_data() {
    // Each expected list is the object names of the visible actions, separators included, in menu
    // order, joined from two parts.
    QTest::addColumn<bool>("article");
    QTest::addColumn<QStringList>("shown");
    // After them the export, and for a folder the imports.
    QTest::newRow("article") << true
                             << QStringList{"N6",         "N7",  "N8", "N4",
                                            "N5",         "N10", "N9", "TransferSeparator",
                                            "ExportNotes"} +
                                    QStringList{"SafetySeparator", "ShowHistory", "EditUndo",
                                                "ShowTrash", "SnapshotSeparator", "ShowSnapshots"};
    // The menu itself drops the separator left standing before another.
    QTest::newRow("folder")
        << false
        << QStringList{"N1",          "N2",         "N3", "N6",  "N7",
                       "N8",          "N4",         "N5", "N10", "TransferSeparator",
                       "ExportNotes", "ImportNotes", "ImportAccessNotes"} +
               QStringList{"SafetySeparator", "DelTree", "EditUndo", "ShowTrash",
                           "SnapshotSeparator", "ShowSnapshots"};
}

// Moves the folder tree's row by keyboard, sends Leave to the bookmark tree, then emits
// aboutToShow directly so the menu sets up its actions without being opened.
void TestMainWindow::popupFollowsRowKind() {
    QFETCH(bool, article);
    QFETCH(QStringList, shown);
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.moveFolderTreeTo(article ? ids.withExample : ids.folder);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.w->cxDBTreeList2, &leave); // either tree, the folder tree's row
    emit f.w->PopupMenu1->aboutToShow();                 // as when it pops up
    QStringList visible;
    for (QAction *a : f.w->PopupMenu1->actions())
        if (a->isVisible())
            visible << a->objectName();
    QCOMPARE(visible, shown);
    // PopupMenu2 is checked only for holding a single action; MenuItem7 is checked for its text.
    QCOMPARE(f.w->PopupMenu2->actions().size(), 1);
    QCOMPARE(f.w->MenuItem7->text(), QStringLiteral("删除(&D)"));
}

// leftOnArticle sets which row, plain or sub, was current when Leave arrived, so the cases show
// that the menu follows the clicked row rather than the one current at Leave.
void TestMainWindow::rightClickMenuFollowsTheRowUnderThePointer_data() {
    QTest::addColumn<bool>("leftOnArticle"); // the row current when the pointer last left
    QTest::addColumn<bool>("clickedArticle");
    QTest::addColumn<bool>("byKeyboard"); // the menu key on the current row instead
    QTest::addColumn<QStringList>("shown");
    const QStringList forArticle =
        QStringList{"N6", "N7", "N8", "N4", "N5", "N10", "N9", "TransferSeparator", "ExportNotes"} +
        QStringList{"SafetySeparator", "ShowHistory", "EditUndo", "ShowTrash",
                    "SnapshotSeparator", "ShowSnapshots"};
    const QStringList forFolder =
        QStringList{"N1",          "N2",         "N3", "N6",  "N7",
                    "N8",          "N4",         "N5", "N10", "TransferSeparator",
                    "ExportNotes", "ImportNotes", "ImportAccessNotes"} +
        QStringList{"SafetySeparator", "DelTree", "EditUndo", "ShowTrash",
                           "SnapshotSeparator", "ShowSnapshots"};
    QTest::newRow("folder after leaving an article") << true << false << false << forFolder;
    QTest::newRow("article after leaving a folder") << false << true << false << forArticle;
    QTest::newRow("article after leaving an article") << true << true << false << forArticle;
    QTest::newRow("menu key on a folder") << true << false << true << forFolder;
    QTest::newRow("menu key on an article") << false << true << true << forArticle;
}

void TestMainWindow::rightClickMenuFollowsTheRowUnderThePointer() {
    QFETCH(bool, leftOnArticle);
    QFETCH(bool, clickedArticle);
    QFETCH(bool, byKeyboard);
    QFETCH(QStringList, shown);
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    NoteTreeView *tree = f.w->cxDBTreeList1;
    // Expanding every row gives withExample and plain a visual rect; the centre of a collapsed
    // row's rect would not land on it.
    tree->expandEverything();
    f.moveFolderTreeTo(leftOnArticle ? ids.plain : ids.sub);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tree, &leave);

    const qint64 target = clickedArticle ? ids.withExample : ids.folder;
    const QModelIndex index = tree->noteModel()->indexOfNodeId(target);
    // With the keyboard the target is made current first and the event comes at (2, 2), a point
    // not tied to the target row, so only the current row can pick the menu.
    if (byKeyboard) {
        f.moveFolderTreeTo(target);
        // Wherever the pointer is, the menu is the current row's.
        QContextMenuEvent keyEvent(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                   tree->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(tree, &keyEvent);
    } else {
        // A mouse menu event goes to the viewport at the centre of the target row, where the item
        // view receives mouse events.
        const QPoint at = tree->visualRect(index).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at,
                                    tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &menuEvent);
    }

    // Sending the event opens the menu, so it is visible here and closed below before any action
    // is triggered.
    QVERIFY(f.w->PopupMenu1->isVisible());
    QStringList visible;
    for (QAction *a : f.w->PopupMenu1->actions())
        if (a->isVisible())
            visible << a->objectName();
    QCOMPARE(visible, shown);
    // The row became current as a click would make it, but was neither
    // shown nor counted.
    QCOMPARE(tree->noteModel()->nodeIdAt(tree->currentIndex()), target);
    QCOMPARE(DM->FDMemReg.fieldText(NoteColumns::NodeId), QString::number(target));
    QCOMPARE(CurrentNodeId, QString::number(target));
    QVERIFY(f.w->cxTextEdit1->text().isEmpty());
    QCOMPARE(f.nb.value(ids.withExample, "Read").toInt(), 5);
    f.w->PopupMenu1->close();
    // Triggering N9 after the menu closes must still act on the target: its shuqian becomes "1"
    // while plain, current at Leave in some rows, keeps "0".
    if (clickedArticle) {
        // Its bookmark command takes the article the menu was opened for.
        f.w->N9->trigger();
        QCOMPARE(f.nb.value(target, "shuqian").toString(), QStringLiteral("1"));
        QCOMPARE(f.nb.value(ids.plain, "shuqian").toString(), QStringLiteral("0"));
    }
}

void TestMainWindow::datesInTheShortFormat_data() {
    // C and POSIX must give the fixed year-month-day form; the German and Chinese rows take
    // QLocale's own short format, so they hold whatever locale data this Qt build carries.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    const QDate day(2020, 8, 28);
    QTest::newRow("C") << QLocale::c() << "2020-08-28";
    QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << "2020-08-28";
    QTest::newRow("German")
        << QLocale(QLocale::German, QLocale::Germany)
        << QLocale(QLocale::German, QLocale::Germany).toString(day, QLocale::ShortFormat);
    QTest::newRow("Chinese")
        << QLocale(QLocale::Chinese, QLocale::China)
        << QLocale(QLocale::Chinese, QLocale::China).toString(day, QLocale::ShortFormat);
}

// The same date goes through shortDate with each locale; an invalid QDate must give an empty
// string rather than a placeholder.
void TestMainWindow::datesInTheShortFormat() {
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(TFrmain::shortDate(QDate(2020, 8, 28), locale), expected);
    QVERIFY(TFrmain::shortDate(QDate(), locale).isEmpty());
}

// Shape-style tabs 30 px high; the example page of the main window, like
// its code page, has the 45 px block before its tool bar.
void TestMainWindow::pageControlsHaveTallTabsAndSpacers() {
    // Only the height of tab 0 is checked; the example tab is made visible and Page3 current, and
    // processEvents lets the layout run before mapTo measures the tool bar's x offset within its
    // page.
    WindowFixture f;
    for (QTabWidget *tabs : {f.w->scGPPageControl1, f.w->scGPPageControl2})
        QCOMPARE(tabs->tabBar()->tabRect(0).height(), 30);
    f.w->scGPPageControl1->setTabVisible(1, true);
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage3);
    QApplication::processEvents();
    QCOMPARE(f.w->ToolBar2->mapTo(f.w->scGPPageControlPage3, QPoint()).x(), 45);
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage2);
    QApplication::processEvents();
    QCOMPARE(f.w->ToolBar1->mapTo(f.w->scGPPageControlPage2, QPoint()).x(), 45);
}

// Switching the navigation control to Page5 hides Panel3 and Panel6 and keeps Panel1 and Panel4;
// SynMemo1's position in the window must not change after the layout settles, and Page4 shows the
// two strips again.
void TestMainWindow::toolStripsFollowTheNavigationTab() {
    WindowFixture f;
    const QPoint editorAt = f.w->SynMemo1->mapTo(f.w.get(), QPoint());
    f.w->scGPPageControl2->setCurrentWidget(f.w->scGPPageControlPage5);
    QVERIFY(f.w->Panel3->isHidden() && f.w->Panel6->isHidden());
    QVERIFY(!f.w->Panel1->isHidden() && !f.w->Panel4->isHidden());
    QApplication::processEvents();
    QCOMPARE(f.w->SynMemo1->mapTo(f.w.get(), QPoint()), editorAt);
    f.w->scGPPageControl2->setCurrentWidget(f.w->scGPPageControlPage4);
    QVERIFY(!f.w->Panel3->isHidden() && !f.w->Panel6->isHidden());
}

// After an article is shown, focus goes to the bookmark tree on its own tab; activateWindow lets
// focus and key clicks reach this window.
void TestMainWindow::hotKeysWorkOnTheBookmarkTab() {
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.clickFolderTree(ids.withExample);
    f.w->scGPPageControl2->setCurrentWidget(f.w->scGPPageControlPage5);
    f.w->activateWindow();
    f.w->cxDBTreeList2->setFocus();
    // The clipboard is seeded with other text so that an F3 that did nothing would fail the
    // comparison.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("begin\nend."));
    QCOMPARE(f.notices(), QStringLiteral("代码已复制到剪贴板"));
    f.w->SynMemo2->setFocus();
    // F2 from the example editor moves focus to the search box scGPEdit1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget(), f.w->scGPEdit1);
}

// Missing texts and dates, a bookmark click on an empty list and a vanished
// row are shown quietly: no error box.
void TestMainWindow::oddRowsNeverRaiseErrors() {
    // The nulls row shows empty title and code and only the date prefix, yet the click still
    // counts, taking its null read value to 1.
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    f.clickFolderTree(ids.nulls);
    QCOMPARE(f.w->cxTextEdit1->text(), QString());
    QCOMPARE(f.w->SynMemo1->wholeText(), QString());
    QCOMPARE(f.w->dxLayoutLabeledItem1->caption(), QStringLiteral("发布时间："));
    QCOMPARE(f.nb.value(ids.nulls, "Read").toInt(), 1);

    f.w->scGPPageControl2->setCurrentWidget(f.w->scGPPageControlPage5);
    // Called directly on the bookmark tab with no bookmarked row selected: the title stays empty.
    f.w->cxDBTreeList2Click();
    QCOMPARE(f.w->cxTextEdit1->text(), QString());

    f.moveFolderTreeTo(ids.plain);
    // plain's row is deleted behind the window while it is current, so the click finds nothing to
    // count; of the five rows added, 4 remain, and no box appears.
    f.nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(ids.plain));
    f.w->cxDBTreeList1Click(); // its counter row is gone from the file
    QCOMPARE(f.nb.rowCount(), 4);
    QVERIFY(f.boxes.asked.isEmpty());
}

// Another program holds the file locked while an article is clicked: the
// error is shown and the panel stays as it was, with no writable editor
// that has no article behind it.
void TestMainWindow::unreadableArticleLeavesThePanel_data() {
    // Runs from the start state and after an article-then-folder click, so both the locked-example
    // and unlocked-example states are captured before the failure.
    QTest::addColumn<bool>("folderFirst");
    QTest::newRow("nothing shown yet") << false;
    QTest::newRow("after a folder") << true;
}

// BEGIN EXCLUSIVE on the test's own connection keeps the file locked during the click, and COMMIT
// frees it; the state captured before must match after one Critical box.
void TestMainWindow::unreadableArticleLeavesThePanel() {
    QFETCH(bool, folderFirst);
    Ids ids;
    WindowFixture f(standardNotebook(ids));
    if (folderFirst) {
        f.clickFolderTree(ids.withExample);
        f.clickFolderTree(ids.sub);
    }
    const QString shownText = f.w->SynMemo1->wholeText();
    const QString shown = f.w->shownNodeId();
    const bool exampleLocked = f.w->SynMemo2->isLocked(); // not at start, behind its hidden tab
    f.nb.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    f.clickFolderTree(ids.plain);
    f.nb.exec(QStringLiteral("COMMIT"));

    QCOMPARE(f.boxes.asked.size(), 1);
    QCOMPARE(f.boxes.asked.first().icon, QMessageBox::Critical);
    QVERIFY(f.w->SynMemo1->isLocked());
    QCOMPARE(f.w->SynMemo2->isLocked(), exampleLocked);
    QCOMPARE(f.w->SynMemo1->wholeText(), shownText);
    QCOMPARE(f.w->shownNodeId(), shown);
    // Typing into the locked editor after the failure must not make ToolButton4 pending.
    f.typeInCode(QStringLiteral("x"));
    QVERIFY(!f.pending(f.w->ToolButton4));

    // Once the lock is gone the same click loads plain and counts it from 0 to 1, showing the
    // failed click counted nothing.
    f.clickFolderTree(ids.plain); // the file is free again
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("x := 1;"));
    QVERIFY(!f.w->SynMemo1->isLocked());
    QCOMPARE(f.nb.value(ids.plain, "Read").toInt(), 1);
}

void TestMainWindow::realMessageBoxCarriesItsSettings() {
    // The box is built from the same description the fixture records, owned by the unique_ptr and
    // deleted when the test ends.
    std::unique_ptr<QMessageBox> box(MsgBox::build(
        {nullptr, QStringLiteral("当前内容有改动，是否要保存"), QStringLiteral("提示"),
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Question}));
    QCOMPARE(box->text(), QStringLiteral("当前内容有改动，是否要保存"));
    QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box->icon(), QMessageBox::Question);
    // errorText adds a full stop only when the text lacks one: "disk full" becomes "disk full."
    // and "done." stays as it is.
    QCOMPARE(MsgBox::errorText(QStringLiteral("disk full")), QStringLiteral("disk full."));
    QCOMPARE(MsgBox::errorText(QStringLiteral("done.")), QStringLiteral("done."));
}

// A notebook this process may not write: one notice at the start, articles
// show without a word and without counting, and a save the user asks for
// still says why it failed.
void TestMainWindow::readOnlyNotebookShowsWithoutCounting() {
    // makeUnwritable runs inside the builder, so the file is unwritable before the window opens
    // it; when the system cannot do that, the test is skipped.
    Ids ids;
    bool unwritable = false;
    auto fill = standardNotebook(ids);
    WindowFixture f([&](TestNotebook &nb) {
        fill(nb);
        unwritable = nb.makeUnwritable();
    });
    if (!unwritable)
        QSKIP("this system cannot make a file unwritable for this process");
    QCOMPARE(f.notices(), QStringLiteral("数据库文件是只读的，笔记本以只读方式打开"));
    // Two clicks both show 5 and store nothing, so the caption does not move and no box is asked.
    for (int i = 0; i < 2; ++i) {
        f.clickFolderTree(ids.withExample);
        QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("begin\nend."));
        QCOMPARE(readCaption(f), QStringLiteral("阅读：（5）"));
    }
    f.clickFolderTree(ids.plain);
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("Plain"));
    // On failure the message lists the text of every box shown, joined by '|'.
    QVERIFY2(f.boxes.asked.isEmpty(), qPrintable(f.boxes.texts().join(u'|')));
    QCOMPARE(f.nb.value(ids.withExample, "Read").toInt(), 5);
    QCOMPARE(f.nb.value(ids.plain, "Read").toInt(), 0);

    // Editing is still allowed and marks ToolButton4 pending, but the explicit save throws
    // StoreError and plain's stored code stays "x := 1;".
    f.typeInCode(QStringLiteral("y"));
    QVERIFY(f.pending(f.w->ToolButton4));
    QVERIFY_THROWS_EXCEPTION(StoreError, f.w->Synmemo1SaveExecute());
    QCOMPARE(f.nb.value(ids.plain, "info").toString(), QStringLiteral("x := 1;"));
}

// Creates the application object and runs every private slot, each once per data row.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
