// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "ui/UDM.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <memory>

namespace {
// Titles of the visible rows in cursor order, so comparisons see both the order and any filter.
QStringList titles(const NoteCursor &c) {
    QStringList out;
    for (NoteRow *row : c.visibleRows())
        out << c.value(row, NoteColumns::Title).toString();
    return out;
}

// Closes the notices a start-up left behind, so tests do not see each other's.
void closeNotices() {
    // Only NoticeWindow top-levels are closed; other windows stay.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<NoticeWindow *>(w))
            w->close();
}
} // namespace

class TestDataModule : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs cleanup after every test function, including each data row.
    void cleanup() { closeNotices(); }
    void openFailures_data();
    void openFailures();
    void opensWholeTable();
    void readsOddTables();
    void pathWithUriCharacters();
    void viewsFollowWrites();
    void newRowServesAsParentAtOnce();
    void filterRefusesUnknownText();
    void refusedWriteLeavesTableAndMemoryAlike();
    void postWritesOnlyColumnsSet();
    void lockedDatabaseLeavesTableAndMemoryAlike();
    void refusedRefreshKeepsTheRows();
    void rowGoneAfterAWriteIsAnError_data();
    void rowGoneAfterAWriteIsAnError();
    void unwritableFileOpensReadOnly();
    void bookmarksFollowTheTable_data();
    void bookmarksFollowTheTable();
    void openLeavesATraceOnlyWhenAsked();
};

void TestDataModule::openFailures_data() {
    // damage names how the notebook is broken before opening; mainOpen tells whether FDQuery1 and
    // its two views still open.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("mainOpen");
    QTest::newRow("no mdb folder") << "no-folder" << false;
    QTest::newRow("no file") << "no-file" << false;
    QTest::newRow("not a database") << "garbage" << false;
    QTest::newRow("no table") << "no-table" << false;
    // With the shuqian column dropped the main data still opens, but FDshuqian stays closed and
    // one notice is still shown.
    QTest::newRow("table without shuqian") << "no-shuqian" << true;
}

void TestDataModule::openFailures() {
    QFETCH(QString, damage);
    QFETCH(bool, mainOpen);
    auto nb = std::make_unique<TestNotebook>();
    const QString path = nb->path();
    // One folder and one article: two rows for FDMemReg and one for FDMemFenLei whenever the main
    // data opens.
    const qint64 folder = nb->addFolder(QStringLiteral("F"));
    nb->addArticle(QStringLiteral("A"), folder, QStringLiteral("code"));
    if (damage == "no-shuqian")
        nb->exec(QStringLiteral("ALTER TABLE delphi DROP COLUMN shuqian"));
    if (damage == "no-table")
        nb->exec(QStringLiteral("DROP TABLE delphi"));
    const QString folderPath = nb->folder();
    if (damage == "no-folder")
        QVERIFY(QDir(folderPath + "/mdb").removeRecursively());
    if (damage == "no-file")
        QVERIFY(QFile::remove(path));
    if (damage == "garbage") {
        QFile f(path);
        // The file is overwritten with 4096 bytes of 'x', so it is no longer a database.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }

    TDM dm(nullptr, path);
    // Every kind of damage gives exactly one notice, always with the same caption and text.
    const auto notices = dm.Tip.openNotices();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first()->caption(), QStringLiteral("提示"));
    QCOMPARE(notices.first()->text(), QStringLiteral("连接数据库失败或者数据库文件丢失"));
    QCOMPARE(dm.FDQuery1.isOpen(), mainOpen);
    QCOMPARE(dm.FDMemReg.isOpen(), mainOpen);
    QCOMPARE(dm.FDMemFenLei.isOpen(), mainOpen);
    QCOMPARE(dm.FDMemReg.recordCount(), mainOpen ? 2 : 0);
    QCOMPARE(dm.FDMemFenLei.recordCount(), mainOpen ? 1 : 0);
    // FDshuqian is closed and empty in every row, also when the main data opened.
    QVERIFY(!dm.FDshuqian.isOpen());
    QCOMPARE(dm.FDshuqian.recordCount(), 0);
    // Opening a notebook whose file or folder is gone must leave the path absent.
    if (damage == "no-file" || damage == "no-folder")
        QVERIFY2(!QFile::exists(path), "a missing notebook must never be created");
}

