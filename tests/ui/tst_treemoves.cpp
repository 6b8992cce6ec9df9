// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/NoteQuery.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "store/tree/TreeMoves.h"
#include "ui/FolderListModel.h"
#include "ui/NoteTransferCommands.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UAddF.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/safety/TreeUndo.h"
#include "ui/tree/FolderPicker.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {
struct Ids {
    qint64 db = 0, conn = 0, query = 0, pool = 0, tools = 0, loose = 0;
};

std::function<void(TestNotebook &)> notebook(Ids &ids) {
    return [&ids](TestNotebook &nb) {
        ids.db = nb.addFolder(QStringLiteral("DB"));
        ids.conn = nb.addFolder(QStringLiteral("Conn"), ids.db);
        ids.query = nb.addArticle(QStringLiteral("Query"), ids.conn, QStringLiteral("q"));
        ids.pool = nb.addArticle(QStringLiteral("Pool"), ids.db, QStringLiteral("p"));
        ids.tools = nb.addFolder(QStringLiteral("Tools"));
        ids.loose = nb.addArticle(QStringLiteral("Loose"), 0, QStringLiteral("l"));
    };
}

const QString Start = QStringLiteral("DB(Conn(Query) Pool) Tools Loose");

// Drops the rows of `keys` onto the row `target` (0: the empty space), as
// the view does at the end of a drag; false when the drop is refused.
bool drop(WindowFixture &f, const QList<qint64> &keys, qint64 target) {
    NoteTreeModel *model = f.w->folderModel();
    QModelIndexList dragged;
    for (qint64 key : keys)
        dragged << model->indexOfNodeId(key);
    std::unique_ptr<QMimeData> data(model->mimeData(dragged));
    const QModelIndex onto = target ? model->indexOfNodeId(target) : QModelIndex();
    if (!model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, onto))
        return false;
    return model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, onto);
}

void ctrlClick(WindowFixture &f, qint64 key) {
    NoteTreeView *tree = f.w->cxDBTreeList1;
    const QRect r = tree->visualRect(f.w->folderModel()->indexOfNodeId(key));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
}

int readsOf(WindowFixture &f, qint64 key) {
    return f.nb.value(key, NoteColumns::Read).toInt();
}

qint64 parentOf(WindowFixture &f, qint64 key) {
    return f.nb.value(key, NoteColumns::ParentId).toLongLong();
}

// Closes the window and opens the notebook again, as a new session does
// (read-only with a reason, as when another copy holds it).
void restart(WindowFixture &f, const QString &readOnlyReason = {}) {
    QVERIFY(f.w->close());
    Frmain = nullptr;
    f.w.reset();
    f.dm.reset();
    f.dm = std::make_unique<TDM>(nullptr, f.nb.path(), readOnlyReason);
    f.w = std::make_unique<TFrmain>();
    Frmain = f.w.get();
    f.w->show();
    QTest::qWait(0);
}

int settingsTables(WindowFixture &f) {
    QSqlQuery q(f.nb.db());
    return q.exec(QStringLiteral(
               "SELECT count(*) FROM sqlite_master WHERE name='quillbox_settings'")) &&
                   q.next()
               ? q.value(0).toInt()
               : -1;
}

// The directory a real folder chooser opened in when `command` ran; the
// chooser is then closed without a choice.
QString chooserStart(const std::function<void()> &command) {
    QString startedIn;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            startedIn = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
            dialog->reject();
        }
    });
    poll.start(10);
    command();
    return startedIn;
}
} // namespace

class TestTreeMoves : public QObject {
    Q_OBJECT
private slots:
    void dropThenUndo_data();
    void dropThenUndo();
    void folderIntoItselfIsRefused_data();
    void folderIntoItselfIsRefused();
    void severalRowsAreOneStep();
    void manyRowsAtOnce();
    void editDialogMove_data();
    void editDialogMove();
    void pickerNarrowsAsTyped();
    void severalSelected();
    void keyboard();
    void pathOfTheShownArticle();
    void layoutAcrossRestart();
    void lastExportFolderAcrossRestart();
};

void TestTreeMoves::dropThenUndo_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QString>("after");
    QTest::newRow("article into folder")
        << "Loose"
        << "Tools" << QStringLiteral("DB(Conn(Query) Pool) Tools(Loose)");
    QTest::newRow("folder into folder")
        << "Conn"
        << "Tools" << QStringLiteral("DB(Pool) Tools(Conn(Query)) Loose");
    QTest::newRow("article to top level")
        << "Query"
        << "" << QStringLiteral("DB(Conn Pool) Query Tools Loose");
    QTest::newRow("folder to top level")
        << "Conn"
        << "" << QStringLiteral("DB(Pool) Conn(Query) Tools Loose");
}

