// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteQuery.h"
#include "store/RowIdentity.h"
#include "store/StoreError.h"
#include "store/safety/History.h"
#include "store/safety/LineDiff.h"
#include "store/safety/Trash.h"

#include <QSqlQuery>
#include <QtTest>

namespace C = NoteColumns;

namespace {
// Opens the notebook the way the program does: the connection is connected before the query is
// given its database, and the query reads the delphi table with lazy columns. Writes then go
// through the same NoteTable path that records history.
struct Opened {
    explicit Opened(const QString &path) {
        connection.setDatabase(path);
        connection.Connect();
        query.setConnection(connection.db());
        query.setSQL(QStringLiteral("select * from delphi"));
        query.setLazyColumns(true);
        query.open();
    }
    // Closes the query, then detaches it by handing it a default QSqlDatabase, so the query no
    // longer refers to the connection it was opened on.
    ~Opened() {
        query.close();
        query.setConnection(QSqlDatabase());
    }
    // Dereferences the query's table, so this is usable only while the query is open.
    NoteTable &table() { return *query.table(); }
    // Writes one column of the row with this key through NoteTable::update. The result of
    // findByKey is used unchecked, so the key must exist in the table.
    void save(qint64 key, const QString &column, const QVariant &value) {
        table().update(table().findByKey(key), {{table().columnIndex(column), value}});
    }
    // Each kept version becomes "field=value", in the order History::versions returns them. Each
    // value is fetched separately by version id, so a packed value is compared unpacked.
    QStringList versions(qint64 key) {
        QStringList out;
        for (const HistoryVersion &v : History::versions(connection.db(), key))
            out << v.field + u'=' + History::value(connection.db(), v.id).toString();
        return out;
    }

    // The connection is declared before the query, so it is built first and destroyed after the
    // query.
    NoteConnection connection;
    NoteQuery query;
};

// The note table as a table without AUTOINCREMENT has it: a deleted row's
// key is the next new row's when it was the largest.
void withoutAutoincrement(TestNotebook &nb) {
    nb.exec(QStringLiteral("DROP TABLE delphi"));
    nb.exec(QStringLiteral("CREATE TABLE delphi (NodeId INTEGER PRIMARY KEY, ParentId INTEGER, "
                           "Title TEXT, type INTEGER, info TEXT, Demoinfo TEXT, Richinfo TEXT, "
                           "CreateTime TEXT, Read INTEGER DEFAULT 0, shuqian INTEGER DEFAULT 0)"));
}
} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void savesKeepWhatTheyReplace();
    void keyUsedAgain_data();
    void keyUsedAgain();
    void keyChangedByAnotherProgram_data();
    void keyChangedByAnotherProgram();
    void earlierTablesAreBound();
    void thinning_data();
    void thinning();
    void lineDiff_data();
    void lineDiff();
};

