// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchDb.h"
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/StoreError.h"
#include "store/search/ContentCache.h"
#include "store/search/ContentIndex.h"
#include "store/search/ContentSearch.h"
#include "ui/CodeEditor.h"
#include "ui/ContentSearchMode.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace C = NoteColumns;

namespace {
// Titles that differ in letter case, wildcard characters, a quote, an emoji
// and a full-width blank, in two folders, one of them nested.
void searchNotebook(TestNotebook &nb) {
    const qint64 lib = nb.addFolder(QStringLiteral("Lib"));
    nb.addArticle(QStringLiteral("abc"), lib);
    nb.addArticle(QStringLiteral("ABC"), lib);
    const qint64 deep = nb.addFolder(QStringLiteral("Deep"), lib);
    nb.addArticle(QStringLiteral("Abc"), deep);
    nb.addArticle(QStringLiteral("ac"), deep);
    nb.addArticle(QStringLiteral("a-c"), lib);
    const qint64 misc = nb.addFolder(QStringLiteral("Misc"));
    // The full-width blank in the last title is U+3000, which the keyword tests expect to survive
    // trimming.
    for (const char *title : {"it's", "x100y", "1000", "10-0", "abbc", "😀emoji", "全角　abc"})
        nb.addArticle(QString::fromUtf8(title), misc);
}

// folderTree() lists titles in insertion order, separated by spaces, with a folder's children in
// parentheses after it; rows whose folder does not match a filter are listed flat.
const QString WholeTree = QStringLiteral(
    "Lib(abc ABC Deep(Abc ac) a-c) Misc(it's x100y 1000 10-0 abbc 😀emoji 全角　abc)");

// Finds the line edit's trailing action by its object name; returns nullptr when it is absent.
QAction *clearButton(WindowFixture &f) {
    for (QAction *a : f.w->scGPEdit1->actions())
        if (a->objectName() == QStringLiteral("scGPEdit1RightButton"))
            return a;
    return nullptr;
}

// Articles whose keywords sit in one part each: code, example, notes, title.
struct Content {
    qint64 folder = 0, code = 0, example = 0, notes = 0, title = 0, plain = 0;
};

std::function<void(TestNotebook &)> contentNotebook(Content &c) {
    return [&c](TestNotebook &nb) {
        c.folder = nb.addFolder(QStringLiteral("单元"));
        // Synchronize appears twice here in different letter case, plus one occurrence of the
        // Chinese keyword inside a comment line.
        c.code = nb.addArticle(QStringLiteral("code"), c.folder,
                               QStringLiteral("TThread.Synchronize(P);\n// 线程\nSYNCHRONIZE;"));
        c.example = nb.addArticle(QStringLiteral("example"), c.folder, QStringLiteral("x := 1;"),
                                  QStringLiteral("Writeln('100% σοφος');"));
        // Parent 0 puts this article at the top level; only its notes carry the keyword, the quote
        // and the underscore.
        c.notes = nb.addArticle(QStringLiteral("notes"), 0, QStringLiteral("y := 2;"), {},
                                QStringLiteral("线索：it's a_b"));
        // An article with no contents, so a match on it can only come from its title.
        c.title = nb.addArticle(QStringLiteral("线程池"), 0);
        c.plain = nb.addArticle(QStringLiteral("plain"), c.folder, QStringLiteral("begin end;"));
    };
}

// The index's state as a search sees it.
ContentIndex::Status indexStatus(const QString &path) {
    // A separate SearchDb is opened on the file, so the status read is the one on disk, not the
    // window's cached view.
    const SearchDb search(path);
    return ContentIndex::status(search.db());
}

void waitForSearch(WindowFixture &f) {
    // The search may still be running when setText returns, so this polls until it reports idle.
    QTRY_VERIFY(!f.w->contentSearch()->searching());
}

void switchContentSearch(WindowFixture &f, bool on) {
    QToolButton *button = f.w->contentSearch()->button();
    // Clicks only when the state differs, so asking for the current state leaves the button alone.
    if (button->isChecked() != on)
        QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->isChecked(), on);
    waitForSearch(f);
}

struct Marks {
    qint64 folder = 0, first = 0, second = 0, marked = 0;
};

