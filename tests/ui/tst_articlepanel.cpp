// SPDX-License-Identifier: GPL-3.0-or-later
// The article panel keeps every character typed: notes and title edits,
// backing out of the question, deletes with a pending edit, locked editors,
// long titles and stored text the editors cannot carry.
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "ui/CodeEditor.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UAdd.h"
#include "ui/UAddF.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/safety/TreeUndo.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace C = NoteColumns;

namespace {
// NodeIds of the five rows notebook() writes, filled in while the fixture runs its fill.
struct Ids {
    qint64 folder = 0, art = 0, other = 0, sub = 0, deep = 0;
};

// The returned function captures ids by reference, so ids must outlive the fixture's construction.
// It builds F holding Art, Other and Sub, with Deep inside Sub.
std::function<void(TestNotebook &)> notebook(Ids &ids) {
    return [&ids](TestNotebook &nb) {
        ids.folder = nb.addFolder(QStringLiteral("F"));
        ids.art = nb.addArticle(QStringLiteral("Art"), ids.folder, QStringLiteral("code"),
                                QStringLiteral("demo"), QStringLiteral("notes"));
        ids.other = nb.addArticle(QStringLiteral("Other"), ids.folder, QStringLiteral("other"));
        ids.sub = nb.addFolder(QStringLiteral("Sub"), ids.folder);
        ids.deep = nb.addArticle(QStringLiteral("Deep"), ids.sub, QStringLiteral("deep code"));
    };
}

// end(false) moves to the end without selecting, so the typed text is appended rather than
// replacing the title.
void typeInTitle(WindowFixture &f, const QString &text) {
    f.w->cxTextEdit1->setFocus();
    f.w->cxTextEdit1->end(false);
    WindowFixture::type(f.w->cxTextEdit1, text);
}

// Shows the notes page first, then appends at the end of the notes.
void typeInNotes(WindowFixture &f, const QString &text) {
    f.w->scGPPageControl1->setCurrentWidget(f.w->scGPPageControlPage1);
    f.w->RichEdit1->setFocus();
    f.w->RichEdit1->moveCursor(QTextCursor::End);
    WindowFixture::type(f.w->RichEdit1, text);
}

// sendEvent only runs the window's close handler; the window is not hidden. Whether the handler
// accepted the event says whether the close would go ahead.
bool tryClose(WindowFixture &f) {
    QCloseEvent close;
    QApplication::sendEvent(f.w.get(), &close);
    return close.isAccepted();
}

// Requires the row to be both current and selected, since either can hold without the other.
bool highlighted(WindowFixture &f, qint64 key) {
    NoteTreeView *tree = f.w->cxDBTreeList1;
    const QModelIndex index = tree->noteModel()->indexOfNodeId(key);
    return index.isValid() && tree->currentIndex() == index &&
           tree->selectionModel()->isRowSelected(index.row(), index.parent());
}
} // namespace

class TestArticlePanel : public QObject {
    Q_OBJECT
private slots:
    void notesAndTitleEditsAreKept_data();
    void notesAndTitleEditsAreKept();
    void ctrlSStoresNotesAndTitle();
    void backingOutKeepsTheArticle_data();
    void backingOutKeepsTheArticle();
    void escOnTheRealBoxBacksOut();
    void deleteWithPendingEdit_data();
    void deleteWithPendingEdit();
    void undoInLockedEditorStaysThere();
    void longTitleSurvivesTheDialogs();
    void unshowableTextIsProtected_data();
    void unshowableTextIsProtected();
    void highlightFollowsTheRowMeant();
    void randomWalkKeepsTreeAndPanelInStep();
    void creationShowsTheNewArticleOrKeepsThePanel();
};