// The original, then each later text, newest first; a save that changes
// nothing kept, or only the read count, keeps nothing.
void TestHistory::savesKeepWhatTheyReplace() {
    TestNotebook nb;
    // The 500 identical non-ASCII lines make the original long and repetitive, so the packed copy
    // checked below can fall under a tenth of its UTF-8 size.
    const QString big = QStringLiteral("procedure 过程;\n").repeated(500);
    const qint64 a = nb.addArticle(QStringLiteral("Title 0"), 0, big);
    Opened o(nb.path());
    o.save(a, C::Info, QStringLiteral("second"));
    o.save(a, C::Info, QStringLiteral("second")); // unchanged
    o.save(a, C::Read, 5);
    o.save(a, C::Info, QStringLiteral("third"));
    o.save(a, C::Title, QStringLiteral("Title 1"));
    // Demoinfo held empty text, so the kept version reads "Demoinfo=" with nothing after it.
    o.save(a, C::DemoInfo, QStringLiteral("demo")); // was empty text
    // Only four versions remain. The repeated "second" and the read count add none, and "third" is
    // the current value rather than a version.
    QCOMPARE(o.versions(a),
             (QStringList{QStringLiteral("Demoinfo="), QStringLiteral("Title=Title 0"),
                          QStringLiteral("info=second"), QStringLiteral("info=") + big}));
    QCOMPARE(nb.value(a, C::Info).toString(), QStringLiteral("third"));
    // The long original is stored packed, and comes back whole.
    QSqlQuery q(nb.db());
    // The lowest VersionId is the first version kept, which is the long original.
    QVERIFY(q.exec(QStringLiteral("SELECT Packed, length(Value), Size FROM quillbox_history "
                                  "ORDER BY VersionId LIMIT 1")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.value(1).toInt() < big.toUtf8().size() / 10);
    // Size is compared with the QString length in UTF-16 characters, not with the UTF-8 byte
    // count.
    QCOMPARE(q.value(2).toLongLong(), big.size());
}

void TestHistory::keyUsedAgain_data() {
    QTest::addColumn<bool>("byOtherProgram");
    QTest::addColumn<bool>("restore"); // else purge
    // Gives four cases: each kind of inserter, paired with a restore or a purge.
    for (bool other : {false, true}) {
        const char *who = other ? "another program" : "the program";
        QTest::addRow("new row by %s, deleted one purged", who) << other << false;
        QTest::addRow("new row by %s, deleted one restored", who) << other << true;
    }
}

// A row that gets a deleted row's key starts a history of its own; the
// deleted row's history goes with it, into the trash and back, or away.
void TestHistory::keyUsedAgain() {
    QFETCH(bool, byOtherProgram);
    QFETCH(bool, restore);
    TestNotebook nb;
    withoutAutoincrement(nb);
    // "First" is added before a, so a holds the largest key and its deletion frees the key that
    // the next insert takes.
    nb.addArticle(QStringLiteral("First"), 0, QStringLiteral("f1"));
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("a1"));
    Opened o(nb.path());
    o.save(a, C::Info, QStringLiteral("a2"));
    Trash trash(o.table());
    // The returned item id is what restore and purge are later given.
    const qint64 item = trash.moveToTrash(o.table().findByKey(a));
    qint64 b = 0;
    if (byOtherProgram) {
        b = nb.addArticle(QStringLiteral("B"), 0, QStringLiteral("b1"));
        // A row written straight to the file is made known to the table through appendStored, as
        // happens when another program adds it.
        o.table().appendStored({b});
    } else {
        NoteTable &t = o.table();
        b = t.key(t.insert({{t.columnIndex(C::Title), QStringLiteral("B")},
                            {t.columnIndex(C::ParentId), 0},
                            {t.columnIndex(C::Type), 1},
                            {t.columnIndex(C::Info), QStringLiteral("b1")}}));
    }
    QCOMPARE(b, a); // the key is used again
    // Reusing the key does not carry the deleted row's versions over to the new row.
    QVERIFY(o.versions(b).isEmpty());
    o.save(b, C::Info, QStringLiteral("b2"));
    QCOMPARE(o.versions(b), QStringList{QStringLiteral("info=b1")});
    if (restore) {
        const auto back = trash.restore(item);
        QCOMPARE(int(back.size()), 1);
        const qint64 again = o.table().key(back.front());
        // The key a is now held by b, so the restored row must come back under a different key.
        QVERIFY(again != b);
        QCOMPARE(nb.value(again, C::Info).toString(), QStringLiteral("a2"));
        // The restored row brings its own history: a1, replaced by a2 before it was trashed.
        QCOMPARE(o.versions(again), QStringList{QStringLiteral("info=a1")});
    } else {
        trash.purge({item});
    }
    // Whether the trashed row was restored or purged, b's single version is unchanged.
    QCOMPARE(o.versions(b), QStringList{QStringLiteral("info=b1")});
    QCOMPARE(nb.value(b, C::Title).toString(), QStringLiteral("B"));
}

void TestHistory::keyChangedByAnotherProgram_data() {
    QTest::addColumn<QString>("sql");
    // NodeId is an INTEGER PRIMARY KEY, so rowid and oid name the same key. The REPLACE case moves
    // a onto other's key, which deletes the other row.
    QTest::newRow("NodeId") << "UPDATE delphi SET NodeId=%2 WHERE NodeId=%1";
    QTest::newRow("rowid") << "UPDATE delphi SET rowid=%2 WHERE NodeId=%1";
    QTest::newRow("oid") << "UPDATE delphi SET oid=%2 WHERE rowid=%1";
    QTest::newRow("replace onto a key") << "UPDATE OR REPLACE delphi SET NodeId=%2 WHERE NodeId=%1";
}

