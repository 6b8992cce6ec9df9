// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "ui/CaptionedGroup.h"
#include "ui/CodeEditor.h"
#include "ui/UAddF.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Registers QMessageBox::StandardButton with the meta-type system so that QTest::addColumn and
// QFETCH can carry it as a data column, which dialogTitleBarClose_data needs.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {
// Node ids filled in by the notebook builder; they stay zero until the fixture runs the function
// that notebook() returns.
struct Ids {
    qint64 folder = 0, art = 0, other = 0;
};

// The returned builder captures ids by reference, so the Ids object must outlive the fixture's
// call to it; each test declares Ids before its WindowFixture for this reason. It builds folder F
// holding Art (code "code", example "demo", notes "notes") and Other (code "other code").
std::function<void(TestNotebook &)> notebook(Ids &ids) {
    return [&ids](TestNotebook &nb) {
        ids.folder = nb.addFolder(QStringLiteral("F"));
        ids.art = nb.addArticle(QStringLiteral("Art"), ids.folder, QStringLiteral("code"),
                                QStringLiteral("demo"), QStringLiteral("notes"));
        ids.other =
            nb.addArticle(QStringLiteral("Other"), ids.folder, QStringLiteral("other code"));
    };
}

// Answer names used in the data tables; button() turns them into the QMessageBox reply the fixture
// will give.
const QString Keep = QStringLiteral("keep");
const QString Take = QStringLiteral("take");
const QString Cancel = QStringLiteral("cancel");

// Keep maps to Yes and Take to No; any other string, Cancel included, falls through to Cancel.
QMessageBox::StandardButton button(const QString &answer) {
    return answer == Keep   ? QMessageBox::Yes
           : answer == Take ? QMessageBox::No
                            : QMessageBox::Cancel;
}

// Only the opening of the question is compared, built from the article title and the field list
// (for example "Art" with one field name), so the rest of the text may vary; the box must also
// offer exactly Yes, No and Cancel.
bool isConflictQuestion(const AskedBox &box, const QString &article, const QString &fields) {
    return box.text.startsWith(QStringLiteral("文章“%1”的%2在本窗口打开之后已被其他窗口或程序修改")
                                   .arg(article, fields)) &&
           box.buttons == (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

// Selects the article, runs RnameExecute and returns the first dialog openFor reports for the
// window; value(0) yields nullptr when none is open, which callers check with QVERIFY.
TAddF *editDialog(WindowFixture &f, qint64 article) {
    f.clickFolderTree(article);
    f.w->RnameExecute();
    return TAddF::openFor(f.w.get()).value(0);
}
} // namespace

// Each slot builds its own WindowFixture, so no notebook state carries over between test functions
// or data rows.
class TestSaveConflicts : public QObject {
    Q_OBJECT
private slots:
    void dialogThenMainWindow_data();
    void dialogThenMainWindow();
    void secondConnectionWhileEditing_data();
    void secondConnectionWhileEditing();
    void closeWaitsForTheAnswer();
    void dialogOkAsksAboutItsInputs();
    void dialogTitleBarClose_data();
    void dialogTitleBarClose();
    void readingsElsewhereAddUp();
};

// Code typed in the main window, then the same article changed through the
// edit dialog: the main window's save asks, and each answer does what it says.
void TestSaveConflicts::dialogThenMainWindow_data() {
    // stored is the info column after the save, shown is the main window's code text, and pending
    // tells whether ToolButton4 still has a save waiting.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("pending");
    // Keeping writes the main window's text over the dialog's, and the clipboard keeps its seeded
    // value.
    QTest::newRow("keep mine") << Keep << "codeMAIN_UNSAVED"
                               << "codeMAIN_UNSAVED"
                               << "before" << false;
    // Taking loads the stored text into the editor and puts the user's unsaved text on the
    // clipboard, so the typing can still be recovered.
    QTest::newRow("take the stored text") << Take << "codeDLG2"
                                          << "codeDLG2"
                                          << "codeMAIN_UNSAVED" << false;
    // Cancelling writes nothing, leaves the typed text in the editor and keeps the save pending.
    QTest::newRow("cancel") << Cancel << "codeDLG2"
                            << "codeMAIN_UNSAVED"
                            << "before" << true;
}

void TestSaveConflicts::dialogThenMainWindow() {
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, clipboard);
    QFETCH(bool, pending);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    // The window now holds "codeMAIN_UNSAVED" unsaved, while the row still reads "code".
    f.typeInCode(QStringLiteral("MAIN_UNSAVED"));
    f.w->RnameExecute(); // 编辑 on the same article
    TAddF *dlg = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dlg);
    // The dialog started from the stored "code", so this makes its copy "codeDLG2".
    dlg->SynMemo1->setWholeText(dlg->SynMemo1->wholeText() + QStringLiteral("DLG2"));
    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
    // The dialog's own inputs were not changed elsewhere, so its OK writes without a question.
    QVERIFY(f.boxes.asked.isEmpty());
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("codeDLG2"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("codeMAIN_UNSAVED"));

    // Seeded so that a clipboard still reading "before" proves the answer copied nothing.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // The answer is queued before the click because the question comes up while the click is being
    // handled.
    f.boxes.answer(button(answer));
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    QCOMPARE(f.boxes.asked.size(), 1);
    QVERIFY2(isConflictQuestion(f.boxes.asked.first(), "Art", "代码"),
             qPrintable(f.boxes.asked.first().text));
    QCOMPARE(f.nb.value(ids.art, "info").toString(), stored);
    QCOMPARE(f.w->SynMemo1->wholeText(), shown);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QCOMPARE(f.pending(f.w->ToolButton4), pending);
    // Whatever the answer, the other fields are as they were.
    QCOMPARE(f.nb.value(ids.art, "Richinfo").toString(), QStringLiteral("notes"));

    // A settled conflict does not come back: the next save goes straight in.
    f.boxes.asked.clear();
    // A further edit, so that this save has something new to write.
    f.typeInCode(QStringLiteral("+"));
    // After Cancel the conflict still stands, so this save asks again; the queued Yes keeps the
    // window's text.
    if (answer == Cancel)
        f.boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(f.w->ToolButton4, Qt::LeftButton);
    QCOMPARE(f.boxes.asked.size(), answer == Cancel ? 1 : 0);
    // Whichever path was taken, the stored code now equals the shown code.
    QCOMPARE(f.nb.value(ids.art, "info").toString(), f.w->SynMemo1->wholeText());
}