// A notes or title edit is a pending edit: a click elsewhere and the close
// ask about it, Yes stores it, No drops it, and nothing asks twice.
void TestArticlePanel::notesAndTitleEditsAreKept_data() {
    // Eight rows: title or notes, close or switch, Yes or No, named like "notes switch yes".
    QTest::addColumn<bool>("title");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("answer");
    for (bool title : {false, true})
        for (bool close : {false, true})
            for (int answer : {int(QMessageBox::Yes), int(QMessageBox::No)})
                QTest::addRow("%s %s %s", title ? "title" : "notes", close ? "close" : "switch",
                              answer == QMessageBox::Yes ? "yes" : "no")
                    << title << close << answer;
}

void TestArticlePanel::notesAndTitleEditsAreKept() {
    QFETCH(bool, title);
    QFETCH(bool, close);
    QFETCH(int, answer);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    if (title)
        typeInTitle(f, QStringLiteral("!"));
    else
        typeInNotes(f, QStringLiteral("!"));
    QVERIFY(f.w->editPending());
    f.boxes.answer(QMessageBox::StandardButton(answer));
    if (close)
        QCOMPARE(tryClose(f), true);
    else
        f.clickFolderTree(ids.other);
    // Exactly one question, whichever way the edit was left.
    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("当前内容有改动，是否要保存")});
    const bool yes = answer == QMessageBox::Yes;
    // The "!" was appended at the end of the field, so Yes stores, for example, "notes!" and No
    // leaves "notes".
    QCOMPARE(f.nb.value(ids.art, title ? C::Title : C::RichInfo).toString(),
             QString(title ? QStringLiteral("Art") : QStringLiteral("notes")) +
                 (yes ? QStringLiteral("!") : QString()));
    // Going back to Art asks nothing more; the count stays 1, so the edit was settled by the first
    // answer.
    if (!close) {
        QCOMPARE(f.w->shownNodeId(), QString::number(ids.other));
        f.clickFolderTree(ids.art);
        QCOMPARE(f.boxes.asked.size(), 1);
    }
}

// Ctrl+S on the notes page stores the notes; a changed title goes along.
void TestArticlePanel::ctrlSStoresNotesAndTitle() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    typeInTitle(f, QStringLiteral("2"));
    typeInNotes(f, QStringLiteral(" more"));
    // The title was changed before the notes, and Ctrl+S in the notes editor must store both.
    QTest::keyClick(f.w->RichEdit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.nb.value(ids.art, C::RichInfo).toString(), QStringLiteral("notes more"));
    QCOMPARE(f.nb.value(ids.art, C::Title).toString(), QStringLiteral("Art2"));
    QVERIFY(!f.w->editPending());
    f.clickFolderTree(ids.other);
    // With both stored, leaving the article raises no question.
    QVERIFY(f.boxes.asked.isEmpty());
}

// Esc or the close button on the question: the same article stays, with
// its edit, its highlight and the file as it was.
void TestArticlePanel::backingOutKeepsTheArticle_data() {
    QTest::addColumn<bool>("bookmarkTree");
    QTest::newRow("folder tree") << false;
    QTest::newRow("bookmark tree") << true;
}

void TestArticlePanel::backingOutKeepsTheArticle() {
    QFETCH(bool, bookmarkTree);
    Ids ids;
    WindowFixture f([&](TestNotebook &nb) {
        notebook(ids)(nb);
        // Bookmarks Other, so it also appears in the bookmark tree for the second data row.
        nb.exec(QStringLiteral("UPDATE delphi SET shuqian='1' WHERE NodeId=%1").arg(ids.other));
    });
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("!"));
    // The byte-level snapshot shows that backing out writes nothing at all, not even a change of
    // value type.
    const QString before = f.nb.rowBytes(ids.art);
    f.boxes.answer(QMessageBox::Cancel);
    if (bookmarkTree)
        f.clickBookmarkTree(ids.other);
    else
        f.clickFolderTree(ids.other);
    QCOMPARE(f.boxes.asked.size(), 1);
    QCOMPARE(f.w->shownNodeId(), QString::number(ids.art));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code!"));
    QVERIFY(f.pending(f.w->ToolButton4));
    QCOMPARE(f.nb.rowBytes(ids.art), before);
    QCOMPARE(CurrentNodeId, QString::number(ids.art));
    // In the bookmark tree the refused click must leave no selection behind.
    if (!bookmarkTree)
        QVERIFY(highlighted(f, ids.art));
    else
        QVERIFY(!f.w->cxDBTreeList2->selectionModel()->hasSelection());
    // Asked again at the next click, and Yes then goes on.
    f.clickFolderTree(ids.other);
    QCOMPARE(f.nb.value(ids.art, C::Info).toString(), QStringLiteral("code!"));
    QCOMPARE(f.w->shownNodeId(), QString::number(ids.other));
}