void TestDataModule::opensWholeTable() {
    TestNotebook nb;
    {
        // A notebook without rows opens with no notice and every view empty.
        TDM empty(nullptr, nb.path());
        QVERIFY(empty.Tip.openNotices().isEmpty());
        QVERIFY(empty.FDQuery1.isOpen());
        QCOMPARE(empty.FDMemReg.recordCount(), 0);
        QCOMPARE(empty.FDshuqian.recordCount(), 0);
    }
    const qint64 f = nb.addFolder(QStringLiteral("Folder"));
    // The repeated block is 27 characters, so 500 copies make 13500; the check below reads the
    // whole text back.
    const QString longCode =
        QString(QStringLiteral("begin\n  Writeln('x');\nend;\n")).repeated(500);
    const qint64 a = nb.addArticle(QStringLiteral("Art"), f, longCode, QString(), QString(),
                                   QStringLiteral("2023/07/09"), 4, 1);
    nb.addArticle(QStringLiteral("Other"), f, QString(), QStringLiteral("ex"));

    TDM dm(nullptr, nb.path());
    QVERIFY(dm.Tip.openNotices().isEmpty());
    QCOMPARE(DM, &dm);
    // FDMemReg holds every row, folder first; FDMemFenLei holds only the folder.
    QCOMPARE(titles(dm.FDMemReg), (QStringList{"Folder", "Art", "Other"}));
    QCOMPARE(titles(dm.FDMemFenLei), QStringList{"Folder"});
    QCOMPARE(titles(dm.FDshuqian), QStringList{"Art"});
    // locate finds a row by column name in any case and moves the cursor there, so the field reads
    // below come from article a.
    QVERIFY(dm.FDMemReg.locate(QStringLiteral("nodeid"), QString::number(a)));
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("INFO")), longCode);
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("demoinfo")), QString());
    QCOMPARE(dm.FDMemReg.fieldInt(QStringLiteral("read")), 4);
    // The date text "2023/07/09" is read as a QDate.
    QCOMPARE(dm.FDMemReg.fieldDate(QStringLiteral("CreateTime")), QDate(2023, 7, 9));
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("type")), QStringLiteral("1"));
    QCOMPARE(dm.FDshuqian.fieldText(QStringLiteral("info")), longCode);
    // Locate takes the whole decimal text only.
    QVERIFY(
        !dm.FDQuery1.locate(QStringLiteral("NodeId"), QStringLiteral("0") + QString::number(a)));
    // An empty key text matches no row.
    QVERIFY(!dm.FDQuery1.locate(QStringLiteral("NodeId"), QString()));
}

// Extra columns are kept, a missing Turn is fine, and names match in any case.
void TestDataModule::readsOddTables() {
    TestNotebook nb;
    nb.exec(QStringLiteral("DROP TABLE delphi"));
    // Column names differ in case from the usual ones, Turn is missing and Colour is extra.
    nb.exec(QStringLiteral("CREATE TABLE delphi (nodeid INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "PARENTID INTEGER, title TEXT, Type INTEGER, Info TEXT, DemoInfo TEXT, "
                           "richinfo TEXT, createtime TEXT, read INTEGER DEFAULT 0, "
                           "Shuqian INTEGER DEFAULT 0, Colour TEXT)"));
    nb.exec(QStringLiteral("INSERT INTO delphi (PARENTID, title, Type, Info, DemoInfo, richinfo, "
                           "createtime, Colour) VALUES (0, 'T', 1, 'c', '', NULL, '2020.1.2', "
                           "'red')"));
    TDM dm(nullptr, nb.path());
    QVERIFY(dm.Tip.openNotices().isEmpty());
    QCOMPARE(dm.FDMemReg.recordCount(), 1);
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("colour")), QStringLiteral("red"));
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("Richinfo")), QString());
    QCOMPARE(dm.FDMemReg.fieldDate(QStringLiteral("CreateTime")), QDate(2020, 1, 2));
    // An append that sets only some columns; after the post FDQuery1 shows read as the table's
    // default 0.
    dm.FDQuery1.append();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("N"));
    dm.FDQuery1.setField(QStringLiteral("ParentId"), QStringLiteral("0"));
    dm.FDQuery1.setField(QStringLiteral("type"), 0);
    dm.FDQuery1.post();
    QCOMPARE(dm.FDMemReg.recordCount(), 2);
    QCOMPARE(dm.FDQuery1.fieldText(QStringLiteral("read")), QStringLiteral("0"));
}

