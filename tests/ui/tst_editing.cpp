// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "ui/CaptionedGroup.h"
#include "ui/CodeEditor.h"
#include "ui/NoteTreeView.h"
#include "ui/UAddF.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {
// Holds the node ids that the seed lambda fills in. Each id stays 0 until WindowFixture runs the
// seed, so tests read them only after constructing the fixture.
struct Ids {
    qint64 folder = 0, art = 0, other = 0, marked = 0;
};

// Returns a seed that captures ids by reference, so the Ids must outlive the call. Each test meets
// this by building the fixture from a local Ids in the same scope. The seed creates one folder
// holding three articles.
std::function<void(TestNotebook &)> notebook(Ids &ids) {
    return [&ids](TestNotebook &nb) {
        ids.folder = nb.addFolder(QStringLiteral("F"));
        // Art's code, example and notes start as "code", "demo" and "notes", as the later checks
        // of the info, Demoinfo and Richinfo columns show.
        ids.art = nb.addArticle(QStringLiteral("Art"), ids.folder, QStringLiteral("code"),
                                QStringLiteral("demo"), QStringLiteral("notes"));
        ids.other =
            nb.addArticle(QStringLiteral("Other"), ids.folder, QStringLiteral("other code"));
        // Marked is the only article seeded with the trailing arguments. Tests reach it through
        // clickBookmarkTree.
        ids.marked =
            nb.addArticle(QStringLiteral("Marked"), ids.folder, QStringLiteral("marked code"),
                          QString(), QString(), QStringLiteral("2020-01-01"), 0, 1);
    };
}
} // namespace

// Each private slot is a Qt Test case. A slot ending in _data supplies rows, and QTest runs the
// matching case once per row, reading the columns through QFETCH.
class TestEditing : public QObject {
    Q_OBJECT
private slots:
    void saveWritesOnlyItsColumn();
    void emptyTitleRefusesSilently();
    void undoAfterSaveKeepsTheButton();
    void blankLinesGoWithoutUndo_data();
    void blankLinesGoWithoutUndo();
    void copyWholeCode();
    void lockedEditorRefusesCutAndPaste();
    void saveTargetsTheShownArticle_data();
    void saveTargetsTheShownArticle();
    void bookmarkClickAsksFirst_data();
    void bookmarkClickAsksFirst();
    void closeAsksFirst_data();
    void closeAsksFirst();
    void closeKeepsTheWindowUnlessStoredOrDropped_data();
    void closeKeepsTheWindowUnlessStoredOrDropped();
    void closeAsksAboutAnOpenArticleDialog_data();
    void closeAsksAboutAnOpenArticleDialog();
    void saveOfDeletedArticleKeepsTheEdit();
    void typedBlanksAreNotStored_data();
    void typedBlanksAreNotStored();
    void dialogWriteShowsInUntouchedFields_data();
    void dialogWriteShowsInUntouchedFields();
    void deletingTheShownArticleClearsThePanel();
    void blankLineRemovalWithNothingShownMarksNothing();
};

// Two edits wait at once: the code behind ToolButton4 and the example behind ToolButton9. Each
// button writes only its own column. Typing "2" after "demo" stores "demo2", while info stays
// "code" until ToolButton4 is clicked.
void TestEditing::saveWritesOnlyItsColumn() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("1"));
    QVERIFY(f.pending(f.w->ToolButton4));
    QVERIFY(!f.pending(f.w->ToolButton9));
    QCOMPARE(EditedNodeId, QString::number(ids.art));
    f.typeInExample(QStringLiteral("2"));
    QVERIFY(f.pending(f.w->ToolButton9));
    // This write happens while both edits wait. The later checks of Title and Richinfo prove that
    // neither save rewrites those columns with the window's older values.
    f.nb.exec(QStringLiteral("UPDATE delphi SET Title='outside', Richinfo='outside'"));

    QTest::mouseClick(f.w->ToolButton9, Qt::LeftButton);
    QVariantMap row = f.nb.row(ids.art);
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("demo2"));
    QCOMPARE(row.value("info").toString(), QStringLiteral("code"));
    QCOMPARE(row.value("Title").toString(), QStringLiteral("outside"));
    QVERIFY(!f.pending(f.w->ToolButton9));
    QVERIFY(f.pending(f.w->ToolButton4)); // the code's edit still waits

    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage2);
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    row = f.nb.row(ids.art);
    QCOMPARE(row.value("info").toString(), QStringLiteral("code1"));
    QCOMPARE(row.value("Richinfo").toString(), QStringLiteral("outside"));
    QVERIFY(!f.pending(f.w->ToolButton4));
    // A save through the button also clears the editor's own modified flag, not just the button
    // state.
    QVERIFY(!f.w->SynMemo1->isModifiedFlag());
    QCOMPARE(EditedNodeId, QString::number(ids.art)); // kept after a save
}