// Another program writes the shown article while the window holds an edit;
// the edit is stored through the question on leaving the article.
void TestSaveConflicts::secondConnectionWhileEditing_data() {
    QTest::addColumn<QString>("outside"); // the statement of the other program
    QTest::addColumn<bool>("editNotes");
    QTest::addColumn<QString>("answer"); // to the conflict question, if any
    QTest::addColumn<QString>("asked");  // fields it names; empty: not asked
    QTest::addColumn<QString>("codeAfter");
    QTest::addColumn<QString>("notesAfter");
    QTest::addColumn<QString>("titleAfter");
    // Only the code changed outside and only code was edited here, so the question names the code
    // alone; Take loads "outside".
    QTest::newRow("code, edited here") << "info='outside'" << false << Take << "代码"
                                       << "outside"
                                       << "notes"
                                       << "Art";
    // The notes changed outside and both fields were edited here, yet only the notes are named,
    // because the code was untouched outside; Keep writes both fields.
    QTest::newRow("notes, edited here") << "Richinfo='outside'" << true << Keep << "注释说明"
                                        << "code!"
                                        << "notes!"
                                        << "Art";
    // The save writes only the fields edited here, so the outside notes survive and no question
    // comes up.
    QTest::newRow("notes, not edited here: they stay")
        << "Richinfo='outside'" << false << Keep << ""
        << "code!"
        << "outside"
        << "Art";
    QTest::newRow("title: this window does not store it")
        << "Title='outside'" << false << Keep << ""
        << "code!"
        << "notes"
        << "outside";
    // Both changed fields are named in one question, joined by the Chinese enumeration comma.
    QTest::newRow("code and notes, both edited here")
        << "info='outside', Richinfo='outside'" << true << Take << "代码、注释说明"
        << "outside"
        << "outside"
        << "Art";
}