void TestDataModule::pathWithUriCharacters() {
    TestNotebook nb;
    nb.addFolder(QStringLiteral("F"));
    // ?, #, %20 and a space all mean something in a URI; the copied file must open under the path
    // as given.
    const QString odd = nb.folder() + QStringLiteral("/a?b#c%20 d");
    QVERIFY(QDir().mkpath(odd + "/mdb"));
    QVERIFY(QFile::copy(nb.path(), odd + "/mdb/code.mdb"));
    TDM dm(nullptr, odd + "/mdb/code.mdb");
    QVERIFY(dm.Tip.openNotices().isEmpty());
    QCOMPARE(dm.FDMemReg.recordCount(), 1);
}

void TestDataModule::viewsFollowWrites() {
    TestNotebook nb;
    const qint64 f = nb.addFolder(QStringLiteral("F"));
    const qint64 a = nb.addArticle(QStringLiteral("A"), f);
    TDM dm(nullptr, nb.path());
    // The spies count single-row signals and resets separately, so the test can show that no write
    // rebuilds a view.
    QSignalSpy inserted(&dm.FDMemReg, &NoteCursor::rowInserted);
    QSignalSpy changed(&dm.FDMemReg, &NoteCursor::rowChanged);
    QSignalSpy removed(&dm.FDMemReg, &NoteCursor::rowRemoved);
    QSignalSpy resets(&dm.FDMemReg, &NoteCursor::resetDone);

    // An article appears in the folder tree's view but not in the folder list.
    dm.FDQuery1.append();
    dm.FDQuery1.setField(QStringLiteral("title"), QStringLiteral("B"));
    dm.FDQuery1.setField(QStringLiteral("ParentId"), QString::number(f));
    dm.FDQuery1.setField(QStringLiteral("type"), 1);
    // Posting the append inserts one row, reported by one rowInserted.
    dm.FDQuery1.post();
    QCOMPARE(titles(dm.FDMemReg), (QStringList{"F", "A", "B"}));
    QCOMPARE(titles(dm.FDMemFenLei), QStringList{"F"});
    QCOMPARE(inserted.size(), 1);

    // Turning an article into a folder brings it into the folder list; back out again.
    QVERIFY(dm.FDQuery1.locate(QStringLiteral("nodeid"), QString::number(a)));
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("type"), 0);
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("A2"));
    // One post that sets two fields gives one rowChanged, and the title reaches the file.
    dm.FDQuery1.post();
    QCOMPARE(titles(dm.FDMemFenLei), (QStringList{"F", "A2"}));
    QCOMPARE(titles(dm.FDMemReg), (QStringList{"F", "A2", "B"}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("A2"));

    // The edit carries on with row a, still current in FDQuery1 after its post.
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("type"), 1);
    dm.FDQuery1.post();
    QCOMPARE(titles(dm.FDMemFenLei), QStringList{"F"});

    // Deleting through the main record set reaches both views; the cursor moves on.
    QVERIFY(dm.FDMemReg.locate(QStringLiteral("NodeId"), QString::number(a)));
    // FDQuery1 still stands on row a, so that row is deleted; FDMemReg's cursor, which stood on
    // it, moves on to B.
    dm.FDQuery1.deleteRow();
    QCOMPARE(titles(dm.FDMemReg), (QStringList{"F", "B"}));
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("Title")), QStringLiteral("B"));
    QCOMPARE(removed.size(), 1);
    QVERIFY(nb.row(a).isEmpty());
    QCOMPARE(resets.size(), 0); // nothing re-read or rebuilt for single writes

    // The folder list keeps its filter; the folder tree's filter is its own.
    dm.FDMemReg.setFilter(QStringLiteral("title like '%b%'"));
    dm.FDMemReg.setFiltered(true);
    // '%b%' matches "B", so the like ignores case; FDMemFenLei keeps its rows and FDQuery1 still
    // counts both F and B.
    QCOMPARE(titles(dm.FDMemReg), QStringList{"B"});
    QCOMPARE(titles(dm.FDMemFenLei), QStringList{"F"});
    QCOMPARE(dm.FDQuery1.recordCount(), 2);
}