// An empty title blocks the code save without any message box, and the edit stays pending. A title
// holding one space is not treated as empty, so the second save stores "code" plus "x", giving
// "codex".
void TestEditing::emptyTitleRefusesSilently() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("x"));
    f.w->cxTextEdit1->clear();
    f.w->Synmemo1SaveExecute();
    QVERIFY(f.pending(f.w->ToolButton4));
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("code"));
    QVERIFY(f.boxes.asked.isEmpty());
    f.w->cxTextEdit1->setText(QStringLiteral(" "));
    f.w->Synmemo1SaveExecute();
    QVERIFY(!f.pending(f.w->ToolButton4));
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("codex"));
}

// Typing and undoing right after a save lowers the flag but not the button;
// the button then writes the unchanged text.
void TestEditing::undoAfterSaveKeepsTheButton() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("x"));
    f.w->Synmemo1SaveExecute();
    f.typeInCode(QStringLiteral("y"));
    f.w->SynMemo1->undo();
    QVERIFY(!f.w->SynMemo1->isModifiedFlag());
    QVERIFY(f.pending(f.w->ToolButton4));
    // The editor's flag and editPending are both false here, yet ToolButton4 stays pending.
    // Leaving asks nothing, and the button still writes "codex", the text already stored.
    QVERIFY(!f.w->editPending()); // no question on leaving
    f.w->Synmemo1SaveExecute();
    QVERIFY(!f.pending(f.w->ToolButton4));
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("codex"));
}

// Each row gives the code seeded into Art, the text expected after blank-line removal, and whether
// the removal leaves an edit pending. In "five lines", the lines "", "  " and "\t" go, leaving
// "a\nb". A line holding only U+3000 is kept.
void TestEditing::blankLinesGoWithoutUndo_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("pending");
    QTest::newRow("five lines") << "a\n\n  \nb\n\t"
                                << "a\nb" << true;
    QTest::newRow("ideographic space stays")
        << QString::fromUtf8("a\n\u3000\n \nb") << QString::fromUtf8("a\n\u3000\nb") << true;
    QTest::newRow("nothing blank") << "a\n b"
                                   << "a\n b" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    // A single all-blank line becomes empty text. The text changed, so the removal still leaves a
    // pending edit.
    QTest::newRow("only line blank") << "   "
                                     << "" << true;
}

void TestEditing::blankLinesGoWithoutUndo() {
    QFETCH(QString, code);
    QFETCH(QString, left);
    QFETCH(bool, pending);
    Ids ids;
    WindowFixture f([&](TestNotebook &nb) {
        notebook(ids)(nb);
        // The standard seed runs first, so ids.art is set before this UPDATE puts the row's code
        // into Art.
        nb.exec(
            QStringLiteral("UPDATE delphi SET info='%1' WHERE NodeId=%2").arg(code).arg(ids.art));
    });
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("z")); // some undo history before the removal
    f.w->SynMemo1->undo();
    // Saving here clears any pending state from the type-and-undo. The pending check after the
    // removal then reflects only the removal.
    f.w->Synmemo1SaveExecute();
    QVERIFY(!f.pending(f.w->ToolButton4));
    QTest::mouseClick(f.w->ToolButton5, Qt::LeftButton);
    QCOMPARE(f.w->SynMemo1->wholeText(), left);
    QCOMPARE(f.pending(f.w->ToolButton4), pending);
    QCOMPARE(f.w->SynMemo1->isModifiedFlag(), pending);
    // Undo can neither bring the lines back nor break the editor.
    f.w->SynMemo1->setCursorPosition(f.w->SynMemo1->lines() - 1, 0);
    // The first undo removes "q". The second would reach the removal if it were undoable, and the
    // text must still equal left.
    f.type(f.w->SynMemo1, QStringLiteral("q"));
    f.w->SynMemo1->undo();
    f.w->SynMemo1->undo();
    QCOMPARE(f.w->SynMemo1->wholeText(), left);
    QCOMPARE(f.nb.value(ids.art, "info").toString(), code); // nothing stored until saved
}