// The real box: Esc answers neither Yes nor No.
void TestArticlePanel::escOnTheRealBoxBacksOut() {
    // An empty responder makes MsgBox show a real box. The timer fires while the box's modal loop
    // runs and sends Esc to it.
    MsgBox::setResponder({});
    QTimer::singleShot(50, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    const auto answer = MsgBox::askYesNoOrBack(
        nullptr, QStringLiteral("当前内容有改动，是否要保存"), QMessageBox::Question);
    QCOMPARE(answer, QMessageBox::Cancel);
}

// Delete, delete with contents and a delete of several rows that take the
// edited article ask first; Save keeps the text in the trashed row, so
// Ctrl+Z brings it back as typed; Cancel deletes nothing.
void TestArticlePanel::deleteWithPendingEdit_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    // Nine rows: each of row, tree and several with Save, Discard and Cancel.
    for (const char *how : {"row", "tree", "several"})
        for (auto [answer, name] : {std::pair{QMessageBox::Save, "save"},
                                    {QMessageBox::Discard, "discard"},
                                    {QMessageBox::Cancel, "cancel"}})
            QTest::addRow("%s %s", how, name) << QString::fromLatin1(how) << int(answer);
}

void TestArticlePanel::deleteWithPendingEdit() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.deep);
    f.typeInCode(QStringLiteral(" typed"));
    typeInNotes(f, QStringLiteral("n"));
    NoteTreeView *tree = f.w->cxDBTreeList1;
    // Two answers queued in order: Yes for the first box asked, then this row's answer for the
    // next.
    f.boxes.answer(QMessageBox::Yes);
    f.boxes.answer(QMessageBox::StandardButton(answer));
    if (how == QStringLiteral("row")) {
        f.w->DelExecute();
    } else if (how == QStringLiteral("tree")) {
        // Makes Sub, which holds Deep, the current row and clears the record, so only boxes from
        // the tree delete are counted.
        f.moveFolderTreeTo(ids.sub);
        f.boxes.asked.clear();
        f.w->safety()->deleteTreeAction()->trigger();
    } else {
        const QModelIndex deep = tree->noteModel()->indexOfNodeId(ids.deep);
        const QModelIndex other = tree->noteModel()->indexOfNodeId(ids.other);
        // Adds Other to the selection. Deep is still selected from the earlier click, which the
        // next line confirms.
        tree->selectionModel()->select(other,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(tree->selectionModel()->isSelected(deep));
        f.w->DelExecute();
    }
    QCOMPARE(f.boxes.texts().last(), QStringLiteral("“Deep”有尚未保存的修改。"));
    if (answer == QMessageBox::Cancel) {
        QVERIFY(!f.nb.row(ids.deep).isEmpty());
        QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("deep code typed"));
        QVERIFY(f.w->editPending());
        return;
    }
    QVERIFY(f.nb.row(ids.deep).isEmpty());
    QVERIFY(!f.w->editPending());
    // Undoing the delete brings back the trashed row. With Save it holds the typed text; with
    // Discard it holds what the file had. Deep had no notes, so those read as empty.
    f.w->safety()->undo()->undo();
    const QVariantMap back = f.nb.row(ids.deep);
    QVERIFY(!back.isEmpty());
    const bool saved = answer == QMessageBox::Save;
    QCOMPARE(back.value(C::Info).toString(),
             saved ? QStringLiteral("deep code typed") : QStringLiteral("deep code"));
    QCOMPARE(back.value(C::RichInfo).toString(), saved ? QStringLiteral("n") : QString());
}