void TestDataModule::newRowServesAsParentAtOnce() {
    TestNotebook nb;
    TDM dm(nullptr, nb.path());
    dm.FDQuery1.append();
    dm.FDQuery1.setField(QStringLiteral("title"), QStringLiteral("Top"));
    dm.FDQuery1.setField(QStringLiteral("ParentId"), QStringLiteral("0"));
    dm.FDQuery1.setField(QStringLiteral("type"), 0);
    dm.FDQuery1.post();
    // The key of the new row is readable from FDQuery1 right after the post.
    const QString id = dm.FDQuery1.fieldText(QStringLiteral("NodeId"));
    QVERIFY(id.toLongLong() > 0);
    // Both views find the new row at once, so a child can name it as parent without a refresh.
    QVERIFY(dm.FDMemReg.locate(QStringLiteral("NodeId"), id));
    QVERIFY(dm.FDMemFenLei.locate(QStringLiteral("nodeid"), id));
    QCOMPARE(dm.FDQuery1.fieldInt(QStringLiteral("shuqian")), 0); // the table's default

    dm.FDQuery1.append();
    dm.FDQuery1.setField(QStringLiteral("title"), QStringLiteral("Child"));
    dm.FDQuery1.setField(QStringLiteral("ParentId"), id);
    dm.FDQuery1.setField(QStringLiteral("type"), 1);
    dm.FDQuery1.post();
    const qint64 child = dm.FDQuery1.fieldInt(QStringLiteral("nodeid"));
    // The child's ParentId in the file equals the parent's key text.
    QCOMPARE(nb.value(child, "ParentId").toString(), id);

    // Keys are never reused, also after a delete.
    dm.FDQuery1.deleteRow();
    dm.FDQuery1.append();
    dm.FDQuery1.setField(QStringLiteral("title"), QStringLiteral("Next"));
    dm.FDQuery1.post();
    QVERIFY(dm.FDQuery1.fieldInt(QStringLiteral("nodeid")) > child);
}

void TestDataModule::filterRefusesUnknownText() {
    TestNotebook nb;
    TDM dm(nullptr, nb.path());
    // Each text is refused; several differ only slightly from an accepted "title like '%b%'": bad
    // quoting, no space, an extra token, an unknown column, two conditions joined.
    for (const char *bad :
         {"title = 'a' or 1=1", "title like abc", "drop table delphi",
          "title like '%a%' and type=0", "nosuchcolumn=1", "title like 'never closed",
          "title like 'a''", "title likes 'a'", "title like'a'", "type = 0 0"}) {
        // Both calls sit inside the check, so the StoreError may come from either setFilter or
        // setFiltered.
        QVERIFY_THROWS_EXCEPTION(StoreError, dm.FDMemReg.setFilter(QString::fromUtf8(bad));
                                 dm.FDMemReg.setFiltered(true));
        // Turning the filter off and clearing it makes each text start from an unfiltered cursor.
        dm.FDMemReg.setFiltered(false);
        dm.FDMemReg.setFilter(QString());
    }
}