// F3 in the example editor copies the whole code, selects it in the code editor and shows a
// notice. With empty code, CopytipExecute still shows the notice but leaves the clipboard as it
// was.
void TestEditing::copyWholeCode() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage3);
    f.w->SynMemo2->setFocus();
    QTest::keyClick(f.w->SynMemo2, Qt::Key_F3);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("code"));
    QCOMPARE(f.notices(), QStringLiteral("代码已复制到剪贴板"));
    QCOMPARE(f.w->SynMemo1->selectedText(), QStringLiteral("code"));
    f.closeNotices();

    f.w->SynMemo1->setWholeText(QString());
    // "kept" is preset so the check can tell whether the empty copy overwrote the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    f.w->CopytipExecute();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(f.notices(), QStringLiteral("代码已复制到剪贴板"));
}

// Clicking the folder after the article leaves Art's text in a locked editor. Cut changes neither
// the text nor the clipboard, copy still works, and paste changes nothing and leaves no edit
// pending.
void TestEditing::lockedEditorRefusesCutAndPaste() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.clickFolderTree(ids.folder);
    QVERIFY(f.w->SynMemo1->isLocked());
    f.w->SynMemo1->selectWhole();
    // "clip" is preset so that a cut which wrote to the clipboard would be seen.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    f.w->CutToClipboardExecute();
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("clip"));
    f.w->CopyToClipboardExecute();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("code"));
    f.w->PasteFromClipboardExecute();
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code"));
    QVERIFY(!f.pending(f.w->ToolButton4));
}

// Whatever the folder tree's current row, a save writes the editors' text
// into the article they hold, and only there.
void TestEditing::saveTargetsTheShownArticle_data() {
    // Each row moves the folder tree's current row away from the shown article in a different way.
    QTest::addColumn<QString>("move");
    QTest::newRow("keyboard move") << "keys";
    QTest::newRow("folder click") << "folder";
    QTest::newRow("bookmark click") << "bookmark";
    QTest::newRow("search filter") << "search";
}

// shown tracks the article the editors hold. Only the bookmark click loads a different one,
// Marked. The other moves leave Art in the editors.
void TestEditing::saveTargetsTheShownArticle() {
    QFETCH(QString, move);
    Ids ids;
    WindowFixture f(notebook(ids));
    qint64 shown = ids.art;
    f.clickFolderTree(ids.art);
    if (move == "keys")
        f.moveFolderTreeTo(ids.other);
    if (move == "folder")
        f.clickFolderTree(ids.folder);
    if (move == "bookmark") {
        f.clickBookmarkTree(ids.marked);
        shown = ids.marked;
        f.moveFolderTreeTo(ids.other);
    }
    if (move == "search")
        f.w->scGPEdit1->setText(QStringLiteral("Other"));
    // A blank-line removal marks the shown article too, even while a folder is current.
    f.w->SynMemo1->setLocked(false);
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage2);
    // Art's "code" followed by Return, Return and "!" gives "code\n\n!". The removal drops the
    // empty middle line, leaving "code\n!". That is the expected value built below, checked
    // against Marked's text in the bookmark row.
    f.typeInCode(QString());
    QTest::keyClick(f.w->SynMemo1, Qt::Key_Return);
    QTest::keyClick(f.w->SynMemo1, Qt::Key_Return);
    f.type(f.w->SynMemo1, QStringLiteral("!"));
    QTest::mouseClick(f.w->ToolButton5, Qt::LeftButton);
    QCOMPARE(EditedNodeId, QString::number(shown));
    f.w->Synmemo1SaveExecute();
    const QString expected =
        (shown == ids.art ? QStringLiteral("code") : QStringLiteral("marked code")) + "\n!";
    QCOMPARE(f.nb.value(shown, "info").toString(), expected);
    // No other node, including the tree's current row, may hold the saved text.
    for (qint64 id : {ids.folder, ids.art, ids.other, ids.marked})
        if (id != shown)
            QVERIFY(f.nb.value(id, "info").toString() != expected);
}