// A drop writes ParentId alone; Ctrl+Z in the tree puts the row back.
void TestTreeMoves::dropThenUndo() {
    QFETCH(QString, row);
    QFETCH(QString, onto);
    QFETCH(QString, after);
    Ids ids;
    WindowFixture f(notebook(ids));
    const QHash<QString, qint64> key{{"DB", ids.db},       {"Conn", ids.conn},
                                     {"Query", ids.query}, {"Pool", ids.pool},
                                     {"Tools", ids.tools}, {"Loose", ids.loose}};
    f.w->cxDBTreeList1->expandEverything();
    const qint64 moved = key.value(row);
    const qint64 target = key.value(onto, 0);
    QVariantMap expected = f.nb.row(moved);
    expected.insert(NoteColumns::ParentId, target);

    QVERIFY(drop(f, {moved}, target));
    QCOMPARE(f.folderTree(), after);
    QCOMPARE(f.nb.row(moved), expected);
    QAction *undo = f.w->safety()->undo()->action();
    QCOMPARE(undo->text(), QStringLiteral("撤销移动“%1”").arg(row));

    QTest::keyClick(f.w->cxDBTreeList1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.folderTree(), Start);
    QVERIFY(parentOf(f, moved) != target);
    QVERIFY(!undo->isEnabled());
    QVERIFY(f.boxes.asked.isEmpty());
}

void TestTreeMoves::folderIntoItselfIsRefused_data() {
    QTest::addColumn<bool>("withChild"); // the dragged rows also hold an article elsewhere
    QTest::newRow("alone") << false;
    QTest::newRow("with another row") << true;
}

// Neither the tree nor the store lets a folder go below itself; nothing moves.
void TestTreeMoves::folderIntoItselfIsRefused() {
    QFETCH(bool, withChild);
    Ids ids;
    WindowFixture f(notebook(ids));
    QList<qint64> keys{ids.db};
    if (withChild)
        keys << ids.loose;
    QVERIFY(!drop(f, keys, ids.db));
    QVERIFY(!drop(f, keys, ids.conn));
    QVERIFY(!drop(f, keys, ids.query)); // an article holds nothing

    NoteTable *table = f.dm->FDQuery1.table();
    std::vector<qint64> moving(keys.begin(), keys.end());
    QVERIFY_THROWS_EXCEPTION(StoreError, TreeMoves(*table).move(moving, ids.conn));
    QCOMPARE(f.folderTree(), Start);
    QCOMPARE(parentOf(f, ids.db), 0);
    QCOMPARE(parentOf(f, ids.loose), 0);
    QVERIFY(!f.w->safety()->undo()->action()->isEnabled());
}

// Several selected rows move together, a folder taking what it holds, and
// come back together with one Ctrl+Z.
void TestTreeMoves::severalRowsAreOneStep() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.w->cxDBTreeList1->expandEverything();
    // Query lies in Conn, which moves too: it stays in Conn.
    QVERIFY(drop(f, {ids.conn, ids.query, ids.loose}, ids.tools));
    QCOMPARE(f.folderTree(), QStringLiteral("DB(Pool) Tools(Conn(Query) Loose)"));
    QCOMPARE(parentOf(f, ids.query), ids.conn);
    QCOMPARE(f.w->safety()->undo()->action()->text(), QStringLiteral("撤销移动 2 项"));
    f.w->safety()->undo()->action()->trigger();
    QCOMPARE(f.folderTree(), Start);
    QCOMPARE(parentOf(f, ids.conn), ids.db);
    QCOMPARE(parentOf(f, ids.loose), 0);
}

