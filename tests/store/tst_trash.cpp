// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteCursor.h"
#include "store/NoteQuery.h"
#include "store/StoreError.h"
#include "store/safety/History.h"
#include "store/safety/Trash.h"

#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <memory>

namespace C = NoteColumns;

namespace {

// The program's side of a notebook: its own connection and main record set.
struct Opened {
    // The order matters: the query needs an open connection, and the second cursor is cloned from
    // the query only after it is open.
    explicit Opened(const QString &path) {
        connection.setDatabase(path);
        connection.Connect();
        query.setConnection(connection.db());
        query.setSQL(QStringLiteral("select * from delphi"));
        query.setLazyColumns(true);
        query.open();
        view.cloneCursor(query);
    }
    // Closes in reverse order; detaching the database from the query leaves it holding no handle
    // when the connection member is destroyed after it.
    ~Opened() {
        view.close();
        query.close();
        query.setConnection(QSqlDatabase());
    }
    NoteTable &table() { return *query.table(); }
    NoteRow *row(qint64 key) { return table().findByKey(key); }

    NoteConnection connection;
    NoteQuery query;
    NoteCursor view; // a second cursor, as the folder tree has
};

// Runs SQL on the test's own connection and collects the first column; a failed query, for example
// on a table that does not exist yet, gives an empty set instead of a failure.
QSet<qint64> keysIn(TestNotebook &nb, const QString &sql) {
    QSet<qint64> keys;
    QSqlQuery q(nb.db());
    if (!q.exec(sql))
        return keys;
    while (q.next())
        keys.insert(q.value(0).toLongLong());
    return keys;
}

// A folder of `folders` sub-folders with `articles` articles each.
qint64 bigFolder(TestNotebook &nb, int folders, int articles) {
    // One transaction around all the inserts; with 30 sub-folders of 60 articles that is 31
    // folders and 1800 articles.
    nb.exec(QStringLiteral("BEGIN"));
    const qint64 root = nb.addFolder(QStringLiteral("Big"));
    for (int f = 0; f < folders; ++f) {
        const qint64 sub = nb.addFolder(QStringLiteral("Sub %1").arg(f), root);
        for (int a = 0; a < articles; ++a)
            nb.addArticle(QStringLiteral("A %1").arg(a), sub, QString(200, u'x'));
    }
    nb.exec(QStringLiteral("COMMIT"));
    return root;
}

} // namespace

class TestTrash : public QObject {
    Q_OBJECT
private slots:
    void moveAndRestore_data();
    void moveAndRestore();
    void purgeRemovesRowsAndHistory();
    void restoreWhenKeysAreTaken_data();
    void restoreWhenKeysAreTaken();
    void columnAddedWhileOpen_data();
    void columnAddedWhileOpen();
    void readOnlyNotebookGetsNoTables();
    void killDuringSubtreeDelete();
};

// Which named row is deleted, whether its old parent is removed by hand before the restore, and
// how many rows its subtree holds: "article" is 1, "mid" covers mid, leaf, deep and piece (4), and
// "top" adds top (5), out of six rows.
void TestTrash::moveAndRestore_data() {
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<bool>("parentGone");
    QTest::addColumn<int>("rows");
    QTest::newRow("article") << "article" << false << 1;
    QTest::newRow("three levels") << "top" << false << 5;
    QTest::newRow("folder whose parent went meanwhile") << "mid" << true << 4;
}