void TestSaveConflicts::secondConnectionWhileEditing() {
    QFETCH(QString, outside);
    QFETCH(bool, editNotes);
    QFETCH(QString, answer);
    QFETCH(QString, asked);
    QFETCH(QString, codeAfter);
    QFETCH(QString, notesAfter);
    QFETCH(QString, titleAfter);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("!"));
    if (editNotes) {
        f.w->RichEdit1->moveCursor(QTextCursor::End);
        WindowFixture::type(f.w->RichEdit1, QStringLiteral("!"));
    }
    // Writes the row through the notebook's own connection, as another program would, after the
    // window read it.
    f.nb.exec(QStringLiteral("UPDATE delphi SET %1 WHERE NodeId=%2").arg(outside).arg(ids.art));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Answers are used in order: the first goes to the question about storing the pending edit on
    // leaving, the second to the conflict question when there is one.
    f.boxes.answer(QMessageBox::Yes); // store the pending edit
    f.boxes.answer(button(answer));
    f.clickFolderTree(ids.other);

    // The store question is always asked; the conflict question adds a second box only when a
    // field edited here also changed outside.
    QCOMPARE(f.boxes.asked.size(), asked.isEmpty() ? 1 : 2);
    if (!asked.isEmpty())
        QVERIFY2(isConflictQuestion(f.boxes.asked.at(1), "Art", asked),
                 qPrintable(f.boxes.asked.at(1).text));
    const QVariantMap row = f.nb.row(ids.art);
    QCOMPARE(row.value("info").toString(), codeAfter);
    QCOMPARE(row.value("Richinfo").toString(), notesAfter);
    QCOMPARE(row.value("Title").toString(), titleAfter);
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("demo"));
    // After Take the user's text "code!" must be on the clipboard; it may carry more around it.
    if (answer == Take && !asked.isEmpty())
        QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("code!")));
    // Whatever the answers, the selection moved on and Other's code is shown.
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("other code"));
}

// The close question's Yes meets a conflict: Cancel keeps the window open
// with the user's text; keeping it then stores it and the window goes.
void TestSaveConflicts::closeWaitsForTheAnswer() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    f.typeInCode(QStringLiteral("!"));
    // No WHERE clause, so every row's info changes, Art's included.
    f.nb.exec(QStringLiteral("UPDATE delphi SET info='outside'"));
    // Yes goes to the close question and Cancel to the conflict question that follows it.
    f.boxes.answer(QMessageBox::Yes);
    f.boxes.answer(QMessageBox::Cancel);
    // close() returns false because the conflict was cancelled, so the window stays open.
    QVERIFY(!f.w->close());
    QVERIFY(f.w->isVisible());
    QCOMPARE(f.boxes.asked.size(), 2);
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("outside"));
    QCOMPARE(f.w->SynMemo1->wholeText(), QStringLiteral("code!"));
    QVERIFY(f.pending(f.w->ToolButton4));

    // Second attempt: Yes to the close question, then Yes (keep) to the conflict, so the close
    // goes through.
    f.boxes.answer(QMessageBox::Yes);
    f.boxes.answer(QMessageBox::Yes);
    QVERIFY(f.w->close());
    QCOMPARE(f.nb.value(ids.art, "info").toString(), QStringLiteral("code!"));
}

// The edit dialog's OK with a title another program changed meanwhile asks
// before it writes; the inputs nobody else touched raise no question.
void TestSaveConflicts::dialogOkAsksAboutItsInputs() {
    Ids ids;
    WindowFixture f(notebook(ids));
    // A QPointer becomes null once the dialog is deleted, which the QTRY_VERIFY further down
    // relies on.
    QPointer<TAddF> dlg = editDialog(f, ids.art);
    QVERIFY(dlg);
    // Changed after the dialog read the row: the title is an input the user edits next, the
    // example is not.
    f.nb.exec(QStringLiteral("UPDATE delphi SET Title='Outside', Demoinfo='outside demo'"));
    dlg->cxTextEdit1->setText(QStringLiteral("Mine"));
    dlg->RichEdit1->setPlainText(QStringLiteral("my notes"));

    // Cancel to the conflict question must leave the dialog open and write nothing, not even the
    // unconflicted notes.
    f.boxes.answer(QMessageBox::Cancel);
    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
    QCOMPARE(f.boxes.asked.size(), 1);
    QVERIFY2(isConflictQuestion(f.boxes.asked.first(), "Art", "标题"),
             qPrintable(f.boxes.asked.first().text));
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(f.nb.value(ids.art, "Title").toString(), QStringLiteral("Outside"));
    QCOMPARE(f.nb.value(ids.art, "Richinfo").toString(), QStringLiteral("notes"));

    // Yes keeps the user's inputs and the dialog closes.
    f.boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
    // The dialog is deleted after close, so the pointer is polled until it turns null.
    QTRY_VERIFY(dlg.isNull());
    const QVariantMap row = f.nb.row(ids.art);
    QCOMPARE(row.value("Title").toString(), QStringLiteral("Mine"));
    QCOMPARE(row.value("Richinfo").toString(), QStringLiteral("my notes"));
    // The example was not edited in the dialog, so the outside value is not overwritten.
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("outside demo"));
}