// One folder of three articles; the last one is bookmarked from the start.
std::function<void(TestNotebook &)> bookmarkNotebook(Marks &m) {
    return [&m](TestNotebook &nb) {
        m.folder = nb.addFolder(QStringLiteral("Folder"));
        m.first = nb.addArticle(QStringLiteral("First"), m.folder);
        m.second = nb.addArticle(QStringLiteral("Second"), m.folder);
        // The final 1 sets the shuqian column, so this row starts in the bookmark list.
        m.marked = nb.addArticle(QStringLiteral("Marked"), m.folder, {}, {}, {},
                                 QStringLiteral("2024-03-05"), 0, 1);
    };
}

// The shuqian column of the four rows; -1 for a row no longer in the file.
QList<int> bookmarkFlags(WindowFixture &f, const Marks &m) {
    // Reads folder, first, second and marked in that order; {0, 1, 0, 1} means First and Marked
    // are bookmarked.
    QList<int> out;
    for (qint64 id : {m.folder, m.first, m.second, m.marked})
        out << (f.nb.row(id).isEmpty() ? -1 : f.nb.value(id, QStringLiteral("shuqian")).toInt());
    return out;
}
} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void keywordFiltersTheFolderTree_data();
    void keywordFiltersTheFolderTree();
    void deletingCharactersWidensTheSearch();
    void typingShowsTheFolderPage_data();
    void typingShowsTheFolderPage();
    void f2OnlyMovesTheFocus_data();
    void f2OnlyMovesTheFocus();

    void contentSwitchStartsOff();
    void contentSearchFindsEveryPart_data();
    void contentSearchFindsEveryPart();
    void contentSearchFollowsWrites();
    void openingAMatchMarksIt_data();
    void openingAMatchMarksIt();
    void readOnlyNotebookSearchesContents();
    void damagedIndexIsLetGoWithOneNotice();

    void addRemoveAndAddABookmark();
    void removeOnEmptyBookmarkListDoesNothing();
    void bookmarkCommandOnMissingRow_data();
    void bookmarkCommandOnMissingRow();
    void bookmarkListFollowsTheNotebook_data();
    void bookmarkListFollowsTheNotebook();
    void refusedBookmarkRefreshKeepsTheList();
};

// Every keyword, however odd, filters without a message; the clear button
// brings back the whole tree, rows back under their folders.
void TestSearch::keywordFiltersTheFolderTree_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("tree");
    // Letter case is ignored, and the full-width title contains "abc", but "a-c", "ac" and "abbc"
    // do not.
    const QString abc = QStringLiteral("abc ABC Abc 全角　abc");
    QTest::newRow("any letter case") << "Abc" << abc;
    QTest::newRow("blanks around") << "  abc  " << abc;
    // Tab, U+0001, U+001F and the space are stripped from both ends like ordinary blanks.
    QTest::newRow("control characters around")
        << QString(u'\t') + QChar(0x01) + QStringLiteral("abc") + QChar(0x1f) + u' ' << abc;
    // U+3000 is not stripped, so only the title holding it matches.
    QTest::newRow("full-width blank is kept") << "　abc"
                                              << "全角　abc";
    QTest::newRow("blanks only") << "   " << WholeTree;
    // Lib and Misc match by their own titles; Lib shows no children because none of its rows
    // contain "i".
    QTest::newRow("folder and its rows match") << "i"
                                               << "Lib Misc(it's 😀emoji)";
    QTest::newRow("folder alone matches") << "eep"
                                          << "Deep";
    // As a one-character wildcard "a_c" matches abc, ABC, Abc, a-c and the full-width title, but
    // not "ac" or "abbc".
    QTest::newRow("underscore is one character") << "a_c"
                                                 << "abc ABC Abc a-c 全角　abc";
    // "100%" matches x100y and 1000 but not 10-0, whose digits are split by a dash.
    QTest::newRow("percent is any run") << "100%"
                                        << "x100y 1000";
    QTest::newRow("percent alone") << "%" << WholeTree;
    QTest::newRow("quote") << "it's"
                           << "it's";
    // No title holds two quotes in a row, and the quotes must not raise an error message.
    QTest::newRow("lone quotes") << "''"
                                 << "";
    QTest::newRow("double quote and backslash") << "\"\\"
                                                << "";
    // Brackets are plain characters here, not a character class, so no title matches.
    QTest::newRow("bracket") << "[a-c]"
                             << "";
    QTest::newRow("emoji") << "😀"
                           << "😀emoji";
    QTest::newRow("no match") << "zzz"
                              << "";
    QTest::newRow("10 000 characters") << QString(10000, u'x') << "";
    // As long as the search box takes, and lone halves of a surrogate pair.
    QTest::newRow("32 767 characters") << QString(32767, u'x') << "";
    QTest::newRow("30 000 characters around a quote")
        << QString(15000, u'\'') + QStringLiteral("%") + QString(15000, u'_') << "";
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << "";
    QTest::newRow("lone low surrogate after abc") << QStringLiteral("abc") + QChar(0xDE00) << "";
}