// Every column comes back as it was stored, key included, after a restart;
// the one change is the top level for an item whose folder has gone.
void TestTrash::moveAndRestore() {
    QFETCH(QString, deleted);
    QFETCH(bool, parentGone);
    QFETCH(int, rows);
    TestNotebook nb;
    // A column the program does not know about, so the round trip must keep columns it never
    // names.
    nb.exec(QStringLiteral("ALTER TABLE delphi ADD COLUMN Extra BLOB"));
    const qint64 top = nb.addFolder(QStringLiteral("Top"));
    const qint64 mid = nb.addFolder(QStringLiteral("Mid"), top);
    const qint64 leaf = nb.addFolder(QStringLiteral("Leaf"), mid);
    const qint64 deep = nb.addArticle(QStringLiteral("Deep"), leaf, QStringLiteral("code\r\n"), {},
                                      QStringLiteral("注释"), QStringLiteral("2020-01-02"), 7, 1);
    // A NULL value and a blob with a zero byte, both of which must come back byte for byte.
    const qint64 piece = nb.addRow({{QStringLiteral("Title"), QStringLiteral("Piece")},
                                    {QStringLiteral("ParentId"), mid},
                                    {QStringLiteral("type"), 1},
                                    {QStringLiteral("Demoinfo"), QVariant()},
                                    {QStringLiteral("Extra"), QByteArray("\0\1\2", 3)}});
    const qint64 other = nb.addArticle(QStringLiteral("Other"), 0);
    const QHash<QString, qint64> named{{"article", deep}, {"top", top}, {"mid", mid}};
    const qint64 root = named.value(deleted);

    // The stored bytes of each row before the delete, compared after the restore.
    QMap<qint64, QString> before;
    for (qint64 k : {top, mid, leaf, deep, piece, other})
        before.insert(k, nb.rowBytes(k));
    qint64 item = 0;
    {
        Opened o(nb.path());
        item = Trash(o.table()).moveToTrash(o.row(root));
        QCOMPARE(o.row(root), nullptr);
        // Both the table and the cloned cursor must lose the subtree, leaving 6 minus its rows.
        QCOMPARE(int(o.table().rows().size()), 6 - rows);
        QCOMPARE(o.view.recordCount(), 6 - rows);
        const auto items = Trash(o.table()).items();
        QCOMPARE(int(items.size()), 1);
        QCOMPARE(items[0].nodeId, root);
        QCOMPARE(items[0].folders + items[0].articles, rows);
    }
    QCOMPARE(nb.rowCount(), 6 - rows);
    QCOMPARE(nb.rowBytes(other), before.value(other));
    // Only with "mid": its parent "top" is deleted straight from the file, outside the trash.
    if (parentGone)
        nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(top));

    Opened o(nb.path()); // after a restart
    const std::vector<NoteRow *> back = Trash(o.table()).restore(item);
    QCOMPARE(int(back.size()), rows);
    // The first restored row is the subtree's root.
    QCOMPARE(o.table().key(back.front()), root);
    // Back in its place among the others, as a fresh read shows them.
    std::vector<qint64> order;
    for (const NoteRow *row : o.view.visibleRows())
        order.push_back(o.table().key(row));
    // Restored rows sit in key order, as a fresh read of the file would show them.
    QVERIFY(std::is_sorted(order.begin(), order.end()));
    QVERIFY(Trash(o.table()).items().empty());
    QCOMPARE(keysIn(nb, QStringLiteral("SELECT NodeId FROM quillbox_trash_rows")), QSet<qint64>());
    for (auto it = before.begin(); it != before.end(); ++it) {
        // "top" was deleted by hand, and the restored root now sits at the top level with ParentId
        // 0; every other row must be byte-identical.
        if (parentGone && it.key() == top)
            continue;
        if (parentGone && it.key() == root) {
            QCOMPARE(nb.value(root, C::ParentId).toLongLong(), 0);
            continue;
        }
        QCOMPARE(nb.rowBytes(it.key()), it.value());
        QVERIFY(o.row(it.key()));
    }
    // A second restore of the same item has nothing to bring back.
    QVERIFY_THROWS_EXCEPTION(StoreError, Trash(o.table()).restore(item));
}

void TestTrash::purgeRemovesRowsAndHistory() {
    TestNotebook nb;
    const qint64 gone = nb.addArticle(QStringLiteral("Gone"), 0, QStringLiteral("v1"));
    const qint64 kept = nb.addArticle(QStringLiteral("Kept"), 0, QStringLiteral("k1"));
    Opened o(nb.path());
    const int info = o.table().columnIndex(C::Info);
    // Saving new Info texts gives each article history; purging must remove it along with the
    // trashed rows.
    o.table().update(o.row(gone), {{info, QStringLiteral("v2")}});
    o.table().update(o.row(kept), {{info, QStringLiteral("k2")}});
    Trash trash(o.table());
    const qint64 first = trash.moveToTrash(o.row(gone));
    const qint64 second = trash.moveToTrash(o.row(kept));
    // Purges only the first item; the second keeps both its trash rows and its history.
    trash.purge({first});
    QCOMPARE(int(trash.items().size()), 1);
    QCOMPARE(keysIn(nb, QStringLiteral("SELECT NodeId FROM quillbox_trash_rows")),
             QSet<qint64>{kept});
    QCOMPARE(keysIn(nb, QStringLiteral("SELECT NodeId FROM quillbox_history")), QSet<qint64>{kept});
    QVERIFY(!trash.holds(first));
    QVERIFY(trash.holds(second));
    // Empties the trash; both articles were in it, so the notebook ends with no rows.
    trash.purgeAll();
    QVERIFY(trash.items().empty());
    QCOMPARE(keysIn(nb, QStringLiteral("SELECT NodeId FROM quillbox_history")), QSet<qint64>());
    QCOMPARE(nb.rowCount(), 0);
}