// Ctrl+Z in a locked editor is the editor's: the tree's undo does not run.
void TestArticlePanel::undoInLockedEditorStaysThere() {
    Ids ids;
    WindowFixture f(notebook(ids));
    // Appends a row straight through the data module's query and reports it to safety, so the
    // tree's undo holds its creation; undoing that removes the row.
    NoteQuery &q = f.dm->FDQuery1;
    q.append();
    q.writeRow([&] {
        q.setField(C::Title, QStringLiteral("Fresh"));
        q.setField(C::ParentId, 0);
        q.setField(C::Type, 1);
    });
    const qint64 fresh = q.table()->key(q.currentRow());
    f.w->safety()->created(q.currentRow());
    f.clickFolderTree(ids.folder); // a folder locks the editors
    QVERIFY(f.w->SynMemo1->isLocked());
    // Ctrl+Z in each locked editor must stay with the editor; the row still being there shows the
    // tree's undo did not run.
    for (CodeEditor *editor : {f.w->SynMemo1, f.w->SynMemo2}) {
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    }
    QVERIFY(!f.nb.row(fresh).isEmpty());
    QTest::keyClick(f.w->cxDBTreeList1, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(f.nb.row(fresh).isEmpty());
}

// A title far past a line edit's usual limit survives the panel, the
// article dialog and the folder dialog.
void TestArticlePanel::longTitleSurvivesTheDialogs() {
    // 200000 + 3 = 200003 characters, well past QLineEdit's default maxLength of 32767.
    const QString longTitle = QString(200000, u'长') + QStringLiteral("end");
    Ids ids;
    qint64 folder = 0;
    WindowFixture f([&](TestNotebook &nb) {
        notebook(ids)(nb);
        nb.exec(QStringLiteral("UPDATE delphi SET Title='%1' WHERE NodeId=%2")
                    .arg(longTitle)
                    .arg(ids.art));
        folder = nb.addFolder(longTitle);
    });
    f.clickFolderTree(ids.art);
    QCOMPARE(f.w->cxTextEdit1->text(), longTitle);
    // Typing in the code makes an edit pending, so the save button stores the row, title included,
    // from the panel.
    f.typeInCode(QStringLiteral("x"));
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    QCOMPARE(f.nb.value(ids.art, C::Title).toString(), longTitle);

    f.w->RnameExecute();
    TAddF *dialog = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dialog);
    QCOMPARE(dialog->cxTextEdit1->text(), longTitle);
    dialog->cxButton1Click();
    QCOMPARE(f.nb.value(ids.art, C::Title).toString(), longTitle);

    f.moveFolderTreeTo(folder);
    // Scheduled before RnameExecute, so the check and the OK click run while RnameExecute waits on
    // the folder dialog.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TAdd *>(w); d && d->isVisible()) {
                QCOMPARE(d->cxTextEdit1->text().size(), 200003);
                d->cxButton1->click();
            }
    });
    f.w->RnameExecute();
    QCOMPARE(f.nb.value(folder, C::Title).toString(), longTitle);
}

// Text holding NUL or bytes that are not UTF-8, stored by another program:
// that field opens read-only with a word why, and a save of another field
// leaves its bytes exactly as they were.
void TestArticlePanel::unshowableTextIsProtected_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored"); // an SQL expression
    // Each stored value is an SQL expression spliced into an UPDATE. char(0) embeds a NUL, and
    // CAST of an x'..' literal stores raw bytes typed as text.
    QTest::newRow("NUL in the code")
        << QStringLiteral("info") << QStringLiteral("'ab' || char(0) || 'cd'");
    QTest::newRow("bad UTF-8 in the code")
        << QStringLiteral("info") << QStringLiteral("CAST(x'61ff62c3' AS TEXT)");
    QTest::newRow("bad UTF-8 in the notes")
        << QStringLiteral("Richinfo") << QStringLiteral("CAST(x'6e80' AS TEXT)");
}

