// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "store/safety/Snapshots.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/safety/SnapshotKeeper.h"
#include "ui/safety/SnapshotRestore.h"
#include "ui/safety/SnapshotWindow.h"
#include "ui/safety/TreeUndo.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace C = NoteColumns;

namespace {

void fillSmall(TestNotebook &nb) {
    const qint64 top = nb.addFolder(QStringLiteral("Top"));
    nb.addArticle(QStringLiteral("Piece"), top, QStringLiteral("code;"));
}

// A new top-level folder, written as the folder dialog writes it.
void addFolder(const QString &title) {
    NoteQuery &q = DM->FDQuery1;
    q.append();
    q.setField(C::Title, title);
    q.setField(C::ParentId, QStringLiteral("0"));
    q.setField(C::Type, 0);
    q.post();
}

QList<Snapshots::Entry> snapshotsOf(const TestNotebook &nb) {
    return Snapshots(nb.path()).list();
}

QAction *actionIn(QMenu *menu, const QString &name) {
    for (QAction *a : menu->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Every column shows its header and each of its cells whole, with room to
// spare between columns.
void checkColumnsFit(const QTreeWidget *list) {
    const QFontMetrics fm(list->font());
    const int spare = fm.horizontalAdvance(QStringLiteral("M"));
    for (int c = 0; c < list->columnCount(); ++c) {
        QStringList texts{list->headerItem()->text(c)};
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(c);
        for (const QString &text : texts)
            QVERIFY2(list->header()->sectionSize(c) >= fm.horizontalAdvance(text) + 2 * spare,
                     qPrintable(QStringLiteral("column %1, \"%2\"").arg(c).arg(text)));
    }
}

} // namespace

class TestSnapshotWindow : public QObject {
    Q_OBJECT
private slots:
    void closeTakesASnapshotAfterChanges_data();
    void closeTakesASnapshotAfterChanges();
    void snapshotWhileChanging();
    void savesWhileASnapshotRuns();
    void restoreFromTheWindow();
    void undoDoesNotReachIntoTheReplacedNotebook();
    void lostNotebookComesBack_data();
    void lostNotebookComesBack();
    void damagedSnapshotCannotBeChosen();
};

void TestSnapshotWindow::closeTakesASnapshotAfterChanges_data() {
    QTest::addColumn<QString>("session");
    QTest::addColumn<int>("snapshots");
    QTest::newRow("a folder added") << QStringLiteral("add") << 1;
    QTest::newRow("nothing changed") << QString() << 0;
    QTest::newRow("an article only read") << QStringLiteral("read") << 0;
    QTest::newRow("read-only notebook") << QStringLiteral("readonly") << 0;
}

void TestSnapshotWindow::closeTakesASnapshotAfterChanges() {
    QFETCH(QString, session);
    QFETCH(int, snapshots);
    qint64 piece = 0;
    bool readOnly = false;
    WindowFixture f([&](TestNotebook &nb) {
        fillSmall(nb);
        piece = nb.addArticle(QStringLiteral("Read me"), 0, QStringLiteral("x;"));
        if (session == QLatin1String("readonly"))
            readOnly = nb.makeUnwritable();
    });
    if (session == QLatin1String("readonly") && !readOnly)
        QSKIP("the system lets this process write every file");
    if (session == QLatin1String("add"))
        addFolder(QStringLiteral("New"));
    else if (session == QLatin1String("read"))
        f.clickFolderTree(piece);
    f.w->close();

    const QList<Snapshots::Entry> taken = snapshotsOf(f.nb);
    QCOMPARE(taken.size(), snapshots);
    if (snapshots) {
        // The snapshot holds the session's last state.
        QCOMPARE(taken.first().facts.rows, qint64(f.nb.rowCount()));
        QCOMPARE(taken.first().facts.folders, 2);
        QVERIFY(!taken.first().damaged);
    }
}

void TestSnapshotWindow::snapshotWhileChanging() {
    WindowFixture f(fillSmall);
    SnapshotKeeper *keeper = SnapshotKeeper::of(f.w.get());
    QVERIFY(keeper);
    keeper->setInterval(100); // the hour, shortened
    addFolder(QStringLiteral("One"));
    QTRY_COMPARE(snapshotsOf(f.nb).size(), 1);
    QCOMPARE(snapshotsOf(f.nb).first().facts.folders, 2);
    // Nothing more changes, nothing more is taken, not even at close.
    QTest::qWait(300);
    f.w->close();
    QCOMPARE(snapshotsOf(f.nb).size(), 1);
}

// Saves through the program's own path, one at every turn of the event loop,
// while the keeper's snapshot runs: none is lost, nothing stalls, and the
// snapshot holds the notebook as it was when its copy was done.
void TestSnapshotWindow::savesWhileASnapshotRuns() {
    WindowFixture f([](TestNotebook &nb) {
        fillSmall(nb);
        nb.db().transaction();
        for (int i = 0; i < 300; ++i)
            nb.addArticle(QStringLiteral("A%1").arg(i), 1, QStringLiteral("x;\n").repeated(300));
        nb.db().commit();
    });
    SnapshotKeeper *keeper = SnapshotKeeper::of(f.w.get());
    addFolder(QStringLiteral("First"));
    QSignalSpy finished(keeper, &SnapshotKeeper::snapshotFinished);
    keeper->takeInBackground();
    QVERIFY(keeper->running());
    int saves = 0;
    QElapsedTimer clock;
    clock.start();
    while (keeper->running() && clock.elapsed() < 60000) {
        addFolder(QStringLiteral("Saved %1").arg(saves++));
        QCoreApplication::processEvents();
    }
    QVERIFY(!keeper->running());
    QCOMPARE(finished.size(), 1);
    QVERIFY2(finished[0][0].toBool(), qPrintable(finished[0][1].toString()));
    QVERIFY(saves > 1);
    QCOMPARE(f.nb.rowCount(), 2 + 300 + 1 + saves);
    const Snapshots::Entry e = snapshotsOf(f.nb).first();
    QVERIFY(!e.damaged);
    // Saves after the copy was done are in the notebook, not the snapshot.
    QVERIFY(e.facts.rows > 2 + 300 + 1 && e.facts.rows <= f.nb.rowCount());
}

void TestSnapshotWindow::restoreFromTheWindow() {
    WindowFixture f(fillSmall);
    SnapshotKeeper *keeper = SnapshotKeeper::of(f.w.get());
    QVERIFY(keeper->takeAndWait());
    const QString treeBefore = f.folderTree();
    const int rowsBefore = f.nb.rowCount();
    addFolder(QStringLiteral("Later"));
    QCOMPARE(f.folderTree(), treeBefore + QStringLiteral(" Later"));

    // Offered in both menus of the folder tree.
    QAction *show = actionIn(f.w->spaceMenu(), QStringLiteral("ShowSnapshots"));
    QVERIFY(show);
    QCOMPARE(actionIn(f.w->PopupMenu1, QStringLiteral("ShowSnapshots")), show);
    QCOMPARE(show->text(), QStringLiteral("恢复备份…"));
    show->trigger();
    auto *window = f.w->findChild<SnapshotWindow *>(QStringLiteral("SnapshotWindow"));
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->list()->topLevelItemCount(), 1);
    window->list()->setCurrentItem(window->list()->topLevelItem(0));
    auto *restore = window->findChild<QPushButton *>(QStringLiteral("RestoreButton"));
    QVERIFY(restore && restore->isEnabled());
    QTest::mouseClick(restore, Qt::LeftButton);

    // Asked once, then told; the notebook and both trees hold the snapshot.
    QCOMPARE(f.boxes.asked.size(), 2);
    QCOMPARE(f.boxes.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(f.boxes.asked[1].text.startsWith(QStringLiteral("已恢复到")),
             qPrintable(f.boxes.asked[1].text));
    QCOMPARE(f.nb.rowCount(), rowsBefore);
    QCOMPARE(f.folderTree(), treeBefore);
    // The replaced state is a snapshot of its own, listed first.
    const QList<Snapshots::Entry> listed = snapshotsOf(f.nb);
    QCOMPARE(listed.size(), 2);
    QVERIFY(listed[0].facts.beforeRestore);
    QCOMPARE(listed[0].facts.rows, qint64(rowsBefore + 1));
    QVERIFY(listed[1].restoredFrom);
    QCOMPARE(window->list()->topLevelItemCount(), 2);
    checkColumnsFit(window->list());
    // Writes go on into the restored notebook.
    addFolder(QStringLiteral("After"));
    QCOMPARE(f.nb.rowCount(), rowsBefore + 1);
}

// A step of the replaced notebook is never taken back in the restored one,
// where its key may name another row.
void TestSnapshotWindow::undoDoesNotReachIntoTheReplacedNotebook() {
    WindowFixture f(fillSmall);
    SnapshotKeeper *keeper = SnapshotKeeper::of(f.w.get());
    QVERIFY(keeper->takeAndWait());
    const Snapshots::Entry snapshot = snapshotsOf(f.nb).first();
    addFolder(QStringLiteral("ArtB"));
    const qint64 keyB = DM->FDQuery1.fieldInt(C::NodeId);
    f.w->safety()->created(DM->FDQuery1.currentRow());
    QAction *undo = f.w->findChild<QAction *>(QStringLiteral("EditUndo"));
    QVERIFY(undo);
    f.w->safety()->undo()->updateAction();
    QCOMPARE(undo->text(), QStringLiteral("撤销新建“ArtB”"));

    QVERIFY(SnapshotRestore::restore(f.w.get(), f.w.get(), snapshot));
    addFolder(QStringLiteral("ArtA"));
    QCOMPARE(DM->FDQuery1.fieldInt(C::NodeId), keyB); // the key comes round again
    f.w->safety()->undo()->updateAction();
    QVERIFY(!undo->isEnabled());
    undo->trigger();
    QCOMPARE(f.nb.value(keyB, C::Title).toString(), QStringLiteral("ArtA"));
}

void TestSnapshotWindow::lostNotebookComesBack_data() {
    QTest::addColumn<QString>("loss");
    QTest::addColumn<bool>("atStart"); // else from the menu, while the program runs
    for (const QString &loss : {QStringLiteral("deleted"), QStringLiteral("overwritten")}) {
        QTest::addRow("%s, at start", qPrintable(loss)) << loss << true;
        QTest::addRow("%s, from the menu", qPrintable(loss)) << loss << false;
    }
}

// The notebook file deleted, or its first page overwritten: after the notice
// at start one question brings the newest sound snapshot back, and
// "恢复备份…" does the same while the program runs. What was left of the
// file is kept aside; no snapshot is made of it.
void TestSnapshotWindow::lostNotebookComesBack() {
    QFETCH(QString, loss);
    QFETCH(bool, atStart);
    auto lose = [loss](TestNotebook &nb) {
        if (loss == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(nb.path()));
            return;
        }
        QFile f(nb.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, '\x5a'));
    };
    QString taken;
    WindowFixture f([&](TestNotebook &nb) {
        fillSmall(nb);
        if (!atStart)
            return;
        taken = Snapshots(nb.path()).take().taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        nb.db().close();
        lose(nb);
    });
    const QString tree = QStringLiteral("Top(Piece)");
    if (atStart) {
        QCOMPARE(f.notices(), QStringLiteral("连接数据库失败或者数据库文件丢失"));
        QVERIFY(f.boxes.asked.size() >= 2);
        QCOMPARE(f.boxes.asked[0].text,
                 QStringLiteral("笔记本文件丢失或已损坏。找到 1 个备份，最新的是 %1。是否恢复？")
                     .arg(taken));
        QCOMPARE(f.boxes.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    } else {
        QCOMPARE(f.folderTree(), tree);
        QVERIFY(SnapshotKeeper::of(f.w.get())->takeAndWait());
        f.nb.db().close();
        lose(f.nb);
        auto *window = SnapshotWindow::open(f.w.get());
        window->list()->setCurrentItem(window->list()->topLevelItem(0));
        QVERIFY(window->restoreButton()->isEnabled());
        QTest::mouseClick(window->restoreButton(), Qt::LeftButton);
        QCOMPARE(f.boxes.asked.size(), 2);
    }
    QVERIFY2(f.boxes.asked.last().text.startsWith(QStringLiteral("已恢复到")),
             qPrintable(f.boxes.asked.last().text));
    QCOMPARE(f.folderTree(), tree);
    QCOMPARE(snapshotsOf(f.nb).size(), 1);
    QCOMPARE(QFileInfo::exists(f.nb.path() + QStringLiteral(".damaged")),
             loss == QLatin1String("overwritten"));
    // Saves go on into the restored file.
    addFolder(QStringLiteral("After"));
    QVERIFY(f.nb.db().open());
    QCOMPARE(f.nb.rowCount(), 3);
}

void TestSnapshotWindow::damagedSnapshotCannotBeChosen() {
    WindowFixture f(fillSmall);
    SnapshotKeeper *keeper = SnapshotKeeper::of(f.w.get());
    QVERIFY(keeper->takeAndWait());
    const Snapshots::Entry e = snapshotsOf(f.nb).first();
    QVERIFY(QFile::resize(e.path, e.size - 100));

    auto *window = SnapshotWindow::open(f.w.get());
    QCOMPARE(window->list()->topLevelItemCount(), 1);
    QTreeWidgetItem *item = window->list()->topLevelItem(0);
    QCOMPARE(item->text(4), QStringLiteral("已损坏，不能恢复"));
    window->list()->setCurrentItem(item);
    QVERIFY(!window->restoreButton()->isEnabled());
    window->restoreSelected();
    QVERIFY(f.boxes.asked.isEmpty());
}

QTEST_MAIN(TestSnapshotWindow)
#include "tst_snapshotwindow.moc"
