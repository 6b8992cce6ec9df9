// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "ui/CodeEditor.h"
#include "ui/FolderListModel.h"
#include "ui/MsgBox.h"
#include "ui/UAdd.h"
#include "ui/UAddF.h"
#include "ui/UDM.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace {

// Every box the dialogs ask for, answered with OK.
QList<MsgBox::Request> boxes;

// Joins the text of each recorded box in the order they were asked for, so one QCOMPARE checks the
// whole sequence of messages; an empty list means no box was shown.
QStringList boxTexts() {
    QStringList out;
    for (const auto &b : std::as_const(boxes))
        out << b.text;
    return out;
}

// The notebook every test starts from: two folders share a title, and the
// article sits in the second of them.
struct Fixture {
    // The notebook file the dialogs write to; tests read rows back from it directly with row() and
    // value() to see what was really stored.
    TestNotebook nb;
    // Node ids of the four rows the constructor inserts. same1 and same2 share the title "Same",
    // so a choice made by title can be told apart from a choice made by key.
    qint64 alpha = 0, same1 = 0, same2 = 0, article = 0;
    // Data module opened on the notebook's path. Tests locate, edit, post and delete through its
    // FDQuery1 as the program would, and after an insert its current row's NodeId gives the new
    // row's id.
    std::unique_ptr<TDM> dm;
    // Window passed to every dialog as owner; the look tests compare dialog centres with its
    // geometry, and the owner tests close dialogs through it.
    std::unique_ptr<QWidget> owner;

    Fixture() {
        alpha = nb.addFolder(QStringLiteral("Alpha"));
        same1 = nb.addFolder(QStringLiteral("Same"));
        same2 = nb.addFolder(QStringLiteral("Same"));
        // The trailing 4 and 1 come back later as the Read and shuqian columns, which an edit must
        // leave as they were.
        article = nb.addArticle(QStringLiteral("Art"), same2, QStringLiteral("code"),
                                QStringLiteral("demo"), QStringLiteral("notes"),
                                QStringLiteral("2024-03-05"), 4, 1);
        // Created after the four rows are in the file, on the same path that nb wrote.
        dm = std::make_unique<TDM>(nullptr, nb.path());
        owner = std::make_unique<QWidget>();
        owner->setGeometry(20, 20, 760, 740); // within the 800 x 800 offscreen screen
        owner->show();
    }

    // Shown like the main window shows them, with the keyboard in the dialog.
    TAdd *folderDialog(int tag, qint64 node) {
        // nid is the folder's node id as a decimal string. Tag picks the mode: in these tests 0
        // adds a folder under nid, 1 renames nid, and any other value writes nothing and shows no
        // box.
        auto *dlg = new TAdd(owner.get());
        dlg->nid = QString::number(node);
        dlg->Tag = tag;
        dlg->show();
        // Waiting for activation lets key clicks and focus checks reach the dialog; if the wait
        // fails it only warns, and the checks that follow then fail.
        if (!QTest::qWaitForWindowActive(dlg))
            qWarning("folder dialog not active");
        return dlg;
    }
    // parentNid and id preset the folder key and title the picker chooses from. In edit mode (tag
    // 1) nid is always the fixture's article. Empty defaults leave no folder chosen, which the
    // "new, no folder" row relies on.
    TAddF *articleDialog(int tag, const QString &parentNid = {}, const QString &title = {}) {
        auto *dlg = new TAddF(owner.get());
        dlg->Tag = tag;
        dlg->parentNid = parentNid;
        dlg->id = title;
        if (tag == 1)
            dlg->nid = QString::number(article);
        dlg->show();
        if (!QTest::qWaitForWindowActive(dlg))
            qWarning("article dialog not active");
        return dlg;
    }
    // The picker shows the title of the chosen folder, so this text names the folder an add would
    // use.
    QString pickerText(TAddF *dlg) const { return dlg->cxLookupComboBox1->currentText(); }
};

// A real mouse click, so the dialog's own click handling runs instead of a direct slot call.
void click(QPushButton *b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// Each private slot is a Qt Test function; a slot ending in _data supplies the rows for the slot
// of the same name, and init and cleanup run around every function and row.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void folderDialogWrites_data();
    void folderDialogWrites();
    void folderDialogRefuses_data();
    void folderDialogRefuses();
    void folderDialogLook();

    void articleDialogAdds_data();
    void articleDialogAdds();
    void continuousAddKeepsFolderAndClearsTexts();
    void articleDialogEdits_data();
    void articleDialogEdits();
    void articleDialogRefuses_data();
    void articleDialogRefuses();
    void articleDialogKeysAndFocus();
    void articleDialogPagesLookAlike();
    void editorCommandsFollowActiveTab();
    void blankLineRemovalChangesOnlyWhatIsBlank_data();
    void blankLineRemovalChangesOnlyWhatIsBlank();

    void cancelAndKeysWriteNothing();
    void refusedWriteKeepsDialogOpen_data();
    void refusedWriteKeepsDialogOpen();
    void buttonCentring_data();
    void buttonCentring();
    void pickerFollowsFolderList();
    void dialogsGoWithTheirOwner();
    void messageBoxesComeInFrontOfTopmostDialogs();
    void editDialogFollowsWritesElsewhere();
};

// Installs a responder so that every message box a dialog asks for is recorded in boxes and
// answered OK at once, with no window shown and no wait for a user.
void TestDialogs::init() {
    boxes.clear();
    MsgBox::setResponder([](const MsgBox::Request &r) {
        boxes << r;
        return QMessageBox::Ok;
    });
}

void TestDialogs::cleanup() {
    // Resets the responder after each test, so a replacement installed inside a test, as
    // editDialogFollowsWritesElsewhere does, cannot reach the next one.
    MsgBox::setResponder({});
}

// ---------------------------------------------------------------- folder dialog