void TestDataModule::refusedWriteLeavesTableAndMemoryAlike() {
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    TDM dm(nullptr, nb.path());
    // From here the notebook file rejects writes; the refuse_UPDATE trigger dropped below is part
    // of what refuseWrites sets up.
    nb.refuseWrites();

    QVERIFY(dm.FDQuery1.locate(QStringLiteral("NodeId"), QString::number(a)));
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("changed"));
    dm.FDQuery1.setField(QStringLiteral("info"), QStringLiteral("new code"));
    QVERIFY_THROWS_EXCEPTION(StoreError, dm.FDQuery1.post());
    // After the failed post the query is back in Browse and shows the stored values, and FDMemReg
    // still holds the old code.
    QCOMPARE(dm.FDQuery1.state(), NoteQuery::State::Browse);
    QCOMPARE(dm.FDQuery1.fieldText(QStringLiteral("Title")), QStringLiteral("A"));
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("info")), QStringLiteral("code"));

    dm.FDQuery1.append();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("new"));
    QVERIFY_THROWS_EXCEPTION(StoreError, dm.FDQuery1.post());
    // The refused insert throws too, and so does deleting the current row a.
    QVERIFY_THROWS_EXCEPTION(StoreError, dm.FDQuery1.deleteRow());
    QCOMPARE(dm.FDMemReg.recordCount(), 1);
    QCOMPARE(nb.rowCount(), 1);
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("A"));

    // Usable at once when the database takes writes again.
    nb.exec(QStringLiteral("DROP TRIGGER refuse_UPDATE"));
    // Only updates are allowed again, and that is enough for this edit to post without reopening.
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("B"));
    dm.FDQuery1.post();
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("B"));
}

// A post stores what was set, also a value equal to the one held, and no other column.
void TestDataModule::postWritesOnlyColumnsSet() {
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"), {}, {},
                                   QStringLiteral("2020-01-01"), 3, 1);
    TDM dm(nullptr, nb.path());
    // Another program changes the title behind our back; our post of Read must not undo it.
    nb.exec(QStringLiteral("UPDATE delphi SET Title='outside', shuqian=0"));
    QVERIFY(dm.FDQuery1.locate(QStringLiteral("nodeid"), QString::number(a)));
    dm.FDQuery1.edit();
    // shuqian is set to 1, the value memory still holds, yet the file's 0 must become 1 because
    // the field was set.
    dm.FDQuery1.setField(QStringLiteral("Read"), 4);
    dm.FDQuery1.setField(QStringLiteral("shuqian"), QStringLiteral("1"));
    dm.FDQuery1.post();
    // Title was never set, so the outside change stays.
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("outside"));
    QCOMPARE(nb.value(a, "Read").toInt(), 4);
    QCOMPARE(nb.value(a, "shuqian").toInt(), 1);
    QCOMPARE(nb.value(a, "info").toString(), QStringLiteral("code"));
}

// Another program holding the file locked: the post gives up after a short
// wait, says so, and the row is as the table holds it.
void TestDataModule::lockedDatabaseLeavesTableAndMemoryAlike() {
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    TDM dm(nullptr, nb.path());
    // The test's own connection holds the lock from BEGIN EXCLUSIVE until the COMMIT below.
    nb.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    QVERIFY(dm.FDQuery1.locate(QStringLiteral("NodeId"), QString::number(a)));
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("changed"));
    try {
        dm.FDQuery1.post();
        QFAIL("a post into a locked file must fail");
    } catch (const StoreError &e) {
        // The error message must be exactly this text.
        QCOMPARE(e.message(), QStringLiteral("保存失败：数据库正被其他程序占用，请稍后再试"));
    }
    nb.exec(QStringLiteral("COMMIT"));
    // After the failure memory and file both keep "A", and once the lock is gone the next edit
    // posts normally.
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("Title")), QStringLiteral("A"));
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("A"));
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("B"));
    dm.FDQuery1.post();
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("B"));
}

// A refresh the file refuses (another program holds it locked) keeps the rows
// read last, tells nobody to reset, and the next refresh reads again.
void TestDataModule::refusedRefreshKeepsTheRows() {
    TestNotebook nb;
    const qint64 a =
        nb.addArticle(QStringLiteral("A"), 0, {}, {}, {}, QStringLiteral("2024-01-01"), 0, 1);
    const qint64 b =
        nb.addArticle(QStringLiteral("B"), 0, {}, {}, {}, QStringLiteral("2024-01-01"), 0, 1);
    TDM dm(nullptr, nb.path());
    // Row B is made current, to show that a refused refresh and a good one both keep it current.
    QVERIFY(dm.FDshuqian.locate(QStringLiteral("NodeId"), QString::number(b)));
    QSignalSpy resets(&dm.FDshuqian, &NoteCursor::aboutToReset);

    nb.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    QVERIFY_THROWS_EXCEPTION(StoreError, dm.FDshuqian.refresh());
    nb.exec(QStringLiteral("COMMIT"));
    // After the refused refresh the view is still open with both rows, B is still current and
    // aboutToReset never fired.
    QVERIFY(dm.FDshuqian.isOpen());
    QCOMPARE(titles(dm.FDshuqian), QStringList({"A", "B"}));
    QCOMPARE(dm.FDshuqian.fieldText(QStringLiteral("Title")), QStringLiteral("B"));
    QCOMPARE(resets.count(), 0);

    // Clearing shuqian on A outside the data module shows up only after the next refresh, which
    // then lists B alone.
    nb.exec(QStringLiteral("UPDATE delphi SET shuqian=0 WHERE NodeId=%1").arg(a));
    dm.FDshuqian.refresh();
    QCOMPARE(titles(dm.FDshuqian), QStringList({"B"}));
    QCOMPARE(dm.FDshuqian.fieldText(QStringLiteral("Title")), QStringLiteral("B"));
}