void TestArticlePanel::unshowableTextIsProtected() {
    QFETCH(QString, column);
    QFETCH(QString, stored);
    Ids ids;
    WindowFixture f([&](TestNotebook &nb) {
        notebook(ids)(nb);
        nb.exec(QStringLiteral("UPDATE delphi SET %1=%2 WHERE NodeId=%3")
                    .arg(column, stored)
                    .arg(ids.art));
    });
    // Reads the column as the hex of its raw bytes, so the comparison bypasses any text decoding.
    auto bytes = [&] {
        QSqlQuery q(f.nb.db());
        q.exec(QStringLiteral("SELECT hex(CAST(%1 AS BLOB)) FROM delphi WHERE NodeId=%2")
                   .arg(column)
                   .arg(ids.art));
        q.next();
        return q.value(0).toString();
    };
    const QString before = bytes();
    f.clickFolderTree(ids.art);
    auto *note = f.w->findChild<QLabel *>(QStringLiteral("ArticleNote"));
    QVERIFY(note && note->isVisible());
    const bool code = column == QStringLiteral("info");
    QVERIFY(note->text().contains(code ? QStringLiteral("“代码”") : QStringLiteral("“注释说明”")));
    // The field that cannot be shown is locked or read-only, so the test edits a different field
    // to force a save.
    if (code) {
        QVERIFY(f.w->SynMemo1->isLocked());
        QVERIFY(!f.w->SynMemo2->isLocked());
        f.typeInExample(QStringLiteral("!"));
    } else {
        QVERIFY(f.w->RichEdit1->isReadOnly());
        f.typeInCode(QStringLiteral("!"));
    }
    f.clickFolderTree(ids.other); // Yes: every other field is stored
    QCOMPARE(bytes(), before);
    QCOMPARE(f.nb.value(ids.art, code ? C::DemoInfo : C::Info).toString(),
             code ? QStringLiteral("demo!") : QStringLiteral("code!"));
    QVERIFY(!note->isVisible());
    QVERIFY(!f.w->SynMemo1->isLocked());
}

// The tree's highlight is always a selected row, and on the row concerned:
// after the shown article is deleted, and after backing out of a question.
void TestArticlePanel::highlightFollowsTheRowMeant() {
    Ids ids;
    WindowFixture f(notebook(ids));
    NoteTreeView *tree = f.w->cxDBTreeList1;
    f.clickFolderTree(ids.art);
    // The default answer Yes confirms the delete.
    f.w->DelExecute(); // Yes
    QVERIFY(f.nb.row(ids.art).isEmpty());
    const QModelIndex current = tree->currentIndex();
    QVERIFY(!current.isValid() ||
            tree->selectionModel()->isRowSelected(current.row(), current.parent()));
    // Nothing selected: the delete asks nothing and deletes nothing.
    tree->selectionModel()->clearSelection();
    QVERIFY(!tree->currentIndex().isValid());
    f.boxes.asked.clear();
    f.w->DelExecute();
    QVERIFY(f.boxes.asked.isEmpty());
    // Five rows minus the deleted Art leaves four.
    QCOMPARE(f.nb.rowCount(), 4);
}