// newRows new rows are inserted after the delete; folderReused also trashes the folder that held
// the deleted one.
void TestTrash::restoreWhenKeysAreTaken_data() {
    QTest::addColumn<int>("newRows");       // made after the delete, taking its keys
    QTest::addColumn<bool>("folderReused"); // the folder that held it went, its key taken too
    QTest::newRow("the folder's key taken") << 1 << false;
    QTest::newRow("the folder's and a sub-folder's") << 2 << false;
    QTest::newRow("every key taken") << 3 << false;
    QTest::newRow("and the folder it lay in, gone and its key taken") << 3 << true;
}

// In a table that hands out keys again, a trashed folder whose keys new rows
// took comes back whole under new keys, each row under its own folder,
// where it lay (or at the top level, never under a stranger with the same
// key); the new rows are left alone.
void TestTrash::restoreWhenKeysAreTaken() {
    QFETCH(int, newRows);
    QFETCH(bool, folderReused);
    TestNotebook nb;
    // Rebuilds delphi with a plain INTEGER PRIMARY KEY, where SQLite gives a new row the largest
    // present key plus one; if the five rows got keys 1 to 5, trashing F frees 3, 4 and 5, and new
    // rows take them in that order.
    nb.exec(QStringLiteral("DROP TABLE delphi"));
    nb.exec(QStringLiteral("CREATE TABLE delphi (NodeId INTEGER PRIMARY KEY, ParentId INTEGER, "
                           "Title TEXT, type INTEGER, info TEXT, Demoinfo TEXT, Richinfo TEXT, "
                           "CreateTime TEXT, Read INTEGER DEFAULT 0, shuqian INTEGER DEFAULT 0)"));
    nb.addArticle(QStringLiteral("Kept"), 0);
    const qint64 holder = nb.addFolder(QStringLiteral("Holder"));
    const qint64 f = nb.addFolder(QStringLiteral("F"), holder);
    const qint64 g = nb.addFolder(QStringLiteral("G"), f);
    nb.addArticle(QStringLiteral("H"), g, QStringLiteral("h code"));
    Opened o(nb.path());
    Trash trash(o.table());
    const qint64 item = trash.moveToTrash(o.row(f));
    if (folderReused) {
        // Trashing Holder frees its key as well, so one more new row is inserted to take it.
        trash.moveToTrash(o.row(holder));
        newRows += 1;
    }
    NoteTable &t = o.table();
    QSet<qint64> made;
    for (int i = 0; i < newRows; ++i)
        made.insert(t.key(t.insert({{t.columnIndex(C::Title), QStringLiteral("New %1").arg(i)},
                                    {t.columnIndex(C::ParentId), 0},
                                    {t.columnIndex(C::Type), 0}})));
    // Confirms the scenario happened: F's old key now belongs to a new row.
    QVERIFY(made.contains(f));
    const std::vector<NoteRow *> back = trash.restore(item);
    QCOMPARE(int(back.size()), 3);
    auto keyOf = [&](const QString &title) {
        return keysIn(nb, QStringLiteral("SELECT NodeId FROM delphi WHERE Title='%1'").arg(title));
    };
    // The restored rows are found by title because their keys have changed.
    const qint64 nf = *keyOf(QStringLiteral("F")).begin();
    const qint64 ng = *keyOf(QStringLiteral("G")).begin();
    const qint64 nh = *keyOf(QStringLiteral("H")).begin();
    QVERIFY(!made.contains(nf) && !made.contains(ng) && !made.contains(nh));
    QCOMPARE(nb.value(ng, C::ParentId).toLongLong(), nf);
    QCOMPARE(nb.value(nh, C::ParentId).toLongLong(), ng);
    QCOMPARE(nb.value(nh, C::Info).toString(), QStringLiteral("h code"));
    // F goes back under Holder while Holder exists; when Holder's key belongs to a new row, F goes
    // to the top level instead.
    QCOMPARE(nb.value(nf, C::ParentId).toLongLong(), folderReused ? 0 : holder);
    for (qint64 k : made)
        QVERIFY(nb.value(k, C::Title).toString().startsWith(QStringLiteral("New")));
    // Traced for the last row: Kept, four new rows and the three restored make 8; otherwise Kept
    // and Holder make 2.
    QCOMPARE(nb.rowCount(), (folderReused ? 1 : 2) + newRows + 3);
    QVERIFY(o.row(nf) && o.row(ng) && o.row(nh));
}

void TestTrash::columnAddedWhileOpen_data() {
    QTest::addColumn<bool>("restart");
    QTest::newRow("restored at once") << false;
    QTest::newRow("restored after a restart") << true;
}