void TestDialogs::folderDialogWrites_data() {
    // tag 0 adds and tag 1 renames; topLevel sets the box that puts a new folder at the top
    // instead of under the given one.
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("topLevel");
    QTest::addColumn<QString>("title");
    QTest::newRow("new under the folder") << 0 << false << "Sub";
    QTest::newRow("new at the top") << 0 << true << "Top";
    // Three spaces count as a title: they are stored exactly as typed, without trimming.
    QTest::newRow("blanks are a title") << 0 << false << "   ";
    // Renaming keeps the surrounding spaces too. same1 is already top-level, so the ParentId check
    // only shows it stays 0 while the top-level box is checked.
    QTest::newRow("rename ignores top-level box") << 1 << true << " New name ";
}

void TestDialogs::folderDialogWrites() {
    QFETCH(int, tag);
    QFETCH(bool, topLevel);
    QFETCH(QString, title);
    // A fresh Fixture per row, so every row starts from the same four rows and an empty box
    // record.
    Fixture fx;
    const int rowsBefore = fx.nb.rowCount();
    TAdd *dlg = fx.folderDialog(tag, fx.same1);
    // Typed key by key, as a user would, rather than set in one call.
    QTest::keyClicks(dlg->cxTextEdit1, title);
    dlg->CheckBox1->setChecked(topLevel);
    click(dlg->cxButton1);

    QVERIFY(boxes.isEmpty());
    QVERIFY(!dlg->isVisible());
    // The folder dialog only hides with Accepted; it is not deleted, so dlg can still be read
    // here.
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    if (tag == 1) {
        QCOMPARE(fx.nb.rowCount(), rowsBefore);
        const QVariantMap row = fx.nb.row(fx.same1);
        QCOMPARE(row.value("Title").toString(), title);
        QCOMPARE(row.value("ParentId").toLongLong(), 0);
        QCOMPARE(row.value("type").toInt(), 0);
        return;
    }
    QCOMPARE(fx.nb.rowCount(), rowsBefore + 1);
    // After an add, FDQuery1 stands on the inserted row, so its NodeId names the new folder.
    const qint64 id = fx.dm->FDQuery1.fieldInt(NoteColumns::NodeId);
    const QVariantMap row = fx.nb.row(id);
    QCOMPARE(row.value("Title").toString(), title);
    QCOMPARE(row.value("ParentId").toLongLong(), topLevel ? 0 : fx.same1);
    QCOMPARE(row.value("type").toInt(), 0);
    // The new folder must also be found in FDMemFenLei, the data module's other record set, not
    // only in the file.
    QVERIFY(fx.dm->FDMemFenLei.locate(NoteColumns::NodeId, QString::number(id)));
}

void TestDialogs::folderDialogRefuses_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("deleteFirst");
    QTest::addColumn<QString>("message");
    // focusAfter names the widget that must hold focus after the refusal: only a new folder with
    // an empty title sends focus back to the title box; the other rows leave it on OK.
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("new, empty title") << 0 << "" << false << "目录标题不能为空"
                                      << "cxTextEdit1";
    QTest::newRow("rename, empty title") << 1 << "" << false << "目录标题不能为空"
                                         << "cxButton1";
    QTest::newRow("rename, folder gone") << 1 << "X" << true << "该目录已不存在，无法保存"
                                         << "cxButton1";
    // Tag 7 is no known mode: the press writes nothing and shows no box, so the expected message
    // is empty.
    QTest::newRow("unknown mode") << 7 << "X" << false << ""
                                  << "cxButton1";
}