// Hundreds of rows: the tree builds itself once, and shows the same as
// after a move of a few; the current row stays current.
void TestTreeMoves::manyRowsAtOnce() {
    QList<qint64> many;
    Ids ids;
    WindowFixture f([&](TestNotebook &nb) {
        notebook(ids)(nb);
        for (int i = 0; i < 150; ++i)
            many << nb.addArticle(QStringLiteral("m%1").arg(i), ids.db);
    });
    f.clickFolderTree(many.value(7));
    QVERIFY(drop(f, many, ids.tools));
    NoteTreeModel *model = f.w->folderModel();
    QCOMPARE(model->rowCount(model->indexOfNodeId(ids.tools)), 150);
    QCOMPARE(model->rowCount(model->indexOfNodeId(ids.db)), 2);
    QCOMPARE(parentOf(f, many.value(149)), ids.tools);
    QCOMPARE(f.w->cxDBTreeList1->selectedRow(), f.dm->FDQuery1.table()->findByKey(many.value(7)));
    f.w->safety()->undo()->action()->trigger();
    QCOMPARE(model->rowCount(model->indexOfNodeId(ids.tools)), 0);
    QCOMPARE(model->rowCount(model->indexOfNodeId(ids.db)), 152);
    QCOMPARE(parentOf(f, many.value(149)), ids.db);
}

void TestTreeMoves::editDialogMove_data() {
    QTest::addColumn<QString>("how"); // "box", "picker", "title"
    QTest::addColumn<QString>("after");
    QTest::newRow("top-level box") << "box" << QStringLiteral("DB(Conn Pool) Query Tools Loose");
    QTest::newRow("folder picker")
        << "picker" << QStringLiteral("DB(Conn Pool) Tools(Query) Loose");
    QTest::newRow("title alone") << "title" << QStringLiteral("DB(Conn(Q2) Pool) Tools Loose");
}

// The edit dialog moves the article out of its folder (the "是否添加到顶层"
// box or another folder picked), and Ctrl+Z puts it back as after a drop;
// a save that moved nothing leaves no step.
void TestTreeMoves::editDialogMove() {
    QFETCH(QString, how);
    QFETCH(QString, after);
    Ids ids;
    WindowFixture f(notebook(ids));
    f.clickFolderTree(ids.query);
    f.w->RnameExecute();
    TAddF *dlg = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dlg);
    if (how == QStringLiteral("box")) {
        QCOMPARE(dlg->CheckBox1->text(), QStringLiteral("是否添加到顶层"));
        QTest::mouseClick(dlg->CheckBox1, Qt::LeftButton, {},
                          QPoint(4, dlg->CheckBox1->height() / 2));
        QVERIFY(dlg->CheckBox1->isChecked());
    } else if (how == QStringLiteral("picker")) {
        dlg->cxLookupComboBox1->setCurrentIndex(dlg->cxLookupComboBox1->findData(ids.tools));
    } else {
        dlg->cxTextEdit1->setText(QStringLiteral("Q2"));
    }
    dlg->cxButton1->click();
    f.w->cxDBTreeList1->expandEverything();
    QCOMPARE(f.folderTree(), after);
    QAction *undo = f.w->safety()->undo()->action();
    if (how == QStringLiteral("title")) {
        QVERIFY(!undo->isEnabled());
        return;
    }
    QCOMPARE(undo->text(), QStringLiteral("撤销移动“Query”"));
    QTest::keyClick(f.w->cxDBTreeList1, Qt::Key_Z, Qt::ControlModifier);
    f.w->cxDBTreeList1->expandEverything();
    QCOMPARE(f.folderTree(), Start);
    QCOMPARE(parentOf(f, ids.query), ids.conn);
    QVERIFY(!undo->isEnabled());
}