void TestSearch::keywordFiltersTheFolderTree() {
    QFETCH(QString, keyword);
    QFETCH(QString, tree);
    WindowFixture f(searchNotebook);
    f.w->FullExExecute();
    f.w->scGPEdit1->setText(keyword);
    QCOMPARE(f.folderTree(), tree);
    // Typing a keyword switches the side panel to page 4.
    QCOMPARE(f.w->scGPPageControl2->currentWidget(), f.w->scGPPageControlPage4);

    QAction *clear = clearButton(f);
    QVERIFY(clear);
    clear->trigger();
    QCOMPARE(f.w->scGPEdit1->text(), QString());
    QCOMPARE(f.folderTree(), WholeTree);
    // No keyword, however long or malformed, may raise a message box.
    QVERIFY2(f.boxes.asked.isEmpty(), qPrintable(f.boxes.texts().join(u'|')));
}

void TestSearch::deletingCharactersWidensTheSearch() {
    WindowFixture f(searchNotebook);
    f.type(f.w->scGPEdit1, QStringLiteral("a-c"));
    QCOMPARE(f.folderTree(), QStringLiteral("a-c"));
    const QStringList widening = {QStringLiteral("a-c"), // "a-" still only matches a-c
                                  QStringLiteral("abc ABC Abc ac a-c abbc 全角　abc"), WholeTree};
    for (const QString &expected : widening) {
        QTest::keyClick(f.w->scGPEdit1, Qt::Key_Backspace);
        QCOMPARE(f.folderTree(), expected);
    }
    QCOMPARE(f.w->scGPEdit1->text(), QString());
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestSearch::typingShowsTheFolderPage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("unreadable"); // the notebook could not be opened
    QTest::newRow("a keyword") << "b" << false;
    QTest::newRow("a blank") << " " << false;
    // Without a notebook the search does nothing at all, the page included.
    QTest::newRow("notebook not opened") << "b" << true;
}

void TestSearch::typingShowsTheFolderPage() {
    QFETCH(QString, typed);
    QFETCH(bool, unreadable);
    WindowFixture f([&](TestNotebook &nb) {
        searchNotebook(nb);
        // Dropping the table makes the notebook unreadable when the window opens it.
        if (unreadable)
            nb.exec(QStringLiteral("DROP TABLE delphi"));
    });
    // The failed open raises notices, which are closed so they do not count as questions below.
    f.closeNotices();
    // Starting on page 5 shows whether typing switches away from it.
    f.w->scGPPageControl2->setCurrentWidget(f.w->scGPPageControlPage5);
    QVERIFY(f.w->Panel3->isHidden());
    f.type(f.w->scGPEdit1, typed);
    QWidget *expected = unreadable ? f.w->scGPPageControlPage5 : f.w->scGPPageControlPage4;
    QCOMPARE(f.w->scGPPageControl2->currentWidget(), expected);
    QCOMPARE(f.w->Panel3->isHidden(), unreadable); // the page change ran its handler too
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestSearch::f2OnlyMovesTheFocus_data() {
    QTest::addColumn<QString>("editor");
    QTest::newRow("code") << "SynMemo1";
    QTest::newRow("example") << "SynMemo2";
    QTest::newRow("notes") << "RichEdit1";
    QTest::newRow("title") << "cxTextEdit1";
}

void TestSearch::f2OnlyMovesTheFocus() {
    QFETCH(QString, editor);
    qint64 article = 0;
    WindowFixture f([&](TestNotebook &nb) {
        searchNotebook(nb);
        article = nb.addArticle(QStringLiteral("Shown"), 0, QStringLiteral("code"),
                                QStringLiteral("demo"), QStringLiteral("notes"));
    });
    f.clickFolderTree(article);
    f.w->scGPEdit1->setText(QStringLiteral("Sho"));
    const QString tree = f.folderTree();
    // The example and notes editors sit on other pages, so their page is brought up before they
    // can take focus.
    if (editor == QStringLiteral("SynMemo2"))
        f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage3);
    if (editor == QStringLiteral("RichEdit1"))
        f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage1);
    const QWidget *page = f.w->scGPPageControl1->currentWidget();
    // The window is activated so that setFocus really moves the application's focus.
    f.w->activateWindow();
    auto *target = f.w->findChild<QWidget *>(editor);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);

    // F2 must move focus to the search box and leave the keyword, tree, page and every editor as
    // they were.
    QTest::keyClick(target, Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget(), f.w->scGPEdit1);
    QCOMPARE(f.w->scGPEdit1->text(), QStringLiteral("Sho"));
    QCOMPARE(f.folderTree(), tree);
    QCOMPARE(f.w->scGPPageControl1->currentWidget(), page);
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("Shown"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code"));
    QCOMPARE(f.w->SynMemo2->wholeText(), QStringLiteral("demo"));
    QCOMPARE(f.w->RichEdit1->toPlainText(), QStringLiteral("notes"));
    // Moving focus must not leave an edit waiting to be saved.
    QVERIFY(!f.w->editPending());
    QVERIFY(f.boxes.asked.isEmpty());
}