void TestDialogs::folderDialogRefuses() {
    QFETCH(int, tag);
    QFETCH(QString, title);
    QFETCH(bool, deleteFirst);
    QFETCH(QString, message);
    QFETCH(QString, focusAfter);
    Fixture fx;
    // alpha is deleted through the data module before the dialog opens, so the rename targets a
    // folder that no longer exists.
    if (deleteFirst) {
        QVERIFY(fx.dm->FDQuery1.locate(NoteColumns::NodeId, QString::number(fx.alpha)));
        fx.dm->FDQuery1.deleteRow();
    }
    // Counted after any delete, so the comparison below sees only what the press did.
    const int rowsBefore = fx.nb.rowCount();
    TAdd *dlg = fx.folderDialog(tag, fx.alpha);
    // setText rather than typing, since the title may be empty.
    dlg->cxTextEdit1->setText(title);
    // Focus is put on OK first, so the focus check shows whether the refusal moved it.
    dlg->cxButton1->setFocus();
    click(dlg->cxButton1);

    // Exactly one box with the row's message, or none when the message is empty.
    QCOMPARE(boxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!boxes.isEmpty()) {
        // Every refusal box uses the same caption, offers only OK and has no icon.
        QCOMPARE(boxes.first().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(boxes.first().icon, QMessageBox::NoIcon);
    }
    QVERIFY(dlg->isVisible());
    QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
    QCOMPARE(fx.nb.rowCount(), rowsBefore);
    // The title can only be checked while alpha still exists.
    if (!deleteFirst)
        QCOMPARE(fx.nb.value(fx.alpha, "Title").toString(), QStringLiteral("Alpha"));
    // The refused title stays in the box so the user can correct it.
    QCOMPARE(dlg->cxTextEdit1->text(), title);
}

void TestDialogs::folderDialogLook() {
    Fixture fx;
    TAdd *dlg = fx.folderDialog(0, fx.alpha);
    QCOMPARE(dlg->objectName(), QStringLiteral("Add"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("新建目录"));
    // Fixed size and label text; the title bar offers neither minimize nor maximize, and the
    // top-level box starts unchecked.
    QCOMPARE(dlg->size(), QSize(334, 191));
    QCOMPARE(dlg->Panel1->text(), QStringLiteral("    新建节点的默认语法高亮与父节点相同"));
    QVERIFY(!dlg->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!dlg->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!dlg->CheckBox1->isChecked());
    // Centred over the main window.
    QVERIFY((dlg->geometry().center() - fx.owner->geometry().center()).manhattanLength() <= 4);
    // Keyboard: title box first, then OK, Cancel and the top-level box.
    QCOMPARE(QApplication::focusWidget(), dlg->cxTextEdit1);
    // Four Tab presses walk the whole cycle and end back on the title box, which shows the chain
    // is closed.
    QStringList chain;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(chain, (QStringList{"cxButton1", "cxButton2", "CheckBox1", "cxTextEdit1"}));
}

// ---------------------------------------------------------------- article dialog

void TestDialogs::articleDialogAdds_data() {
    // topLevel checks the box that stores the article at the top (ParentId 0) instead of in the
    // picked folder.
    QTest::addColumn<bool>("topLevel");
    QTest::addColumn<QString>("title");
    QTest::newRow("in the picked folder") << false << "New";
    QTest::newRow("at the top") << true << "New";
    QTest::newRow("blanks are a title") << false << "  ";
}

void TestDialogs::articleDialogAdds() {
    QFETCH(bool, topLevel);
    QFETCH(QString, title);
    Fixture fx;
    const int rowsBefore = fx.nb.rowCount();
    // The key points at same2 while the title "Same" also fits same1; the ParentId check below
    // shows the key decided.
    QPointer<TAddF> dlg = fx.articleDialog(0, QString::number(fx.same2), QStringLiteral("Same"));
    QCOMPARE(fx.pickerText(dlg), QStringLiteral("Same"));
    QTest::keyClicks(dlg->cxTextEdit1, title);
    dlg->CheckBox1->setChecked(topLevel);
    dlg->RichEdit1->setPlainText(QStringLiteral("说明"));
    // From the checks below, RichEdit1 is stored as Richinfo, SynMemo1 as info and SynMemo2 as
    // Demoinfo.
    dlg->SynMemo1->setWholeText(QStringLiteral("begin\nend;"));
    dlg->SynMemo2->setWholeText(QStringLiteral("demo()"));
    click(dlg->cxButton1);

    QVERIFY(boxes.isEmpty());
    // The article dialog deletes itself after a stored add; QTRY_VERIFY keeps polling until the
    // QPointer turns null, since the deletion may come later in the event loop.
    QTRY_VERIFY(dlg.isNull());
    QCOMPARE(fx.nb.rowCount(), rowsBefore + 1);
    const QVariantMap row = fx.nb.row(fx.dm->FDQuery1.fieldInt(NoteColumns::NodeId));
    QCOMPARE(row.value("Title").toString(), title);
    QCOMPARE(row.value("ParentId").toLongLong(), topLevel ? 0 : fx.same2);
    QCOMPARE(row.value("Richinfo").toString(), QStringLiteral("说明"));
    QCOMPARE(row.value("info").toString(), QStringLiteral("begin\nend;"));
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("demo()"));
    // A new article gets today's date as yyyy-MM-dd; type 1 marks an article where folders have 0.
    QCOMPARE(row.value("CreateTime").toString(), QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(row.value("type").toInt(), 1);
}

void TestDialogs::continuousAddKeepsFolderAndClearsTexts() {
    Fixture fx;
    QPointer<TAddF> dlg = fx.articleDialog(0, QString::number(fx.alpha));
    // CheckBox2 keeps the dialog open after each stored article so several can be added in a row.
    dlg->CheckBox2->setChecked(true);
    // Page 5 is shown so the loop can check that the current tab survives a stored add.
    dlg->scGPPageControl1->setCurrentWidget(dlg->scGPPageControlPage5);
    const qint64 firstBefore = fx.nb.rowCount();
    for (const QString &title : {QStringLiteral("One"), QStringLiteral("Two")}) {
        dlg->cxTextEdit1->setText(title);
        dlg->RichEdit1->setPlainText(title + QStringLiteral(" notes"));
        dlg->SynMemo1->setWholeText(title + QStringLiteral(" code"));
        dlg->SynMemo2->setWholeText(title + QStringLiteral(" demo"));
        click(dlg->cxButton1);
        QVERIFY(!dlg.isNull());
        QVERIFY(dlg->isVisible());
        // After each add, the four texts are cleared, while folder, top-level box, check boxes and
        // tab stay, and focus returns to the title for the next article.
        QVERIFY(dlg->cxTextEdit1->text().isEmpty());
        QVERIFY(dlg->RichEdit1->toPlainText().isEmpty());
        QVERIFY(dlg->SynMemo1->wholeText().isEmpty());
        QVERIFY(dlg->SynMemo2->wholeText().isEmpty());
        QCOMPARE(fx.pickerText(dlg), QStringLiteral("Alpha"));
        QVERIFY(!dlg->CheckBox1->isChecked());
        QVERIFY(dlg->CheckBox2->isChecked());
        // CheckBox3 (stay in front) starts checked and is never touched here.
        QVERIFY(dlg->CheckBox3->isChecked());
        QCOMPARE(dlg->scGPPageControl1->currentWidget(), dlg->scGPPageControlPage5);
        QCOMPARE(QApplication::focusWidget(), dlg->cxTextEdit1);
        // FDQuery1 stands on the row each pass just inserted, so every pass checks its own
        // article.
        const QVariantMap row = fx.nb.row(fx.dm->FDQuery1.fieldInt(NoteColumns::NodeId));
        QCOMPARE(row.value("Title").toString(), title);
        QCOMPARE(row.value("ParentId").toLongLong(), fx.alpha);
        QCOMPARE(row.value("info").toString(), title + " code");
        QCOMPARE(row.value("Demoinfo").toString(), title + " demo");
        QCOMPARE(row.value("Richinfo").toString(), title + " notes");
    }
    QCOMPARE(fx.nb.rowCount(), firstBefore + 2);
    QVERIFY(boxes.isEmpty());
}

void TestDialogs::articleDialogEdits_data() {
    QTest::addColumn<QString>("parentNid"); // "s1"/"s2" name the two "Same" folders
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("shownRow");        // in the picker; folders in record-set order
    QTest::addColumn<QString>("parentAfter"); // "s1", "s2"
    // Rows in record-set order are alpha 0, same1 1 and same2 2, so the key for same2 must show
    // row 2 although same1 shares its title.
    QTest::newRow("key wins over a shared title") << "s2"
                                                  << "Same" << 2 << "s2";
    // Without a key the first folder with that title, same1 at row 1, is shown, and OK moves the
    // article there.
    QTest::newRow("by title alone: the first of that title") << ""
                                                             << "Same" << 1 << "s1";
    // With no folder shown (index -1), OK keeps the article's stored parent same2.
    QTest::newRow("no folder shown keeps the folder") << ""
                                                      << "" << -1 << "s2";
    // Key "0" stands for top level: the picker shows nothing and the parent stays same2; an
    // unknown key does the same.
    QTest::newRow("top-level article shows none") << "0"
                                                  << "Same" << -1 << "s2";
    QTest::newRow("unknown key shows none") << "99999"
                                            << "Alpha" << -1 << "s2";
}

void TestDialogs::articleDialogEdits() {
    QFETCH(QString, parentNid);
    QFETCH(QString, title);
    QFETCH(int, shownRow);
    QFETCH(QString, parentAfter);
    Fixture fx;
    // Maps "s1" and "s2" to the folders' decimal ids; any other string passes through, so "", "0"
    // and "99999" reach the dialog unchanged.
    auto key = [&](const QString &s) {
        return s == "s1" ? QString::number(fx.same1) : s == "s2" ? QString::number(fx.same2) : s;
    };
    const int rowsBefore = fx.nb.rowCount();
    QPointer<TAddF> dlg = fx.articleDialog(1, key(parentNid), title);
    QCOMPARE(dlg->cxLookupComboBox1->currentIndex(), shownRow);
    dlg->cxTextEdit1->setText(QStringLiteral("Renamed"));
    dlg->RichEdit1->setPlainText(QStringLiteral("n2"));
    dlg->SynMemo1->setWholeText(QStringLiteral("c2"));
    dlg->SynMemo2->setWholeText(QStringLiteral("d2"));
    dlg->CheckBox2->setChecked(true); // "continue adding" does not count when editing
    click(dlg->cxButton1);

    QVERIFY(boxes.isEmpty());
    QTRY_VERIFY(dlg.isNull());
    // An edit never adds a row, even with CheckBox2 checked.
    QCOMPARE(fx.nb.rowCount(), rowsBefore);
    const QVariantMap row = fx.nb.row(fx.article);
    QCOMPARE(row.value("ParentId").toString(), key(parentAfter));
    QCOMPARE(row.value("Title").toString(), QStringLiteral("Renamed"));
    QCOMPARE(row.value("Richinfo").toString(), QStringLiteral("n2"));
    QCOMPARE(row.value("info").toString(), QStringLiteral("c2"));
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("d2"));
    // Columns the dialog does not show keep their stored values: the fixture's date, Read 4 and
    // shuqian 1.
    QCOMPARE(row.value("CreateTime").toString(), QStringLiteral("2024-03-05"));
    QCOMPARE(row.value("type").toInt(), 1);
    QCOMPARE(row.value("Read").toInt(), 4);
    QCOMPARE(row.value("shuqian").toInt(), 1);
}

void TestDialogs::articleDialogRefuses_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("pickFolder");
    QTest::addColumn<bool>("deleteFirst");
    QTest::addColumn<QString>("message");
    // pickFolder false leaves parentNid empty so no folder is chosen; deleteFirst removes the
    // article after the dialog opened; tag 3 is no known mode and shows no box.
    QTest::newRow("new, empty title") << 0 << "" << true << false << "文章标题不能为空";
    QTest::newRow("edit, empty title") << 1 << "" << true << false << "文章标题不能为空";
    QTest::newRow("new, no folder") << 0 << "T" << false << false << "请选择文章所属的分类";
    QTest::newRow("edit, article gone") << 1 << "T" << true << true << "该文章已被删除，无法保存";
    QTest::newRow("unknown mode") << 3 << "T" << true << false << "";
}