// A seeded walk over what a user does; after every step the tree's current
// row is selected, the shown article's untouched texts equal the file, and
// the example tab follows the example.
void TestArticlePanel::randomWalkKeepsTreeAndPanelInStep() {
    // A fresh fixture per seed, 60 steps each, so a failure names a seed and step that can be
    // replayed.
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u}) {
        Ids ids;
        WindowFixture f(notebook(ids));
        QRandomGenerator random(seed);
        NoteTreeView *tree = f.w->cxDBTreeList1;
        for (int step = 0; step < 60; ++step) {
            const std::vector<NoteRow *> &rows = f.dm->FDQuery1.table()->rows();
            // Keys come from the data module's rows, which can include rows the tree does not
            // show, such as ones the filter hides. shownInTree guards the click and delete steps.
            const qint64 key =
                rows.empty() ? 0
                             : f.dm->FDQuery1.table()->key(rows[random.bounded(int(rows.size()))]);
            const bool shownInTree = key && tree->noteModel()->indexOfNodeId(key).isValid();
            // Two answers are queued every step. Unused ones stay in the queue, so a later
            // question can take an answer queued at an earlier step.
            f.boxes.answer(random.bounded(2) ? QMessageBox::Yes : QMessageBox::No);
            f.boxes.answer(random.bounded(2) ? QMessageBox::Save : QMessageBox::Discard);
            // Cases 0 and 1 both click, so a click comes up two times in six and every other
            // action one time in six.
            switch (random.bounded(6)) {
            case 0:
            case 1:
                if (shownInTree)
                    f.clickFolderTree(key);
                break;
            case 2:
                if (!f.w->SynMemo1->isLocked())
                    f.typeInCode(QStringLiteral("t"));
                break;
            case 3:
                if (shownInTree) {
                    f.moveFolderTreeTo(key);
                    f.w->DelExecute();
                }
                break;
            case 4:
                f.w->safety()->undo()->undo();
                break;
            case 5:
                // Sets or clears the text in scGPEdit1.
                f.w->scGPEdit1->setText(random.bounded(2) ? QStringLiteral("e") : QString());
                break;
            }
            const QString where = QStringLiteral("seed %1 step %2").arg(seed).arg(step);
            const QModelIndex current = tree->currentIndex();
            QVERIFY2(!current.isValid() ||
                         tree->selectionModel()->isRowSelected(current.row(), current.parent()),
                     qPrintable(where));
            const QString shown = f.w->shownNodeId();
            if (shown.isEmpty())
                continue;
            const QVariantMap row = f.nb.row(shown.toLongLong());
            QVERIFY2(!row.isEmpty(), qPrintable(where));
            // A text the user dropped at a question stays on screen, as
            // the editors keep it; any other equals the file.
            if (!f.w->SynMemo1->isModifiedFlag())
                QVERIFY2(f.w->SynMemo1->wholeText() == row.value(C::Info).toString(),
                         qPrintable(where + u' ' + f.w->SynMemo1->wholeText() + u'/' +
                                    row.value(C::Info).toString()));
            // Tab 1 must be shown exactly when the example text is not empty.
            QVERIFY2(f.w->scGPPageControl1->isTabVisible(1) ==
                         !f.w->SynMemo2->wholeText().isEmpty(),
                     qPrintable(where));
        }
    }
}

// Articles made one after another are each shown, the example tab
// following each; one that the title filter hides leaves the panel alone.
void TestArticlePanel::creationShowsTheNewArticleOrKeepsThePanel() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.moveFolderTreeTo(ids.folder);
    f.w->AddwExecute();
    TAddF *dialog = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dialog);
    dialog->CheckBox2->setChecked(true);
    // The same dialog is confirmed three times, with the example "ex", then empty, then "ex2".
    // Each confirm makes one article, which must be shown and highlighted.
    for (const QString &example : {QStringLiteral("ex"), QString(), QStringLiteral("ex2")}) {
        dialog->cxTextEdit1->setText(QStringLiteral("New ") + example);
        dialog->SynMemo1->setWholeText(QStringLiteral("c"));
        dialog->SynMemo2->setWholeText(example);
        dialog->cxButton1Click();
        QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("New ") + example);
        QCOMPARE(f.w->scGPPageControl1->isTabVisible(1), !example.isEmpty());
        QVERIFY(highlighted(f, f.w->shownNodeId().toLongLong()));
    }
    f.clickFolderTree(ids.art);
    // With the filter "Art", the next article, titled "Hidden", is not shown in the tree, so the
    // panel must keep Art.
    f.w->scGPEdit1->setText(QStringLiteral("Art"));
    dialog->cxTextEdit1->setText(QStringLiteral("Hidden"));
    dialog->cxButton1Click();
    QCOMPARE(f.w->shownNodeId(), QString::number(ids.art));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code"));
    QCOMPARE(f.w->cxTextEdit1->text(), QStringLiteral("Art"));
}

QTEST_MAIN(TestArticlePanel)
#include "tst_articlepanel.moc"