// ---------------------------------------------------------------- bookmarks

void TestSearch::addRemoveAndAddABookmark() {
    Marks m;
    WindowFixture f(bookmarkNotebook(m));
    QCOMPARE(f.bookmarkTree(), QStringLiteral("Marked"));

    f.clickFolderTree(m.first);
    // Bookmarks the article that is current in the folder tree.
    f.w->ShuQian->trigger();
    QCOMPARE(bookmarkFlags(f, m), (QList<int>{0, 1, 0, 1}));
    QCOMPARE(f.bookmarkTree(), QStringLiteral("First Marked"));

    // The removal takes the bookmark list's current row, not its first.
    f.clickBookmarkTree(m.marked);
    f.w->ShuQianDel->trigger();
    QCOMPARE(bookmarkFlags(f, m), (QList<int>{0, 1, 0, 0}));
    QCOMPARE(f.bookmarkTree(), QStringLiteral("First"));
    f.clickBookmarkTree(m.first);
    f.w->ShuQianDel->trigger();
    QCOMPARE(bookmarkFlags(f, m), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(f.bookmarkTree(), QString());
    // Removing bookmarks leaves the folder tree untouched.
    QCOMPARE(f.folderTree(), QStringLiteral("Folder(First Second Marked)"));

    f.clickFolderTree(m.first);
    f.w->ShuQian->trigger();
    QCOMPARE(bookmarkFlags(f, m), (QList<int>{0, 1, 0, 0}));
    QCOMPARE(f.bookmarkTree(), QStringLiteral("First"));
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestSearch::removeOnEmptyBookmarkListDoesNothing() {
    Marks m;
    WindowFixture f(bookmarkNotebook(m));
    f.clickBookmarkTree(m.marked);
    f.w->ShuQianDel->trigger();
    QCOMPARE(f.bookmarkTree(), QString());
    // The list is empty now, so the second removal has no current row and must change nothing.
    f.w->ShuQianDel->trigger();
    QCOMPARE(bookmarkFlags(f, m), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(f.folderTree(), QStringLiteral("Folder(First Second Marked)"));
    QVERIFY(f.boxes.asked.isEmpty());
}

// A row that is no longer there is neither flagged nor reported; whatever
// the command, no other row changes.
void TestSearch::bookmarkCommandOnMissingRow_data() {
    QTest::addColumn<QString>("gone");     // how the row went
    QTest::addColumn<bool>("remove");      // the removal rather than the add
    QTest::addColumn<QString>("listed");   // the bookmark list afterwards
    QTest::addColumn<QList<int>>("flags"); // folder, first, second, marked
    // With nothing clicked there is no current article, so the add bookmarks nothing.
    QTest::newRow("add, nothing clicked") << "none" << false << "Marked" << QList<int>{0, 0, 0, 1};
    // Deleted through the window while selected; -1 marks the row gone from the file.
    QTest::newRow("add, row deleted here")
        << "here" << false << "Marked" << QList<int>{0, 0, -1, 1};
    // Deleted in the file while the window still shows it, so the add finds no row to flag.
    QTest::newRow("add, row deleted in the file")
        << "file" << false << "Marked" << QList<int>{0, 0, -1, 1};
    // The bookmarked row vanishes from the file while selected; the removal finds nothing and the
    // list ends empty.
    QTest::newRow("remove, row deleted in the file")
        << "file-marked" << true << "" << QList<int>{0, 0, 0, -1};
}

void TestSearch::bookmarkCommandOnMissingRow() {
    QFETCH(QString, gone);
    QFETCH(bool, remove);
    QFETCH(QString, listed);
    QFETCH(QList<int>, flags);
    Marks m;
    WindowFixture f(bookmarkNotebook(m));
    if (gone == QStringLiteral("here")) {
        f.clickFolderTree(m.second);
        f.w->DelExecute();
        // The delete asks for confirmation; the list is cleared so only the bookmark command's
        // questions are checked.
        QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("确定真的要删除吗？")});
        f.boxes.asked.clear();
    } else if (gone == QStringLiteral("file")) {
        f.clickFolderTree(m.second);
        f.nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(m.second));
    } else if (gone == QStringLiteral("file-marked")) {
        f.clickBookmarkTree(m.marked);
        f.nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(m.marked));
    }
    (remove ? f.w->ShuQianDel : f.w->ShuQian)->trigger();

    QVERIFY2(f.boxes.asked.isEmpty(), qPrintable(f.boxes.texts().join(u'|')));
    QCOMPARE(f.bookmarkTree(), listed);
    QCOMPARE(bookmarkFlags(f, m), flags);
}