// The history follows the row to its new key, after a restart too; a row
// inserted under the old key has none.
void TestHistory::keyChangedByAnotherProgram() {
    QFETCH(QString, sql);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("a1"));
    const qint64 other = nb.addArticle(QStringLiteral("Other"), 0, QStringLiteral("o1"));
    {
        Opened o(nb.path());
        o.save(a, C::Info, QStringLiteral("a2"));
        o.save(other, C::Info, QStringLiteral("o2"));
    }
    // The REPLACE case lands on other's key. Every other case moves the row to 500, a key no row
    // holds.
    const qint64 moved = sql.contains(QStringLiteral("REPLACE")) ? other : 500;
    nb.exec(sql.arg(a).arg(moved));
    // A new row now takes the old key a, with a different Info value.
    nb.exec(QStringLiteral("INSERT INTO delphi(NodeId, ParentId, Title, type, info) "
                           "VALUES(%1, 0, 'New', 1, 'n1')")
                .arg(a));
    Opened o(nb.path());
    // At the REPLACE target, only a's version is listed; the replaced row's "o1" version is not.
    QCOMPARE(o.versions(moved), QStringList{QStringLiteral("info=a1")});
    QVERIFY(o.versions(a).isEmpty());
    o.save(a, C::Info, QStringLiteral("n2"));
    QCOMPARE(o.versions(a), QStringList{QStringLiteral("info=n1")});
}

// Versions and trash items kept by an earlier version, by key alone: each
// goes to the row it was saved from, and a purge takes no other row's.
void TestHistory::earlierTablesAreBound() {
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("a3"));
    const qint64 gone = nb.addArticle(QStringLiteral("Gone"), 0, QStringLiteral("g2"));
    // These tables have no Uid column, so versions and trash items point to a row only by NodeId.
    nb.exec(QStringLiteral("CREATE TABLE quillbox_history (VersionId INTEGER PRIMARY KEY, NodeId "
                           "INTEGER NOT NULL, Field TEXT NOT NULL, ReplacedAt TEXT NOT NULL, "
                           "Size INTEGER NOT NULL, Packed INTEGER NOT NULL DEFAULT 0, Value)"));
    nb.exec(QStringLiteral("CREATE TABLE quillbox_trash (ItemId INTEGER PRIMARY KEY, NodeId "
                           "INTEGER NOT NULL, Title TEXT, Path TEXT, DeletedAt TEXT NOT NULL, "
                           "Folders INTEGER NOT NULL, Articles INTEGER NOT NULL)"));
    // "WHERE 0" copies delphi's columns but none of its rows, placed after the item and order
    // columns.
    nb.exec(QStringLiteral("CREATE TABLE quillbox_trash_rows AS SELECT 1 AS quillbox_item, 0 AS "
                           "quillbox_order, * FROM delphi WHERE 0"));
    // A row with the key of `a` was deleted on the 2nd; `a` got the key later.
    nb.exec(QStringLiteral("INSERT INTO quillbox_trash VALUES (1, %1, 'Old', '', "
                           "'2024-01-02T00:00:00.000Z', 0, 1)")
                .arg(a));
    nb.exec(QStringLiteral("INSERT INTO quillbox_trash_rows (quillbox_item, quillbox_order, "
                           "NodeId, ParentId, Title, type, info) VALUES (1, 0, %1, 0, 'Old', 1, "
                           "'old2')")
                .arg(a));
    const QString add = QStringLiteral("INSERT INTO quillbox_history (NodeId, Field, ReplacedAt, "
                                       "Size, Value) VALUES (%1, 'info', '%2', 4, '%3')");
    // old1 was replaced on the 1st, before the deletion on the 2nd, so it belongs to the trashed
    // row. a1 and a2 come after it, so they are a's.
    nb.exec(add.arg(a).arg(QStringLiteral("2024-01-01T00:00:00.000Z"), QStringLiteral("old1")));
    nb.exec(add.arg(a).arg(QStringLiteral("2024-01-03T00:00:00.000Z"), QStringLiteral("a1")));
    nb.exec(add.arg(a).arg(QStringLiteral("2024-01-04T00:00:00.000Z"), QStringLiteral("a2")));
    // The gone row is deleted without going to the trash, yet its version is still counted below.
    nb.exec(add.arg(gone).arg(QStringLiteral("2024-01-04T00:00:00.000Z"), QStringLiteral("g1")));
    nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(gone));
    Opened o(nb.path());
    Trash trash(o.table());
    // Purging item 1 removes old1 together with it, and leaves a's versions alone.
    trash.purge({1});
    QCOMPARE(o.versions(a), (QStringList{QStringLiteral("info=a2"), QStringLiteral("info=a1")}));
    o.save(a, C::Info, QStringLiteral("a4"));
    // The save adds one version (a3) to a2 and a1.
    QCOMPARE(o.versions(a).size(), 3);
    QSqlQuery q(nb.db());
    // count(Uid) counts only non-null Uid values. Both counts are 4: a's three versions plus the
    // gone row's g1, each with a Uid.
    QVERIFY(q.exec(QStringLiteral("SELECT count(*), count(Uid) FROM quillbox_history")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 4); // the old row's version went with it; the gone row's stays
    QCOMPARE(q.value(1).toInt(), 4);
}