void TestEditing::bookmarkClickAsksFirst_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// With a code edit pending, the bookmark click asks exactly one question. Yes stores "code!" and
// No keeps "code". Either way Marked is loaded unchanged and nothing is left pending.
void TestEditing::bookmarkClickAsksFirst() {
    QFETCH(bool, yes);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("!"));
    // Answers are queued before the action that shows the box, since the box appears during that
    // call.
    f.boxes.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    f.clickBookmarkTree(ids.marked);
    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("当前内容有改动，是否要保存")});
    QCOMPARE(f.nb.value(ids.art, "info").toString(),
             yes ? QStringLiteral("code!") : QStringLiteral("code"));
    QCOMPARE(f.nb.value(ids.marked, "info").toString(), QStringLiteral("marked code"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("marked code"));
    QVERIFY(!f.pending(f.w->ToolButton4) && !f.pending(f.w->ToolButton9));
}

// Reuses the yes and no rows of the bookmark test.
void TestEditing::closeAsksFirst_data() {
    bookmarkClickAsksFirst_data();
}

// With both code and notes edited, close asks one question with the Question icon. Yes stores both
// columns and No stores neither. Close succeeds in both cases.
void TestEditing::closeAsksFirst() {
    QFETCH(bool, yes);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("!"));
    f.w->RichEdit1->setPlainText(QStringLiteral("n2"));
    f.boxes.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(f.w->close());
    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("当前内容有改动，是否要保存")});
    QCOMPARE(f.boxes.asked.first().icon, QMessageBox::Question);
    const QVariantMap row = f.nb.row(ids.art);
    QCOMPARE(row.value("info").toString(), yes ? QStringLiteral("code!") : QStringLiteral("code"));
    QCOMPARE(row.value("Richinfo").toString(),
             yes ? QStringLiteral("n2") : QStringLiteral("notes"));
}

// The article was deleted by another program while its edit was pending.
void TestEditing::saveOfDeletedArticleKeepsTheEdit() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.other);
    f.typeInCode(QStringLiteral("!"));
    f.nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(ids.other));
    // The row count is taken after the delete, so the check below shows that the save did not
    // insert the article again.
    const int rows = f.nb.rowCount();
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    QCOMPARE(f.boxes.asked.size(), 1);
    QVERIFY2(f.boxes.asked.first().text.contains(QStringLiteral("记录已不在数据库中")),
             qPrintable(f.boxes.asked.first().text));
    // After the error, the edit stays pending and the editor keeps "other code!", so nothing typed
    // is lost.
    QVERIFY(f.pending(f.w->ToolButton4));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("other code!"));
    QCOMPARE(f.nb.rowCount(), rows);
    for (qint64 id : {ids.folder, ids.art, ids.marked})
        QVERIFY(f.nb.value(id, "info").toString() != QStringLiteral("other code!"));
}

void TestEditing::typedBlanksAreNotStored_data() {
    QTest::addColumn<bool>("byPrompt"); // saved by the question before another row
    QTest::newRow("save button") << false;
    QTest::newRow("prompt") << true;
}

// Auto-indent leaves blanks on each new line; none of them is stored, while
// the blanks inside a line stay.
void TestEditing::typedBlanksAreNotStored() {
    QFETCH(bool, byPrompt);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    CodeEditor *code = f.w->SynMemo1;
    code->setFocus();
    f.typeInCode(QString());
    QTest::keyClick(code, Qt::Key_Return);
    // The first Return on "code" adds an empty line. After the typed line, Return drops its
    // trailing space and indents the new line by two spaces. The next Return empties that line and
    // indents again, giving "code\n  x :=  1;\n\n  ". Either save path then drops the last line's
    // two blanks.
    f.type(code, QStringLiteral("  x :=  1; "));
    QTest::keyClick(code, Qt::Key_Return);
    QTest::keyClick(code, Qt::Key_Return);
    QCOMPARE(code->wholeText(), QStringLiteral("code\n  x :=  1;\n\n  "));
    if (byPrompt) {
        f.boxes.answer(QMessageBox::Yes);
        f.clickFolderTree(ids.other);
        // Moving to Other asks exactly one question, and its queued Yes stores Art.
        QCOMPARE(f.boxes.asked.size(), 1);
    } else {
        f.w->Synmemo1SaveExecute();
    }
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("code\n  x :=  1;\n\n"));
}

// A close that cannot store, or that the user cancels, leaves the window
// open with the text in the editor and the save pending; No then closes.
void TestEditing::closeKeepsTheWindowUnlessStoredOrDropped_data() {
    // The refused row queues Yes while writes fail. The cancel row queues Cancel with writes
    // allowed.
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("answer");
    QTest::newRow("store refused") << true << int(QMessageBox::Yes);
    QTest::newRow("cancel") << false << int(QMessageBox::Cancel);
}