// The list holds its own copy of the rows, yet shows every change made
// through the main record set at once.
void TestSearch::bookmarkListFollowsTheNotebook_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("listed");
    QTest::newRow("deleted with the command") << "delete"
                                              << "First";
    QTest::newRow("deleted through the record set") << "deleteRow"
                                                    << "First";
    QTest::newRow("retitled") << "retitle"
                              << "First Renamed";
}

void TestSearch::bookmarkListFollowsTheNotebook() {
    QFETCH(QString, change);
    QFETCH(QString, listed);
    Marks m;
    WindowFixture f(bookmarkNotebook(m));
    f.clickFolderTree(m.first);
    f.w->ShuQian->trigger();
    QCOMPARE(f.bookmarkTree(), QStringLiteral("First Marked"));

    // The main record set, through which the changes below are made without the window's commands.
    NoteQuery &q = f.dm->FDQuery1;
    if (change == QStringLiteral("delete")) {
        f.clickFolderTree(m.marked);
        f.w->DelExecute();
    } else {
        // locate positions the record set on the row with this NodeId and returns false when none
        // matches.
        QVERIFY(q.locate(NoteColumns::NodeId, QString::number(m.marked)));
        if (change == QStringLiteral("deleteRow")) {
            q.deleteRow();
        } else {
            // Rename through edit, setField and post; the list must show the new title at once.
            q.edit();
            q.setField(NoteColumns::Title, QStringLiteral("Renamed"));
            q.post();
        }
    }
    // The bookmark list reflects the change without any command that reloads it.
    QCOMPARE(f.bookmarkTree(), listed);
    QCOMPARE(f.nb.row(m.marked).isEmpty(), change != QStringLiteral("retitle"));
    QVERIFY(f.boxes.asked.size() <= 1); // the question before a delete
}

// The switch is there to be found, off at start, and the box is the title
// filter until it is pressed; pressing it again brings the title filter back.
void TestSearch::contentSwitchStartsOff() {
    Content c;
    WindowFixture f(contentNotebook(c));
    ContentSearchMode *mode = f.w->contentSearch();
    QVERIFY(mode->button()->isVisible());
    QVERIFY(!mode->button()->isChecked());
    QCOMPARE(mode->button()->toolTip(), QStringLiteral("搜索标题和内容"));
    QVERIFY(!mode->statusLabel()->isVisible());
    QCOMPARE(indexStatus(f.nb.path()), ContentIndex::Status::Missing); // not at start-up

    // With the switch off, only the title 线程池 contains the character.
    f.type(f.w->scGPEdit1, QStringLiteral("线"));
    QCOMPARE(f.folderTree(), QStringLiteral("线程池"));
    // Switching on builds the index, so the status becomes Ready.
    switchContentSearch(f, true);
    QCOMPARE(indexStatus(f.nb.path()), ContentIndex::Status::Ready);
    // Now the code article (through its comment line) and the notes also match, three in all.
    QCOMPARE(f.folderTree(), QStringLiteral("code notes 线程池"));
    QVERIFY(mode->statusLabel()->isVisible());
    QCOMPARE(mode->statusLabel()->text(), QStringLiteral("内容搜索：找到 3 条"));
    // Switching off returns the box to the title filter and hides the count.
    switchContentSearch(f, false);
    QCOMPARE(f.folderTree(), QStringLiteral("线程池"));
    QVERIFY(!mode->statusLabel()->isVisible());
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestSearch::contentSearchFindsEveryPart_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("tree");
    QTest::newRow("chinese, one character") << "线"
                                            << "code notes 线程池";
    // Surrounding blanks are trimmed; the two characters occur in the code article's comment and
    // in the title, but not in the notes.
    QTest::newRow("chinese, two characters") << " 线程 "
                                             << "code 线程池";
    QTest::newRow("any letter case") << "synchronize"
                                     << "code";
    // Upper-case Greek matches the lower-case word in the example, so case folding goes beyond
    // ASCII.
    QTest::newRow("case beyond ascii") << "ΣΟΦ"
                                       << "example";
    QTest::newRow("only in the notes") << "线索"
                                       << "notes";
    // "%" is matched literally, and only the example contains "100%".
    QTest::newRow("percent is plain") << "100%"
                                      << "example";
    QTest::newRow("underscore is plain") << "a_b"
                                         << "notes";
    // As a wildcard, "1_0" would match the "100" in the example; as a plain character it matches
    // nothing.
    QTest::newRow("underscore is not a wildcard") << "1_0"
                                                  << "";
    QTest::newRow("quote") << "it's"
                           << "notes";
    // A match on a folder's title lists only the folder itself.
    QTest::newRow("folder title, rows inside") << "单"
                                               << "单元";
    QTest::newRow("blanks only: the whole tree") << "   "
                                                 << "单元(code example plain) notes 线程池";
}