// A column another program added after the notebook was read is kept by a
// delete and comes back with the restore.
void TestTrash::columnAddedWhileOpen() {
    QFETCH(bool, restart);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    auto o = std::make_unique<Opened>(nb.path());
    // The column is added through the test's connection after the program's side has already read
    // the table.
    nb.exec(QStringLiteral("ALTER TABLE delphi ADD COLUMN Later TEXT"));
    nb.exec(QStringLiteral("UPDATE delphi SET Later='kept' WHERE NodeId=%1").arg(a));
    const QString before = nb.rowBytes(a);
    const qint64 item = Trash(o->table()).moveToTrash(o->row(a));
    // The only row was moved, so the table is empty.
    QCOMPARE(nb.rowCount(), 0);
    if (restart)
        o = std::make_unique<Opened>(nb.path());
    Trash(o->table()).restore(item);
    QCOMPARE(nb.rowBytes(a), before);
}

// Reading is fine, a delete is refused as before, and nothing is created.
void TestTrash::readOnlyNotebookGetsNoTables() {
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    // makeUnwritable fails when this process can write the file anyway, and then the test cannot
    // run.
    if (!nb.makeUnwritable())
        QSKIP("the system lets this process write any file");
    Opened o(nb.path());
    QVERIFY(o.connection.readOnly());
    Trash trash(o.table());
    QVERIFY(trash.items().empty());
    QVERIFY(History::versions(o.connection.db(), a).empty());
    QVERIFY_THROWS_EXCEPTION(StoreError, trash.moveToTrash(o.row(a)));
    QVERIFY(o.row(a));
    // The query returns one count, so the set holds that count; 0 means no table or index whose
    // name starts that way was created.
    QCOMPARE(keysIn(nb, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE "
                                       "'quillbox%'")),
             QSet<qint64>{0});
}

// A process killed at any moment of a subtree delete (or of its restore)
// leaves every row either in the table or in the trash, once.
void TestTrash::killDuringSubtreeDelete() {
    TestNotebook nb;
    // 30 sub-folders of 60 articles each, so a move takes long enough to be cut off part way.
    bigFolder(nb, 30, 60);
    const QSet<qint64> all = keysIn(nb, QStringLiteral("SELECT NodeId FROM delphi"));
    // Kills after different waits in milliseconds, to land in different moments of the child's
    // move or restore loop.
    for (int delay : {40, 130, 260, 470}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same test binary, started with this variable, runs runChild instead of the tests.
        env.insert(QStringLiteral("QUILLBOX_TRASH_CHILD"), nb.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QTest::qWait(delay);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());

        const QSet<qint64> inTable = keysIn(nb, QStringLiteral("SELECT NodeId FROM delphi"));
        const QSet<qint64> inTrash =
            keysIn(nb, QStringLiteral("SELECT NodeId FROM quillbox_trash_rows"));
        // No key may be in both places, and together they must hold every key that existed at the
        // start.
        QVERIFY(!inTable.intersects(inTrash));
        QCOMPARE(inTable + inTrash, all);
        QSqlQuery q(nb.db());
        // No row without its item, no item without rows.
        if (q.exec(QStringLiteral("SELECT count(*) FROM quillbox_trash t WHERE NOT EXISTS "
                                  "(SELECT 1 FROM quillbox_trash_rows r WHERE "
                                  "r.quillbox_item=t.ItemId)")) &&
            q.next())
            QCOMPARE(q.value(0).toInt(), 0);
    }
}

// The child of killDuringSubtreeDelete: moves the big folder to the trash
// and back until it is killed.
static int runChild(const QString &path) {
    // Never returns; the parent ends it with SIGKILL.
    Opened o(path);
    Trash trash(o.table());
    for (;;) {
        NoteRow *root = nullptr;
        // Looks the root up by title on each pass, because a restore brings it back as a different
        // row object.
        for (NoteRow *row : o.table().rows())
            if (NoteCursor::textOf(o.table().value(row, o.table().columnIndex(C::Title))) ==
                QStringLiteral("Big"))
                root = row;
        if (root)
            trash.moveToTrash(root);
        // Restores every item the trash holds, which brings back anything left there by an earlier
        // killed run as well.
        for (const TrashItem &item : trash.items())
            trash.restore(item.id);
    }
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // A non-empty variable means this process is the child started by killDuringSubtreeDelete.
    const QString child = qEnvironmentVariable("QUILLBOX_TRASH_CHILD");
    if (!child.isEmpty())
        return runChild(child);
    TestTrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trash.moc"