// Typing in the edit dialog's folder picker narrows it to the folders whose
// title or path holds the text, whatever the case; the entry taken from the
// narrowed list is that very folder, not the first of its title, and text
// naming no folder is not kept.
void TestTreeMoves::pickerNarrowsAsTyped() {
    Ids ids;
    qint64 toolsConn = 0;
    WindowFixture f([&](TestNotebook &nb) {
        notebook(ids)(nb);
        toolsConn = nb.addFolder(QStringLiteral("Conn"), ids.tools);
    });
    f.clickFolderTree(ids.query);
    f.w->RnameExecute();
    TAddF *dlg = TAddF::openFor(f.w.get()).value(0);
    QVERIFY(dlg);
    QVERIFY(QTest::qWaitForWindowActive(dlg));
    QComboBox *picker = dlg->cxLookupComboBox1;
    auto *folderPicker = picker->findChild<FolderPicker *>();
    QVERIFY(folderPicker);
    QCOMPARE(dlg->pickedFolder(), ids.conn);
    QCOMPARE(picker->currentText(), QStringLiteral("Conn"));
    QCOMPARE(picker->findText(QStringLiteral("Conn")), picker->findData(ids.conn));
    // The drop-down list shows the path beside the titles that repeat.
    auto repeats = [picker](qint64 key) {
        return picker->itemData(picker->findData(key), FolderListModel::TitleRepeatsRole).toBool();
    };
    QVERIFY(repeats(ids.conn) && repeats(toolsConn) && !repeats(ids.tools));

    QSortFilterProxyModel *narrowed = folderPicker->narrowed();
    auto entries = [narrowed] {
        QStringList out;
        for (int i = 0; i < narrowed->rowCount(); ++i)
            out << narrowed->index(i, 0).data(FolderListModel::PathRole).toString();
        return out;
    };
    picker->setFocus();
    picker->lineEdit()->selectAll();
    QTest::keyClicks(picker->lineEdit(), QStringLiteral("tOOls"));
    QCOMPARE(entries(), (QStringList{QStringLiteral("Tools"), QStringLiteral("Tools › Conn")}));
    QAbstractItemView *popup = folderPicker->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    // The first Down marks the entry the typed text begins, the second goes on.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QVERIFY(!popup->isVisible());
    QCOMPARE(dlg->pickedFolder(), toolsConn);
    QCOMPARE(picker->currentText(), QStringLiteral("Conn"));

    // Text that names no folder goes when the box is left.
    picker->lineEdit()->selectAll();
    QTest::keyClicks(picker->lineEdit(), QStringLiteral("nothing"));
    QCOMPARE(entries(), QStringList());
    dlg->cxTextEdit1->setFocus();
    QTRY_COMPARE(picker->currentText(), QStringLiteral("Conn"));
    QCOMPARE(dlg->pickedFolder(), toolsConn);

    dlg->cxButton1->click();
    QCOMPARE(parentOf(f, ids.query), toolsConn);
}

// Ctrl-click adds rows without opening them; 删除 asks once, takes every row
// it may in one step and names the folders it may not; 加入书签 marks the
// articles among them.
void TestTreeMoves::severalSelected() {
    Ids ids;
    WindowFixture f(notebook(ids));
    f.w->cxDBTreeList1->expandEverything();
    f.clickFolderTree(ids.pool);
    for (qint64 key : {ids.loose, ids.tools, ids.db, ids.conn})
        ctrlClick(f, key);
    QCOMPARE(readsOf(f, ids.pool), 1);
    QCOMPARE(readsOf(f, ids.loose), 0);
    QCOMPARE(f.w->cxDBTreeList1->selectedRows().size(), std::size_t(5));

    f.w->ShuQian->trigger();
    QCOMPARE(f.nb.value(ids.pool, NoteColumns::Shuqian).toInt(), 1);
    QCOMPARE(f.nb.value(ids.loose, NoteColumns::Shuqian).toInt(), 1);
    QCOMPARE(f.nb.value(ids.db, NoteColumns::Shuqian).toInt(), 0);
    QCOMPARE(f.bookmarkTree(), QStringLiteral("Pool Loose"));

    f.w->Del->trigger();
    QCOMPARE(f.boxes.texts(), (QStringList{QStringLiteral("确定真的要删除吗？"),
                                           QStringLiteral("当前目录下子有目录或文章，请先删除！\n"
                                                          "“DB”、“Conn”")}));
    QCOMPARE(f.folderTree(), QStringLiteral("DB(Conn(Query))"));
    QCOMPARE(f.nb.row(ids.pool), QVariantMap());
    QCOMPARE(f.w->safety()->undo()->action()->text(), QStringLiteral("撤销删除 3 项"));
    f.w->safety()->undo()->action()->trigger();
    QCOMPARE(f.folderTree(), Start);
}

// Arrows move the highlight only; Return opens as a click does, Delete asks
// as 删除 does; Ctrl+S saves the editor in front.
void TestTreeMoves::keyboard() {
    Ids ids;
    WindowFixture f(notebook(ids));
    NoteTreeView *tree = f.w->cxDBTreeList1;
    f.clickFolderTree(ids.query);
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->selectedRow(), f.dm->FDQuery1.table()->findByKey(ids.pool));
    QCOMPARE(readsOf(f, ids.pool), 0);
    QCOMPARE(f.w->shownNodeId(), QString::number(ids.query));
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(readsOf(f, ids.pool), 1);
    QCOMPARE(f.w->shownNodeId(), QString::number(ids.pool));

    f.boxes.answer(QMessageBox::No);
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("确定真的要删除吗？")});
    QVERIFY(!f.nb.row(ids.pool).isEmpty());
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(f.nb.row(ids.pool), QVariantMap());

    f.clickFolderTree(ids.loose);
    f.typeInCode(QStringLiteral("x"));
    QTest::keyClick(f.w->SynMemo1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.nb.value(ids.loose, NoteColumns::Info).toString(), QStringLiteral("lx"));
}