// A write the file takes but whose row cannot be read back afterwards (here a
// trigger removes it at once) is reported, and undone: no row half-stored,
// none in memory with a key of 0.
void TestDataModule::rowGoneAfterAWriteIsAnError_data() {
    QTest::addColumn<QString>("write");
    QTest::newRow("append") << "INSERT";
    QTest::newRow("edit") << "UPDATE";
}

void TestDataModule::rowGoneAfterAWriteIsAnError() {
    QFETCH(QString, write);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    TDM dm(nullptr, nb.path());
    // %1 is INSERT or UPDATE, so the trigger removes the row right after the write of that kind.
    nb.exec(QStringLiteral("CREATE TRIGGER vanish AFTER %1 ON delphi "
                           "BEGIN DELETE FROM delphi WHERE NodeId=NEW.NodeId; END")
                .arg(write));
    NoteQuery &q = dm.FDQuery1;
    if (write == "INSERT") {
        q.append();
        q.setField(QStringLiteral("Title"), QStringLiteral("new"));
        q.setField(QStringLiteral("type"), 1);
    } else {
        QVERIFY(q.locate(QStringLiteral("NodeId"), QString::number(a)));
        q.edit();
        q.setField(QStringLiteral("Title"), QStringLiteral("changed"));
    }
    QVERIFY_THROWS_EXCEPTION(StoreError, q.post());
    // For the update row the file still holds a with its old title, so the whole write was taken
    // back, not only lost to the trigger.
    QCOMPARE(nb.rowCount(), 1);
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("A"));
    QCOMPARE(titles(dm.FDMemReg), QStringList({"A"}));
}

// A file this process may not write opens for reading, says so once, and
// refuses writes with a plain message; a writable one syncs its folder too.
void TestDataModule::unwritableFileOpensReadOnly() {
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    {
        TDM dm(nullptr, nb.path());
        // A writable file opens for writing, with synchronous set as the check below reads it.
        QVERIFY(!dm.readOnly());
        QSqlQuery pragma(dm.FDConnection1.db());
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA synchronous")) && pragma.next());
        QCOMPARE(pragma.value(0).toInt(), 3); // EXTRA
        QVERIFY(dm.Tip.openNotices().isEmpty());
    }
    // When the file cannot be made unwritable, the rest is skipped, not failed.
    if (!nb.makeUnwritable())
        QSKIP("this system cannot make a file unwritable for this process");

    TDM dm(nullptr, nb.path());
    QVERIFY(dm.readOnly());
    // Exactly one notice appears, with this text.
    QCOMPARE(dm.Tip.openNotices().size(), 1);
    QCOMPARE(dm.Tip.openNotices().first()->text(),
             QStringLiteral("数据库文件是只读的，笔记本以只读方式打开"));
    QCOMPARE(dm.FDMemReg.recordCount(), 1);
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("info")), QStringLiteral("code"));
    QVERIFY(dm.FDQuery1.locate(QStringLiteral("NodeId"), QString::number(a)));
    dm.FDQuery1.edit();
    dm.FDQuery1.setField(QStringLiteral("Title"), QStringLiteral("changed"));
    try {
        dm.FDQuery1.post();
        QFAIL("a post into a read-only notebook must fail");
    } catch (const StoreError &e) {
        // A post is refused with this exact message, and title in memory and file stay "A".
        QCOMPARE(e.message(), QStringLiteral("保存失败：数据库文件是只读的，无法写入"));
    }
    QCOMPARE(dm.FDMemReg.fieldText(QStringLiteral("Title")), QStringLiteral("A"));
    QCOMPARE(nb.value(a, "Title").toString(), QStringLiteral("A"));
}