void TestSearch::contentSearchFindsEveryPart() {
    QFETCH(QString, keyword);
    QFETCH(QString, tree);
    Content c;
    WindowFixture f(contentNotebook(c));
    switchContentSearch(f, true);
    // FullExExecute runs before the keyword is set, as in the title-filter test.
    f.w->FullExExecute();
    f.w->scGPEdit1->setText(keyword);
    waitForSearch(f);
    QCOMPARE(f.folderTree(), tree);
    // An empty result is not an empty notebook: no hint to create rows.
    QVERIFY(!f.w->cxDBTreeList1->showsPlaceholder());
    // Clearing the box brings back the whole tree with the content switch still on.
    clearButton(f)->trigger();
    waitForSearch(f);
    QCOMPARE(f.folderTree(), QStringLiteral("单元(code example plain) notes 线程池"));
    QVERIFY(f.boxes.asked.isEmpty());
}

// A save, a new article and a delete show in the result at once, and in the count.
void TestSearch::contentSearchFollowsWrites() {
    Content c;
    WindowFixture f(contentNotebook(c));
    switchContentSearch(f, true);
    // No article contains the keyword yet, so the result is empty.
    f.type(f.w->scGPEdit1, QStringLiteral("FindFirst"));
    waitForSearch(f);
    QCOMPARE(f.folderTree(), QString());

    // The box is cleared first so that the plain article is in the tree to be clicked.
    f.w->scGPEdit1->clear();
    f.clickFolderTree(c.plain);
    f.w->scGPEdit1->setText(QStringLiteral("FindFirst"));
    waitForSearch(f);
    // The saved code now contains the keyword, and the result updates without a new search.
    f.typeInCode(QStringLiteral(" FindFirst(x);"));
    f.w->Synmemo1SaveExecute();
    QCOMPARE(f.folderTree(), QStringLiteral("plain"));
    QCOMPARE(f.w->contentSearch()->statusLabel()->text(), QStringLiteral("内容搜索：找到 1 条"));

    // Another program's article, written through the main record set here.
    NoteQuery &q = DM->FDQuery1;
    q.append();
    q.setField(C::Title, QStringLiteral("later"));
    q.setField(C::ParentId, QStringLiteral("0"));
    // Type is set to 1, the same as the tree's articles use.
    q.setField(C::Type, 1);
    // The keyword sits only in the notes, in lower case, so case folding is needed for it to
    // match.
    q.setField(C::RichInfo, QStringLiteral("findfirst too"));
    q.post();
    QCOMPARE(f.folderTree(), QStringLiteral("plain later"));
    QCOMPARE(f.w->contentSearch()->statusLabel()->text(), QStringLiteral("内容搜索：找到 2 条"));
    QVERIFY(q.locate(C::Title, QStringLiteral("later")));
    // Deleting through the record set drops the row from the result and from the count.
    q.deleteRow();
    QCOMPARE(f.folderTree(), QStringLiteral("plain"));
    QCOMPARE(f.w->contentSearch()->statusLabel()->text(), QStringLiteral("内容搜索：找到 1 条"));
    // And the next search, through the index, agrees.
    f.w->scGPEdit1->setText(QStringLiteral("FindFirs"));
    waitForSearch(f);
    QCOMPARE(f.folderTree(), QStringLiteral("plain"));
}