void TestHistory::thinning_data() {
    // Versions of one field as days before now (in order of saving), and
    // which of them stay.
    QTest::addColumn<QList<double>>("ages");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("last 14 days: all") << QList<double>{13, 5, 1, 0.5} << QList<int>{0, 1, 2, 3};
    // With now at noon, 40.3, 40.2 and 40.1 days back all fall on one day, and so do 30.2 and
    // 30.1. Of each day the latest stays (2 and 4), and version 0 stays as well.
    QTest::newRow("one a day, the first always")
        << QList<double>{40.3, 40.2, 40.1, 30.2, 30.1, 2} << QList<int>{0, 2, 4, 5};
    // 300, 299 and 298 days back fall in one month, and only the latest (3) stays. 100 and 99.5
    // days back are on different days within half a year, so both stay.
    QTest::newRow("one a month before half a year")
        << QList<double>{400, 300, 299, 298, 100, 99.5} << QList<int>{0, 3, 4, 5};
}

void TestHistory::thinning() {
    QFETCH(QList<double>, ages);
    QFETCH(QList<int>, kept);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0);
    const qint64 b = nb.addArticle(QStringLiteral("B"), 0, QStringLiteral("untouched"));
    Opened o(nb.path());
    o.save(b, C::Info, QStringLiteral("b2")); // makes the table; stays
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2026-06-15T12:00:00Z"), Qt::ISODate);
    // Binding the inserted versions to row a's identity makes them count as a's, the way saved
    // ones do.
    const QString uid = RowIdentity::of(o.connection.db(), a);
    // A fixed hour of the day, so versions a tenth of a day apart share their day.
    for (int i = 0; i < ages.size(); ++i) {
        // The age is in days and 86400 seconds make a day; 40.1 days gives 3,464,640 seconds
        // before now.
        const QDateTime at = now.addSecs(qint64(-ages[i] * 86400));
        QSqlQuery q(nb.db());
        q.prepare(QStringLiteral("INSERT INTO quillbox_history (NodeId, Field, ReplacedAt, Size, "
                                 "Value, Uid) VALUES (?, 'info', ?, 1, ?, ?)"));
        q.addBindValue(a);
        q.addBindValue(at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        // Each value is its index, so the versions left can be read back as the kept list.
        q.addBindValue(QString::number(i));
        q.addBindValue(uid);
        QVERIFY(q.exec());
    }
    History::thin(o.connection.db(), now);
    QList<int> left;
    for (const HistoryVersion &v : History::versions(o.connection.db(), a))
        left.prepend(History::value(o.connection.db(), v.id).toInt());
    QCOMPARE(left, kept);
    // b's only version, saved just now, survives thinning.
    QCOMPARE(History::versions(o.connection.db(), b).size(), std::size_t(1));
}

void TestHistory::lineDiff_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<QList<int>>("added");
    QTest::newRow("same") << "a\nb"
                          << "a\nb" << QList<int>{} << QList<int>{};
    QTest::newRow("one changed") << "a\nb\nc"
                                 << "a\nB\nc" << QList<int>{1} << QList<int>{1};
    // A CRLF line break counts the same as LF, so only the new third line (index 2) is marked.
    QTest::newRow("added at the end, CRLF") << "a\r\nb"
                                            << "a\nb\nc" << QList<int>{} << QList<int>{2};
    // Empty text before gives no lines to remove, and both lines after are added.
    QTest::newRow("from nothing") << ""
                                  << "x\ny" << QList<int>{} << QList<int>{0, 1};
    QTest::newRow("repeated lines") << "x\nx\ny"
                                    << "x\ny\nx" << QList<int>{1} << QList<int>{2};
}

void TestHistory::lineDiff() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QList<int>, removed);
    QFETCH(QList<int>, added);
    // removed indexes the lines of before, added the lines of after, with one flag per line.
    const LineDiff d = LineDiff::compare(before, after);
    auto marked = [](const std::vector<bool> &v) {
        QList<int> out;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i])
                out << int(i);
        return out;
    };
    QCOMPARE(marked(d.removed), removed);
    QCOMPARE(marked(d.added), added);
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