// The bookmark list is a copy of its own; the data module keeps it in step
// with the table without any window open. A change of the read counter
// alone is nothing the list shows and reads nothing again.
void TestDataModule::bookmarksFollowTheTable_data() {
    QTest::addColumn<QString>("change");
    // listed is FDshuqian's titles after the write; rereads is how many times it was rebuilt,
    // counted through resetDone.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("rereads");
    QTest::newRow("title") << "title" << QStringList{"B2"} << 1;
    QTest::newRow("read counter only") << "read" << QStringList{"B"} << 0;
    QTest::newRow("deleted") << "delete" << QStringList{} << 1;
    QTest::newRow("unbookmarked row renamed") << "other" << QStringList{"B"} << 0;
}

void TestDataModule::bookmarksFollowTheTable() {
    QFETCH(QString, change);
    QFETCH(QStringList, listed);
    QFETCH(int, rereads);
    TestNotebook nb;
    const qint64 f = nb.addFolder(QStringLiteral("F"));
    const qint64 b =
        nb.addArticle(QStringLiteral("B"), f, {}, {}, {}, QStringLiteral("2024-03-05"), 0, 1);
    const qint64 other = nb.addArticle(QStringLiteral("O"), f);
    TDM dm(nullptr, nb.path());
    QCOMPARE(titles(dm.FDshuqian), QStringList{"B"});
    QSignalSpy resets(&dm.FDshuqian, &NoteCursor::resetDone);

    NoteQuery &q = dm.FDQuery1;
    // locate also takes the column constants, not only name texts.
    QVERIFY(q.locate(NoteColumns::NodeId, QString::number(change == "other" ? other : b)));
    if (change == "delete") {
        q.deleteRow();
    } else {
        q.edit();
        if (change == "read")
            q.setField(NoteColumns::Read, 7);
        else
            q.setField(NoteColumns::Title,
                       change == "other" ? QStringLiteral("O2") : QStringLiteral("B2"));
        q.post();
    }
    QCOMPARE(titles(dm.FDshuqian), listed);
    QCOMPARE(resets.size(), rereads);
}

// Quiet by default; with the rules on, a failed open says why and a good one
// how long it took.
void TestDataModule::openLeavesATraceOnlyWhenAsked() {
    TestNotebook nb;
    nb.addFolder(QStringLiteral("F"));
    const QString missing = nb.folder() + QStringLiteral("/mdb/missing.mdb");
    // Matches a warning that begins "cannot open", names missing.mdb and gives a reason after " -
    // ".
    const QRegularExpression failed(QStringLiteral("^cannot open .*missing\\.mdb - .+"));
    {
        // Any such warning during this first open fails the test, so the default is silent.
        QTest::failOnWarning(failed);
        TDM dm(nullptr, missing);
        QVERIFY(!dm.FDQuery1.isOpen());
    }
    // Turns on every logging category under quillbox.
    QLoggingCategory::setFilterRules(QStringLiteral("quillbox.*=true"));
    // Puts the rules back to empty when the test function returns, also after a failed check.
    struct RulesBack {
        ~RulesBack() { QLoggingCategory::setFilterRules(QString()); }
    } rulesBack;
    // One line from the store (the database's own error), one from the data module.
    QTest::ignoreMessage(QtWarningMsg, failed);
    QTest::ignoreMessage(QtWarningMsg, failed);
    { TDM dm(nullptr, missing); }
    // The failed open just made left a notice behind; closing it keeps the next open's checks
    // apart.
    closeNotices();
    // A successful open reports at info level how many milliseconds it took.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^opened .* in \\d+ ms$")));
    TDM dm(nullptr, nb.path());
    QVERIFY(dm.FDQuery1.isOpen());
}

QTEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