void TestSearch::openingAMatchMarksIt_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("article");
    QTest::addColumn<int>("codeMarks");
    QTest::addColumn<int>("exampleMarks");
    QTest::addColumn<QString>("page");
    // Both occurrences are marked, in either letter case, and the code page is shown.
    QTest::newRow("in the code") << "synchronize"
                                 << "code" << 2 << 0 << "scGPPageControlPage2";
    // The code has no match, so the example page is brought forward with its one mark.
    QTest::newRow("only in the example") << "σοφ"
                                         << "example" << 0 << 1 << "scGPPageControlPage3";
    // Neither code nor example matches, so the notes page opens and gets one highlight.
    QTest::newRow("only in the notes") << "线索"
                                       << "notes" << 0 << 0 << "scGPPageControlPage1";
    // A title-only match leaves the code page showing and marks nothing.
    QTest::newRow("only in the title") << "线程池"
                                       << "线程池" << 0 << 0 << "scGPPageControlPage2";
}

// Marks are an indicator: no selection, no edit, no pending save; they go
// when the box is cleared and when an article without the keyword is shown.
void TestSearch::openingAMatchMarksIt() {
    QFETCH(QString, keyword);
    QFETCH(QString, article);
    QFETCH(int, codeMarks);
    QFETCH(int, exampleMarks);
    QFETCH(QString, page);
    Content c;
    WindowFixture f(contentNotebook(c));
    const QHash<QString, qint64> ids{
        {"code", c.code}, {"example", c.example}, {"notes", c.notes}, {"线程池", c.title}};
    switchContentSearch(f, true);
    f.w->scGPEdit1->setText(keyword);
    waitForSearch(f);
    // Opening the article must add the marks and bring up the page that holds the first match.
    f.clickFolderTree(ids.value(article));
    CodeEditor *code = f.w->SynMemo1;
    CodeEditor *example = f.w->SynMemo2;
    QCOMPARE(ContentSearchMode::markCount(code), codeMarks);
    QCOMPARE(ContentSearchMode::markCount(example), exampleMarks);
    QCOMPARE(f.w->scGPPageControl1->currentWidget()->objectName(), page);
    // Notes highlights are extra selections and do not touch the text.
    QCOMPARE(f.w->RichEdit1->extraSelections().size(), article == "notes" ? 1 : 0);
    for (CodeEditor *e : {code, example}) {
        QVERIFY(!e->hasSelectedText());
        QVERIFY(!e->isModifiedFlag());
    }
    QVERIFY(!f.pending(f.w->ToolButton4));
    QVERIFY(!f.pending(f.w->ToolButton9));
    // The article was opened once, so its reading count is 1.
    QCOMPARE(f.nb.value(ids.value(article), QStringLiteral("Read")).toInt(), 1);
    if (codeMarks > 0) {
        // The first mark is in view: the code begins with it.
        QCOMPARE(int(code->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)), 8);
    }

    // Another article shown: its own occurrences only.
    f.w->scGPEdit1->setText(QStringLiteral("线"));
    waitForSearch(f);
    f.clickFolderTree(c.code);
    // The code article holds the character only once, in its comment line.
    QCOMPARE(ContentSearchMode::markCount(code), 1);
    f.clickFolderTree(c.notes);
    // The notes article's code "y := 2;" has no match, so the code marks from the previous article
    // are gone.
    QCOMPARE(ContentSearchMode::markCount(code), 0);
    QCOMPARE(f.w->RichEdit1->extraSelections().size(), 1);
    // Clearing the box removes every mark and highlight without setting the modified flag.
    clearButton(f)->trigger();
    waitForSearch(f);
    QCOMPARE(ContentSearchMode::markCount(code), 0);
    QCOMPARE(ContentSearchMode::markCount(example), 0);
    QVERIFY(f.w->RichEdit1->extraSelections().isEmpty());
    QVERIFY(!code->isModifiedFlag());
}