void TestEditing::closeKeepsTheWindowUnlessStoredOrDropped() {
    QFETCH(bool, refused);
    QFETCH(int, answer);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("!"));
    // Writes are refused before the row is snapshotted, so before holds the untouched stored row.
    if (refused)
        f.nb.refuseWrites();
    const QVariantMap before = f.nb.row(ids.art);
    f.boxes.answer(QMessageBox::StandardButton(answer));
    // The second queued answer is for the error box that a failed store shows after Yes.
    if (refused)
        f.boxes.answer(QMessageBox::Ok); // the error box

    // Close returns false in both rows. The question box offers Yes, No and Cancel.
    QVERIFY(!f.w->close());
    QVERIFY(f.w->isVisible());
    QCOMPARE(f.boxes.asked.first().buttons,
             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(f.boxes.asked.size(), refused ? 2 : 1);
    if (refused)
        QCOMPARE(f.boxes.asked.last().icon, QMessageBox::Critical);
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code!"));
    QVERIFY(f.pending(f.w->ToolButton4));
    QVERIFY(f.w->editPending());
    QCOMPARE(f.nb.row(ids.art), before);

    // Once the close has been kept, answering No closes the window and stores nothing.
    f.boxes.answer(QMessageBox::No);
    QVERIFY(f.w->close());
    QCOMPARE(f.nb.row(ids.art), before);
}

// An article dialog holding input that OK has not stored is asked about too;
// one left as it opened is not.
void TestEditing::closeAsksAboutAnOpenArticleDialog_data() {
    // An answer of 0 queues no reply, as in the untouched row, where no question is expected.
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("stored");
    QTest::newRow("untouched") << false << 0 << true << "code";
    QTest::newRow("cancel keeps both open") << true << int(QMessageBox::Cancel) << false << "code";
    QTest::newRow("no drops the input") << true << int(QMessageBox::No) << true << "code";
    QTest::newRow("yes stores it") << true << int(QMessageBox::Yes) << true << "dialog code";
}

void TestEditing::closeAsksAboutAnOpenArticleDialog() {
    QFETCH(bool, typed);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QString, stored);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.w->RnameExecute();
    // openFor's list can be empty, and value(0) then yields null, which QVERIFY catches. QPointer
    // goes null when the dialog is destroyed, which the closing rows rely on.
    QPointer<TAddF> dlg = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dlg);
    if (typed)
        dlg->SynMemo1->setWholeText(QStringLiteral("dialog code"));
    if (answer)
        f.boxes.answer(QMessageBox::StandardButton(answer));

    QCOMPARE(f.w->close(), closes);
    QCOMPARE(f.boxes.texts(),
             typed ? QStringList{QStringLiteral("文章窗口中的内容尚未保存，是否要保存")}
                   : QStringList());
    QCOMPARE(f.nb.value(ids.art, "info").toString(), stored);
    if (closes) {
        // QTRY_VERIFY keeps processing events until the pointer is null or the timeout passes, so
        // the dialog need not be destroyed inside close().
        QTRY_VERIFY(dlg.isNull());
    } else {
        QVERIFY(f.w->isVisible());
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->SynMemo1->wholeText(), QStringLiteral("dialog code"));
    }
}

// The article dialog stores the article on display: the window shows the new
// texts at once in every field not edited there, keeps the user's text in
// the one that is, and the question on leaving writes no stale text back.
void TestEditing::dialogWriteShowsInUntouchedFields_data() {
    QTest::addColumn<bool>("codeEdited");
    QTest::newRow("code edited in the window") << true;
    QTest::newRow("nothing edited in the window") << false;
}