void TestDialogs::articleDialogRefuses() {
    QFETCH(int, tag);
    QFETCH(QString, title);
    QFETCH(bool, pickFolder);
    QFETCH(bool, deleteFirst);
    QFETCH(QString, message);
    Fixture fx;
    QPointer<TAddF> dlg = fx.articleDialog(tag, pickFolder ? QString::number(fx.alpha) : QString());
    // Deleted after the dialog is shown, so the edit dialog still holds the key of a vanished
    // article.
    if (deleteFirst) {
        QVERIFY(fx.dm->FDQuery1.locate(NoteColumns::NodeId, QString::number(fx.article)));
        fx.dm->FDQuery1.deleteRow();
    }
    const int rowsBefore = fx.nb.rowCount();
    // Snapshot taken after any delete, so the check below covers only the press.
    const QVariantMap articleBefore = fx.nb.row(fx.article);
    dlg->cxTextEdit1->setText(title);
    // Typed code that a refused press must leave in place.
    dlg->SynMemo1->setWholeText(QStringLiteral("kept"));
    dlg->cxButton1->setFocus();
    click(dlg->cxButton1);

    QCOMPARE(boxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!boxes.isEmpty()) {
        QCOMPARE(boxes.first().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.first().icon, QMessageBox::NoIcon);
    }
    // One pass of the event loop, so a deferred close or deletion would happen before the checks
    // below.
    QTest::qWait(0);
    QVERIFY(!dlg.isNull());
    QVERIFY(dlg->isVisible());
    // In every refusal of the article dialog focus stays on OK.
    QCOMPARE(QApplication::focusWidget(), dlg->cxButton1);
    QCOMPARE(fx.nb.rowCount(), rowsBefore);
    QCOMPARE(fx.nb.row(fx.article), articleBefore);
    QCOMPARE(dlg->cxTextEdit1->text(), title);
    QCOMPARE(dlg->SynMemo1->wholeText(), QStringLiteral("kept"));
}