// A notebook that cannot carry the index (here its key is not the row's own
// key) gets none and no message; the search reads every row instead.
void TestSearch::readOnlyNotebookSearchesContents() {
    WindowFixture f([](TestNotebook &nb) {
        nb.exec(QStringLiteral("DROP TABLE delphi"));
        // NodeId is only UNIQUE, not the table's primary key.
        nb.exec(QStringLiteral(
            "CREATE TABLE delphi (NodeId INTEGER UNIQUE, ParentId INTEGER, Title TEXT, "
            "type INTEGER, info TEXT, Demoinfo TEXT, Richinfo TEXT, CreateTime TEXT, "
            "Read INTEGER DEFAULT 0, shuqian INTEGER DEFAULT 0)"));
        // Only row 7 carries the keyword, and only in its notes.
        nb.exec(QStringLiteral("INSERT INTO delphi (NodeId, ParentId, Title, type, info, Demoinfo, "
                               "Richinfo) VALUES (7, 0, 'notes', 1, '', '', '线索'), "
                               "(8, 0, 'other', 1, 'x', '', '')"));
    });
    switchContentSearch(f, true);
    // The switch is on, yet no index was built for this table.
    QCOMPARE(indexStatus(f.nb.path()), ContentIndex::Status::Unavailable);
    f.w->scGPEdit1->setText(QStringLiteral("线索"));
    waitForSearch(f);
    // The row is found by reading every row instead of the index.
    QCOMPARE(f.folderTree(), QStringLiteral("notes"));
    QVERIFY(f.boxes.asked.isEmpty());
    QVERIFY(f.notices().isEmpty());
}

// An index damaged while the program runs: the search reads every row, the
// user is told once, saves go on, and the next use of the switch builds it
// again.
void TestSearch::damagedIndexIsLetGoWithOneNotice() {
    Content c;
    WindowFixture f(contentNotebook(c));
    // On then off builds the index and releases it, so it can be damaged on disk.
    switchContentSearch(f, true);
    switchContentSearch(f, false);
    {
        // Scoped so that this connection closes before the window searches again.
        const SearchDb search(f.nb.path());
        QSqlQuery q(search.db());
        // Overwrites one stored block with random bytes of the same length, leaving the index
        // readable but its content wrong.
        QVERIFY(q.exec(QStringLiteral(
            "UPDATE quillbox_content_data SET block=randomblob(length(block)) WHERE id=10")));
    }
    switchContentSearch(f, true);
    // Two searches in a row: the damage is met on each, yet only one notice may appear.
    for (const char *keyword : {"线", "线程"}) {
        f.w->scGPEdit1->setText(QString::fromUtf8(keyword));
        waitForSearch(f);
    }
    // The result is still right, found by reading every row.
    QCOMPARE(f.folderTree(), QStringLiteral("code 线程池"));
    QCOMPARE(f.notices().count(QStringLiteral("索引已损坏")), 1);
    f.closeNotices();
    f.clickFolderTree(c.code);
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage2);
    f.typeInCode(QStringLiteral(" x"));
    // A save must go on without a notice even though the index can no longer be updated.
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    QVERIFY(f.notices().isEmpty());
    QVERIFY(f.nb.value(c.code, QStringLiteral("info")).toString().endsWith(QStringLiteral(" x")));
    switchContentSearch(f, false);
    // Toggling the switch again rebuilds the index, so its status returns to Ready.
    switchContentSearch(f, true);
    QCOMPARE(indexStatus(f.nb.path()), ContentIndex::Status::Ready);
    QVERIFY(f.boxes.asked.isEmpty());
}

// A bookmark list that cannot be read again (the file locked by another
// program) stays as it was, and the next bookmark command reads it again.
void TestSearch::refusedBookmarkRefreshKeepsTheList() {
    Marks m;
    WindowFixture f(bookmarkNotebook(m));
    // An exclusive transaction on the test's own connection locks the file against the window's
    // reads.
    f.nb.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // The bookmark refresh fails with StoreError instead of emptying the list.
    QVERIFY_THROWS_EXCEPTION(StoreError, f.dm->FDshuqian.refresh());
    f.nb.exec(QStringLiteral("COMMIT"));
    QCOMPARE(f.bookmarkTree(), QStringLiteral("Marked"));
    f.clickBookmarkTree(m.marked);
    // The kept entry still opens its article once the lock is gone.
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("Marked"));

    f.clickFolderTree(m.first);
    // The next bookmark command reads the list again and shows the new entry.
    f.w->ShuQianExecute();
    QCOMPARE(f.bookmarkTree(), QStringLiteral("First Marked"));
    QVERIFY(f.boxes.asked.isEmpty());
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