void TestEditing::dialogWriteShowsInUntouchedFields() {
    QFETCH(bool, codeEdited);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    if (codeEdited)
        f.typeInCode(QStringLiteral("!"));
    f.w->RnameExecute();
    TAddF *dlg = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dlg);
    dlg->cxTextEdit1->setText(QStringLiteral("Retitled"));
    dlg->RichEdit1->setPlainText(QStringLiteral("dialog notes"));
    dlg->SynMemo1->setWholeText(QStringLiteral("dialog code"));
    dlg->SynMemo2->setWholeText(QString());
    // OK in the dialog stores its texts without asking anything.
    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
    QVERIFY(f.boxes.asked.isEmpty());

    // With the code edited in the window, the window keeps "code!". Otherwise it shows the
    // dialog's code.
    const QString code = codeEdited ? QStringLiteral("code!") : QStringLiteral("dialog code");
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("Retitled"));
    QCOMPARE(f.w->SynMemo1->wholeText(), code);
    QCOMPARE(f.w->SynMemo2->wholeText(), QString());
    // With the example emptied in the dialog, tab 1 is hidden, as it is in the empty panel after a
    // deletion.
    QVERIFY(!f.w->scGPPageControl1->isTabVisible(1));
    QCOMPARE(f.w->RichEdit1->toPlainText(), QStringLiteral("dialog notes"));
    QCOMPARE(f.pending(f.w->ToolButton4), codeEdited);

    // Yes, if asked; the window's code replaces the dialog's only after a
    // second question, which the user answers by keeping the window's.
    f.clickFolderTree(ids.other);
    // Without a window edit, leaving asks nothing. With one, it asks the save question and then a
    // second one, whose text names the retitled article.
    QCOMPARE(f.boxes.asked.size(), codeEdited ? 2 : 0);
    if (codeEdited)
        QVERIFY(f.boxes.asked.at(1).text.startsWith(QStringLiteral("文章“Retitled”的代码在")));
    const QVariantMap row = f.nb.row(ids.art);
    QCOMPARE(row.value("Title").toString(), QStringLiteral("Retitled"));
    // The stored code matches the window's choice. Title, example and notes keep the dialog's
    // values.
    QCOMPARE(row.value("info").toString(), code);
    QCOMPARE(row.value("Demoinfo").toString(), QString());
    QCOMPARE(row.value("Richinfo").toString(), QStringLiteral("dialog notes"));
}

// The shown article deleted through the tree, with an edit the user chose
// to drop: the panel empties and locks as it was at start.
void TestEditing::deletingTheShownArticleClearsThePanel() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInExample(QStringLiteral("!"));
    // The first answer goes to the delete confirmation and the second to the unsaved-changes box.
    // The texts checked later show this order.
    f.boxes.answer(QMessageBox::Yes);
    f.boxes.answer(QMessageBox::Discard);
    f.w->DelExecute();
    QVERIFY(f.nb.row(ids.art).isEmpty());
    QCOMPARE(f.w->cxTextEdit1->text(), QString());
    QCOMPARE(f.w->SynMemo1->wholeText(), QString());
    QCOMPARE(f.w->SynMemo2->wholeText(), QString());
    QCOMPARE(f.w->RichEdit1->toPlainText(), QString());
    // Both captions return to their start-up text once nothing is shown.
    QCOMPARE(f.w->dxLayoutLabeledItem1->caption(), QStringLiteral(" 发布时间："));
    QCOMPARE(f.w->dxLayoutLabeledItem2->caption(), QStringLiteral("阅读：（0）"));
    QVERIFY(!f.w->scGPPageControl1->isTabVisible(1));
    QVERIFY(f.w->SynMemo1->isLocked() && f.w->SynMemo2->isLocked());
    QVERIFY(!f.pending(f.w->ToolButton4) && !f.pending(f.w->ToolButton9));
    QVERIFY(f.w->shownNodeId().isEmpty());

    // Typing into the locked, empty editor changes nothing and marks no edit.
    f.typeInCode(QStringLiteral("x"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QString());
    QVERIFY(!f.pending(f.w->ToolButton4));
    f.clickFolderTree(ids.other);
    // Moving to Other adds no question. The list still holds only the two boxes from the deletion.
    QCOMPARE(f.boxes.texts(), (QStringList{QStringLiteral("确定真的要删除吗？"),
                                           QStringLiteral("“Art”有尚未保存的修改。")}));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("other code"));
}

// At start the code editor is empty: removing blank lines removes nothing
// and leaves nothing to save.
void TestEditing::blankLineRemovalWithNothingShownMarksNothing() {
    Ids ids;
    WindowFixture f(notebook(ids));
    // ToolButton5 is clicked before any article is shown, while the code editor is empty.
    QTest::mouseClick(f.w->ToolButton5, Qt::LeftButton);
    QVERIFY(!f.pending(f.w->ToolButton4));
    QVERIFY(!f.w->SynMemo1->isModifiedFlag());
    // EditedNodeId stays empty, and moving to Art afterwards asks nothing.
    QVERIFY(EditedNodeId.isEmpty());
    f.clickFolderTree(ids.art);
    QVERIFY(f.boxes.asked.isEmpty());
}

// QTEST_MAIN builds main with an application object, which the widgets and the clipboard need, and
// runs every slot.
QTEST_MAIN(TestEditing)
#include "tst_editing.moc"