void TestSaveConflicts::dialogTitleBarClose_data() {
    QTest::addColumn<bool>("edit"); // 修改文章, else 新建文章
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("stored");
    QTest::newRow("edit, yes") << true << true << QMessageBox::Yes << false << true;
    QTest::newRow("edit, no") << true << true << QMessageBox::No << false << false;
    QTest::newRow("edit, cancel") << true << true << QMessageBox::Cancel << true << false;
    // With nothing typed no question is asked, the queued answer goes unused and the dialog closes
    // without writing.
    QTest::newRow("edit, nothing typed") << true << false << QMessageBox::Yes << false << false;
    QTest::newRow("new, yes") << false << true << QMessageBox::Yes << false << true;
    QTest::newRow("new, cancel") << false << true << QMessageBox::Cancel << true << false;
}

void TestSaveConflicts::dialogTitleBarClose() {
    QFETCH(bool, edit);
    QFETCH(bool, typed);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, stays);
    QFETCH(bool, stored);
    Ids ids;
    WindowFixture f(notebook(ids));
    QPointer<TAddF> dlg;
    if (edit) {
        dlg = editDialog(f, ids.art);
    } else {
        // A new article is created inside the folder selected here.
        f.clickFolderTree(ids.folder);
        f.w->AddwExecute();
        dlg = TAddF::openFor(f.w.get()).value(0);
    }
    QVERIFY(dlg);
    // Counted after the dialog opened, so only a row written by the close is measured.
    const int rowsBefore = f.nb.rowCount();
    if (typed) {
        dlg->cxTextEdit1->setText(QStringLiteral("Typed"));
        dlg->SynMemo1->setWholeText(QStringLiteral("typed code"));
    }
    f.boxes.answer(answer);
    // close() returns false exactly when the answer keeps the dialog open.
    QCOMPARE(dlg->close(), !stays);

    QCOMPARE(f.boxes.asked.size(), typed ? 1 : 0);
    if (typed) {
        const AskedBox &box = f.boxes.asked.first();
        QCOMPARE(box.text, QStringLiteral("是否保存修改？"));
        QCOMPARE(box.caption, QStringLiteral("提示"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    if (stays) {
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->cxTextEdit1->text(), QStringLiteral("Typed"));
    } else {
        QTRY_VERIFY(dlg.isNull());
    }
    if (edit) {
        QCOMPARE(f.nb.value(ids.art, "Title").toString(),
                 stored ? QStringLiteral("Typed") : QStringLiteral("Art"));
        QCOMPARE(f.nb.value(ids.art, "info").toString(),
                 stored ? QStringLiteral("typed code") : QStringLiteral("code"));
    } else {
        // A new article adds one row only on Yes; No and Cancel add none.
        QCOMPARE(f.nb.rowCount(), rowsBefore + (stored ? 1 : 0));
    }
}

// Readings by another copy of the program between two of this window's add up.
void TestSaveConflicts::readingsElsewhereAddUp() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.art);
    // Showing the article once counts one reading.
    QCOMPARE(f.nb.value(ids.art, "Read").toInt(), 1);
    // Another copy adds 5 behind the window's back, giving 6 in the file.
    f.nb.exec(QStringLiteral("UPDATE delphi SET Read=Read+5 WHERE NodeId=%1").arg(ids.art));
    f.clickFolderTree(ids.other);
    f.clickFolderTree(ids.art);
    // The window adds its own reading to the stored 6, giving 7, rather than writing 2 from its
    // own count.
    QCOMPARE(f.nb.value(ids.art, "Read").toInt(), 7);
    // The caption shows 6, one less than the 7 now stored.
    QCOMPARE(f.w->dxLayoutLabeledItem2->caption(), QStringLiteral("阅读：（6）"));
}

QTEST_MAIN(TestSaveConflicts)
#include "tst_saveconflicts.moc"