// Both pages start their strip with the 45 px block; the tabs are 30 high.
void TestDialogs::articleDialogPagesLookAlike() {
    Fixture fx;
    // Opened with no folder: the layout does not depend on one.
    QPointer<TAddF> dlg = fx.articleDialog(0);
    QCOMPARE(dlg->scGPPageControl1->tabBar()->tabRect(0).height(), 30);
    for (QWidget *page : {dlg->scGPPageControlPage4, dlg->scGPPageControlPage5}) {
        dlg->scGPPageControl1->setCurrentWidget(page);
        // Lets layout place the toolbar on the newly shown page before its position is read.
        QApplication::processEvents();
        // ToolBar1 sits on page 4 and ToolBar2 on page 5.
        QToolBar *bar = page == dlg->scGPPageControlPage4 ? dlg->ToolBar1 : dlg->ToolBar2;
        QCOMPARE(bar->mapTo(page, QPoint()).x(), 45);
    }
    dlg->close();
}

void TestDialogs::articleDialogKeysAndFocus() {
    Fixture fx;
    QPointer<TAddF> dlg = fx.articleDialog(0, QString::number(fx.alpha));
    QCOMPARE(dlg->objectName(), QStringLiteral("AddF"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("新建文章"));
    // The dialog has no parent widget although it was built with an owner, yet
    // dialogsGoWithTheirOwner shows it still goes when that owner is deleted.
    QCOMPARE(dlg->parentWidget(), nullptr);
    QCOMPARE(dlg->size(), QSize(548, 561));
    // Centred over the owner within 4 px, and opened on page 4 with focus in the title.
    QVERIFY((dlg->geometry().center() - fx.owner->geometry().center()).manhattanLength() <= 4);
    QCOMPARE(dlg->scGPPageControl1->currentWidget(), dlg->scGPPageControlPage4);
    QCOMPARE(QApplication::focusWidget(), dlg->cxTextEdit1);

    // Tab walks from the picker to the shown editor, where it indents; from
    // OK on to the check boxes; Shift+Tab from OK goes back to the shown editor.
    auto tabsFrom = [](QWidget *start, int count, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Sets focus on start, then presses Tab count times and records where focus lands after
        // each press.
        start->setFocus();
        QStringList chain;
        for (int i = 0; i < count; ++i) {
            // The key goes to the window's current focus widget, so once an editor keeps focus the
            // next Tab reaches that editor again.
            QTest::keyClick(start->window()->focusWidget(), Qt::Key_Tab, mods);
            QWidget *now = QApplication::focusWidget();
            chain << (now ? now->objectName() : QStringLiteral("<none>"));
        }
        return chain;
    };
    // The fifth press stays in SynMemo1 because Tab there indents instead of moving on; the next
    // check finds the indent at the start of the text.
    QCOMPARE(tabsFrom(dlg->cxLookupComboBox1, 5),
             (QStringList{"cxTextEdit1", "CheckBox1", "RichEdit1", "SynMemo1", "SynMemo1"}));
    QVERIFY(dlg->SynMemo1->wholeText().startsWith(QStringLiteral("  ")));
    QCOMPARE(tabsFrom(dlg->cxButton1, 3), (QStringList{"cxButton2", "CheckBox2", "CheckBox3"}));
    // Shift+Tab from OK goes to the editor of the tab being shown: SynMemo1 on page 4, SynMemo2 on
    // page 5.
    QCOMPARE(tabsFrom(dlg->cxButton1, 1, Qt::ShiftModifier), QStringList{"SynMemo1"});
    dlg->scGPPageControl1->setCurrentWidget(dlg->scGPPageControlPage5);
    QCOMPARE(tabsFrom(dlg->cxButton1, 1, Qt::ShiftModifier), QStringList{"SynMemo2"});

    // Neither Esc nor Enter closes or saves.
    const int rowsBefore = fx.nb.rowCount();
    // With a title typed, Return and Escape in the title box neither store nor close; qWait(0)
    // lets any deferred close happen before the check.
    dlg->cxTextEdit1->setText(QStringLiteral("T"));
    QTest::keyClick(dlg->cxTextEdit1, Qt::Key_Return);
    QTest::keyClick(dlg->cxTextEdit1, Qt::Key_Escape);
    QTest::qWait(0);
    QVERIFY(!dlg.isNull() && dlg->isVisible());
    QCOMPARE(fx.nb.rowCount(), rowsBefore);

    // Shown on top from the start; the box takes it back without closing.
    QVERIFY(dlg->CheckBox3->isChecked());
    // The stay-on-top flag follows CheckBox3. In Qt, setWindowFlags hides a shown widget, so the
    // visibility checks show the dialog is shown again after each change.
    QVERIFY(dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dlg->CheckBox3->setChecked(false);
    QVERIFY(!dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(dlg->isVisible());
    dlg->CheckBox3->setChecked(true);
    QVERIFY(dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(dlg->isVisible());
}

void TestDialogs::editorCommandsFollowActiveTab() {
    Fixture fx;
    QPointer<TAddF> dlg = fx.articleDialog(0, QString::number(fx.alpha));
    // SynMemo1 holds one empty line and SynMemo2 one line of a single space.
    dlg->SynMemo1->setWholeText(QStringLiteral("a\n\nb"));
    dlg->SynMemo2->setWholeText(QStringLiteral("x\n \ny"));
    // Save and ToolButton4 start disabled in a new-article dialog.
    QVERIFY(!dlg->Save->isEnabled());
    QVERIFY(!dlg->ToolButton4->isEnabled());

    // The first bar's button acts on the second editor once its tab is shown.
    dlg->scGPPageControl1->setCurrentWidget(dlg->scGPPageControlPage5);
    // With page 5 shown, "x\n \ny" becomes "x\ny": a line of spaces counts as blank, and SynMemo1
    // is left alone.
    dlg->DelToclip->trigger();
    QCOMPARE(dlg->SynMemo2->wholeText(), QStringLiteral("x\ny"));
    QCOMPARE(dlg->SynMemo1->wholeText(), QStringLiteral("a\n\nb"));
    QTest::mouseClick(dlg->ToolButton10, Qt::LeftButton);
    dlg->scGPPageControl1->setCurrentWidget(dlg->scGPPageControlPage4);
    // Back on page 4, the same command turns "a\n\nb" into "a\nb" in SynMemo1.
    QTest::mouseClick(dlg->ToolButton5, Qt::LeftButton);
    QCOMPARE(dlg->SynMemo1->wholeText(), QStringLiteral("a\nb"));

    // Copy and paste go through the clipboard from and into the shown editor.
    dlg->SynMemo1->selectAll();
    // Copies SynMemo1's selection to the clipboard.
    QTest::mouseClick(dlg->ToolButton2, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
    dlg->scGPPageControl1->setCurrentWidget(dlg->scGPPageControlPage5);
    dlg->SynMemo2->selectAll();
    // Paste replaces SynMemo2's selected text with the clipboard's "a\nb"; cut then empties
    // SynMemo2 and leaves SynMemo1 as it was.
    dlg->PasteFrom->trigger();
    QCOMPARE(dlg->SynMemo2->wholeText(), QStringLiteral("a\nb"));
    dlg->SynMemo2->selectAll();
    dlg->CutToClip->trigger();
    QVERIFY(dlg->SynMemo2->wholeText().isEmpty());
    QCOMPARE(dlg->SynMemo1->wholeText(), QStringLiteral("a\nb"));
    // Editor commands never write to the file: the stored code is still the fixture's "code".
    QCOMPARE(fx.nb.row(fx.article).value("info").toString(), QStringLiteral("code"));
}

// ---------------------------------------------------------------- both dialogs

// Only a real removal changes the text; the dialog then holds input that
// OK has not stored, and otherwise it does not.
void TestDialogs::blankLineRemovalChangesOnlyWhatIsBlank_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("left");
    // Empty text and text without a blank line stay as they are; a single line of spaces is
    // removed entirely.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no blank line") << "a\n b"
                                   << "a\n b";
    QTest::newRow("only line blank") << "   "
                                     << "";
}

void TestDialogs::blankLineRemovalChangesOnlyWhatIsBlank() {
    QFETCH(QString, text);
    QFETCH(QString, left);
    Fixture fx;
    // Built and preset by hand as an edit dialog, without waiting for activation.
    auto *dlg = new TAddF(fx.owner.get());
    dlg->Tag = 1;
    dlg->nid = QString::number(fx.article);
    dlg->parentNid = QString::number(fx.same2);
    dlg->SynMemo1->setWholeText(text);
    dlg->show();
    QTest::mouseClick(dlg->ToolButton5, Qt::LeftButton);
    QCOMPARE(dlg->SynMemo1->wholeText(), left);
    // The modified flag and hasUnsavedInput turn true only when the command really changed the
    // text.
    QCOMPARE(dlg->SynMemo1->isModifiedFlag(), left != text);
    QCOMPARE(dlg->hasUnsavedInput(), left != text);
    // The command writes nothing to the file and shows no box.
    QCOMPARE(fx.nb.value(fx.article, "info").toString(), QStringLiteral("code"));
    QVERIFY(boxes.isEmpty());
}

void TestDialogs::cancelAndKeysWriteNothing() {
    Fixture fx;
    const int rowsBefore = fx.nb.rowCount();
    TAdd *folder = fx.folderDialog(0, fx.alpha);
    QTest::keyClicks(folder->cxTextEdit1, QStringLiteral("F"));
    // Return and Escape in the title box do not close the folder dialog; only Cancel does, with
    // Rejected.
    QTest::keyClick(folder->cxTextEdit1, Qt::Key_Return);
    QTest::keyClick(folder->cxTextEdit1, Qt::Key_Escape);
    QVERIFY(folder->isVisible());
    click(folder->cxButton2);
    QVERIFY(!folder->isVisible());
    QCOMPARE(folder->result(), int(QDialog::Rejected));

    TAdd *rename = fx.folderDialog(1, fx.alpha);
    rename->cxTextEdit1->setText(QStringLiteral("R"));
    QVERIFY(rename->close()); // the title bar's close button
    QVERIFY(!rename->isVisible());

    QPointer<TAddF> article = fx.articleDialog(0, QString::number(fx.alpha));
    article->cxTextEdit1->setText(QStringLiteral("A"));
    click(article->cxButton2);
    // Cancel deletes the article dialog, in add and in edit mode alike.
    QTRY_VERIFY(article.isNull());
    QPointer<TAddF> edit = fx.articleDialog(1, QString::number(fx.same2));
    edit->cxTextEdit1->setText(QStringLiteral("E"));
    click(edit->cxButton2);
    QTRY_VERIFY(edit.isNull());

    // None of the four dialogs wrote anything: no new row and both titles unchanged.
    QCOMPARE(fx.nb.rowCount(), rowsBefore);
    QCOMPARE(fx.nb.value(fx.alpha, "Title").toString(), QStringLiteral("Alpha"));
    QCOMPARE(fx.nb.value(fx.article, "Title").toString(), QStringLiteral("Art"));
    QVERIFY(boxes.isEmpty());
}

void TestDialogs::refusedWriteKeepsDialogOpen_data() {
    QTest::addColumn<bool>("article");
    QTest::addColumn<int>("tag");
    QTest::newRow("new folder") << false << 0;
    QTest::newRow("rename folder") << false << 1;
    QTest::newRow("new article") << true << 0;
    QTest::newRow("edit article") << true << 1;
}

void TestDialogs::refusedWriteKeepsDialogOpen() {
    QFETCH(bool, article);
    QFETCH(int, tag);
    Fixture fx;
    // Both dialog kinds are reduced to the same three pointers so one set of checks covers all
    // four rows.
    QWidget *dlg = nullptr;
    QLineEdit *title = nullptr;
    QPushButton *ok = nullptr;
    if (article) {
        auto *a = fx.articleDialog(tag, QString::number(fx.alpha));
        a->SynMemo1->setWholeText(QStringLiteral("typed code"));
        dlg = a, title = a->cxTextEdit1, ok = a->cxButton1;
    } else {
        auto *f = fx.folderDialog(tag, fx.alpha);
        dlg = f, title = f->cxTextEdit1, ok = f->cxButton1;
    }
    // QPointer turns null if the dialog is deleted, which a refused write must not do.
    QPointer<QWidget> alive(dlg);
    title->setText(QStringLiteral("Refused"));
    const int rowsBefore = fx.nb.rowCount();
    // From here the file rejects writes; the loop below undoes this by dropping the triggers
    // refuse_INSERT, refuse_UPDATE and refuse_DELETE.
    fx.nb.refuseWrites();
    click(ok);

    // One Critical box whose text carries the database's error text; the whole text is printed if
    // the check fails.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, QMessageBox::Critical);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("refused by test")),
             qPrintable(boxes.first().text));
    QTest::qWait(0);
    QVERIFY(!alive.isNull());
    QVERIFY(dlg->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Refused"));
    if (auto *a = qobject_cast<TAddF *>(dlg))
        QCOMPARE(a->SynMemo1->wholeText(), QStringLiteral("typed code"));
    QCOMPARE(fx.nb.rowCount(), rowsBefore);
    // FDQuery1 must be back in Browse state, not left in insert or edit, so the next press can
    // start a fresh write.
    QCOMPARE(fx.dm->FDQuery1.state(), NoteQuery::State::Browse);

    // Once the file takes writes again, the same press stores the row.
    for (const char *op : {"INSERT", "UPDATE", "DELETE"})
        fx.nb.exec(QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(op)));
    boxes.clear();
    // The same press, now that the file takes writes, stores the row.
    click(ok);
    QVERIFY(boxes.isEmpty());
    // A folder dialog only hides and an article dialog deletes itself, so either outcome is
    // accepted.
    QTRY_VERIFY(alive.isNull() || !alive->isVisible());
    // A new row is read from FDQuery1's current row; a rename or edit updates alpha or the
    // article.
    const qint64 written = tag == 0 ? fx.dm->FDQuery1.fieldInt(NoteColumns::NodeId)
                                    : (article ? fx.article : fx.alpha);
    QCOMPARE(fx.nb.value(written, "Title").toString(), QStringLiteral("Refused"));
}

void TestDialogs::buttonCentring_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("ok");
    QTest::addColumn<int>("cancel");
    // In every row Cancel's left edge lies 100 px right of OK's. For 550 the exact lefts are 187.5
    // and 287.5; halves round to the even neighbour, giving 188 and 288, while 548 rounds down to
    // 186 and 286.
    QTest::newRow("framed window") << 564 << 194 << 294;
    QTest::newRow("halves go to even, down") << 548 << 186 << 286;
    QTest::newRow("halves go to even, up") << 550 << 188 << 288; // 187.5, 287.5
}

void TestDialogs::buttonCentring() {
    QFETCH(int, width);
    QFETCH(int, ok);
    QFETCH(int, cancel);
    // The static helper takes the width and the two button widths (75 each) and returns OK's and
    // Cancel's left edges.
    QCOMPARE(TAddF::centredButtonLefts(width, 75, 75), std::make_pair(ok, cancel));
    Fixture fx;
    QPointer<TAddF> dlg = fx.articleDialog(0);
    // FormCanResize lays the buttons out for the given width, which must match the helper's
    // result.
    dlg->FormCanResize(width);
    QCOMPARE(dlg->cxButton1->x(), ok);
    QCOMPARE(dlg->cxButton2->x(), cancel);
}

// A folder written while the picker is open shows up in it; the picker's
// choice is a key that survives inserts, removals and re-reads, and it never
// chooses a folder by itself.
void TestDialogs::pickerFollowsFolderList() {
    Fixture fx;
    QPointer<TAddF> dlg = fx.articleDialog(0, QString::number(fx.same2));
    // The tester checks the picker's model on every change and reports any inconsistency as a test
    // failure.
    QAbstractItemModelTester tester(dlg->folderModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QComboBox *picker = dlg->cxLookupComboBox1;
    // Three entries: the three folders only, not the article.
    QCOMPARE(picker->count(), 3);

    TAdd *folder = fx.folderDialog(0, fx.alpha);
    folder->cxTextEdit1->setText(QStringLiteral("Fresh"));
    // A folder stored through another dialog appears at once as the fourth entry, with its id as
    // item data, and the choice stays on same2.
    click(folder->cxButton1);
    const qint64 fresh = fx.dm->FDQuery1.fieldInt(NoteColumns::NodeId);
    QCOMPARE(picker->count(), 4);
    QCOMPARE(picker->itemText(3), QStringLiteral("Fresh"));
    QCOMPARE(picker->itemData(3).toLongLong(), fresh);
    QCOMPARE(dlg->pickedFolder(), fx.same2);

    NoteQuery &q = fx.dm->FDQuery1;
    QVERIFY(q.locate(NoteColumns::NodeId, QString::number(fx.same2)));
    // Renaming the chosen folder through the query changes the shown text at once.
    q.edit();
    q.setField(NoteColumns::Title, QStringLiteral("Renamed"));
    q.post();
    QCOMPARE(picker->currentText(), QStringLiteral("Renamed"));

    // A full re-read keeps the entry count and the chosen key.
    fx.dm->GetData(); // a re-read from the file
    QCOMPARE(picker->count(), 4);
    QCOMPARE(dlg->pickedFolder(), fx.same2);

    QVERIFY(q.locate(NoteColumns::NodeId, QString::number(fx.same2)));
    // Deleting the chosen folder leaves none chosen: index -1 and pickedFolder 0.
    q.deleteRow();
    QCOMPARE(picker->count(), 3);
    QCOMPARE(picker->currentIndex(), -1);
    QCOMPARE(dlg->pickedFolder(), 0);

    // An empty list that gains a folder still shows none chosen.
    for (qint64 id : {fx.alpha, fx.same1, fresh}) {
        QVERIFY(q.locate(NoteColumns::NodeId, QString::number(id)));
        q.deleteRow();
    }
    QCOMPARE(picker->count(), 0);
    // A top-level folder appended to an empty list appears but is not chosen.
    q.append();
    q.setField(NoteColumns::Title, QStringLiteral("Only"));
    q.setField(NoteColumns::ParentId, 0);
    q.setField(NoteColumns::Type, 0);
    q.post();
    QCOMPARE(picker->count(), 1);
    QCOMPARE(picker->currentIndex(), -1);
}

void TestDialogs::dialogsGoWithTheirOwner() {
    Fixture fx;
    // A second owner, deleted below to check that its dialogs go with it.
    auto *owner = new QWidget;
    QPointer<TAddF> first = new TAddF(owner);
    QPointer<TAddF> second = new TAddF(owner);
    QPointer<TAddF> other = new TAddF(fx.owner.get());
    for (TAddF *d : {first.data(), second.data(), other.data()})
        d->show();
    // openFor lists only the two dialogs of this owner, not the one of fx.owner.
    QCOMPARE(TAddF::openFor(owner).size(), 2);
    // Deleting the owner deletes its dialogs immediately, since the QPointers are null without an
    // event-loop pass; the third dialog stays.
    delete owner;
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
    QVERIFY(!other.isNull());
    // closeAllFor deletes the dialogs of the given owner immediately.
    TAddF::closeAllFor(fx.owner.get());
    QVERIFY(other.isNull());
}

// A question of the main window must not open behind an article dialog
// that stays in front: the program would wait for an answer out of sight.
void TestDialogs::messageBoxesComeInFrontOfTopmostDialogs() {
    Fixture fx;
    // A Yes/No question asked with the main window as parent.
    const MsgBox::Request question{fx.owner.get(), QStringLiteral("当前内容有改动，是否要保存"),
                                   QStringLiteral("提示"), QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::Question};
    auto inFront = [&] {
        // build makes the box without showing it, so its flags can be read; the unique_ptr deletes
        // it.
        std::unique_ptr<QMessageBox> box(MsgBox::build(question));
        return box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    // With no front-staying dialog open the box does not stay on top; a new article dialog, which
    // stays in front by default, makes it do so, and unchecking CheckBox3 undoes this.
    QVERIFY(!inFront());
    QPointer<TAddF> dlg = fx.articleDialog(0);
    QVERIFY(inFront());
    dlg->CheckBox3->setChecked(false);
    QVERIFY(!inFront());
}

// The article was stored elsewhere while its dialog was open (the main
// window saved its code and example): the inputs not changed in the dialog
// follow, a changed one keeps the user's text, and OK writes no older text
// back; it asks before the dialog's example replaces the newer one, and the
// user keeps the dialog's.
void TestDialogs::editDialogFollowsWritesElsewhere() {
    Fixture fx;
    auto *dlg = new TAddF(fx.owner.get()); // preset as the edit command does
    dlg->Tag = 1;
    dlg->nid = QString::number(fx.article);
    dlg->parentNid = QString::number(fx.same2);
    // Preset to the stored values, as the edit command does, so at first every input matches the
    // file.
    dlg->cxTextEdit1->setText(QStringLiteral("Art"));
    dlg->RichEdit1->setPlainText(QStringLiteral("notes"));
    dlg->SynMemo1->setWholeText(QStringLiteral("code"));
    dlg->SynMemo2->setWholeText(QStringLiteral("demo"));
    dlg->show();
    // After showing, the user changes the title and the example but not the code.
    dlg->cxTextEdit1->setText(QStringLiteral("Retitled"));
    dlg->SynMemo2->setWholeText(QStringLiteral("dialog demo"));
    NoteQuery &q = fx.dm->FDQuery1;
    // The code and example are then stored through the data module, as if by the main window.
    QVERIFY(q.locate(NoteColumns::NodeId, QString::number(fx.article)));
    q.edit();
    q.setField(NoteColumns::Info, QStringLiteral("newer code"));
    q.setField(NoteColumns::DemoInfo, QStringLiteral("newer demo"));
    q.post();

    // The untouched code editor takes the newer code; the changed example and title keep the
    // user's text.
    QCOMPARE(dlg->SynMemo1->wholeText(), QStringLiteral("newer code"));
    QCOMPARE(dlg->SynMemo2->wholeText(), QStringLiteral("dialog demo"));
    QCOMPARE(dlg->cxTextEdit1->text(), QStringLiteral("Retitled"));
    QVERIFY(dlg->hasUnsavedInput());
    // Answer Yes to the question about replacing the newer example.
    MsgBox::setResponder([](const MsgBox::Request &r) {
        boxes << r;
        return QMessageBox::Yes;
    });
    click(dlg->cxButton1);
    // Exactly one question, and its text names the article by its stored title "Art", not the
    // retitled one.
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("“Art”的代码示例")),
             qPrintable(boxes.first().text));
    const QVariantMap row = fx.nb.row(fx.article);
    // Stored result: the newer code stays, the dialog's example replaces the newer one, and the
    // new title is written with notes and folder unchanged.
    QCOMPARE(row.value("info").toString(), QStringLiteral("newer code"));
    QCOMPARE(row.value("Demoinfo").toString(), QStringLiteral("dialog demo"));
    QCOMPARE(row.value("Title").toString(), QStringLiteral("Retitled"));
    QCOMPARE(row.value("Richinfo").toString(), QStringLiteral("notes"));
    QCOMPARE(row.value("ParentId").toLongLong(), fx.same2);
}

// Creates the application object and runs every test function; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