// The status bar names the shown article with its folders, also for a row a
// search found without them, and follows a move.
void TestTreeMoves::pathOfTheShownArticle() {
    Ids ids;
    WindowFixture f(notebook(ids));
    auto *path = f.w->findChild<QLabel *>(QStringLiteral("ArticlePath"));
    QVERIFY(path);
    f.w->scGPEdit1->setText(QStringLiteral("Query"));
    QCOMPARE(f.folderTree(), QStringLiteral("Query"));
    f.clickFolderTree(ids.query);
    QTRY_COMPARE(path->text(), QStringLiteral("DB › Conn › Query"));
    f.w->scGPEdit1->clear();
    QVERIFY(drop(f, {ids.query}, ids.tools));
    QTRY_COMPARE(path->text(), QStringLiteral("Tools › Query"));
    // However deep the path, the window keeps its width.
    const int minimum = f.w->minimumSizeHint().width();
    path->setText(QString(400, u'长'));
    QCOMPARE(f.w->minimumSizeHint().width(), minimum);
}

// Size and splitter come back with the notebook; a window left as it came
// writes nothing into the file.
void TestTreeMoves::layoutAcrossRestart() {
    Ids ids;
    WindowFixture f(notebook(ids));
    restart(f);
    QCOMPARE(settingsTables(f), 0);

    f.w->resize(f.w->width() - 37, f.w->height() - 23);
    QSplitter *splitter = f.w->cxSplitter1;
    const int whole = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({whole / 3, whole - whole / 3});
    const QSize size = f.w->size();
    const QList<int> sizes = splitter->sizes();
    restart(f);
    QCOMPARE(settingsTables(f), 1);
    QCOMPARE(f.w->size(), size);
    QCOMPARE(f.w->cxSplitter1->sizes(), sizes);
}

// The export chooser starts in the folder the last export of this notebook
// went to, also after a restart; a read-only notebook exports without
// keeping anything in its file.
void TestTreeMoves::lastExportFolderAcrossRestart() {
    Ids ids;
    WindowFixture f(notebook(ids));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString outPath = QFileInfo(out.path()).canonicalFilePath();
    const QString firstStart =
        chooserStart([&] { NoteTransferCommands::exportNotes(f.w->cxDBTreeList1, ids.conn); });
    QVERIFY(!firstStart.isEmpty());
    QVERIFY(firstStart != outPath);

    auto chooseOut = [&](const QString &dir) {
        NoteTransferCommands::setDirectoryChooser(
            [dir](QWidget *, const QString &) { return dir; });
    };
    restart(f, QStringLiteral("另一个窗口正在使用"));
    QVERIFY(f.dm->readOnly());
    chooseOut(out.path() + QStringLiteral("/ro"));
    QVERIFY(QDir(out.path()).mkdir(QStringLiteral("ro")));
    NoteTransferCommands::exportNotes(f.w->cxDBTreeList1, ids.conn);
    NoteTransferCommands::setDirectoryChooser({});
    QVERIFY(QFileInfo::exists(out.path() + QStringLiteral("/ro/Conn")));
    QCOMPARE(settingsTables(f), 0);

    restart(f);
    chooseOut(out.path());
    NoteTransferCommands::exportNotes(f.w->cxDBTreeList1, ids.conn);
    // The import keeps a folder of its own.
    chooseOut(out.path() + QStringLiteral("/ro"));
    NoteTransferCommands::importNotes(f.w->cxDBTreeList1, ids.tools);
    NoteTransferCommands::setDirectoryChooser({});
    restart(f);
    QCOMPARE(chooserStart([&] { NoteTransferCommands::exportNotes(f.w->cxDBTreeList1, ids.db); }), outPath);
    QCOMPARE(chooserStart([&] { NoteTransferCommands::importNotes(f.w->cxDBTreeList1, ids.db); }),
             outPath + QStringLiteral("/ro"));
}

QTEST_MAIN(TestTreeMoves)
#include "tst_treemoves.moc"
