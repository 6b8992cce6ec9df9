// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteQuery.h"
#include "store/NoteTable.h"
#include "store/safety/Snapshots.h"
#include "store/tree/TreeIndex.h"
#include "ui/NoteTreeModel.h"
#include "ui/UDM.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

namespace C = NoteColumns;

namespace {
// The tree as text, each row with whether it has an icon and is a folder.
QString dump(const NoteTreeModel &m, const QModelIndex &parent = {}) {
    // Each row becomes title, then i or - for an icon, F or A for folder or article, then # and
    // its NodeId, with its children's dump in parentheses; e.g. a folder 数据库 with an icon and id 1
    // gives 数据库|iF#1(...). Any change in order, nesting, icon, kind or id therefore changes the
    // string.
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        QString s = i.data().toString() + u'|' +
                    (i.data(Qt::DecorationRole).isNull() ? u'-' : u'i') +
                    (m.isFolder(i) ? u'F' : u'A') + u'#' + QString::number(m.nodeIdAt(i));
        if (m.rowCount(i) > 0)
            s += u'(' + dump(m, i) + u')';
        parts << s;
    }
    return parts.join(u',');
}

// Every column of every row, as the record set gives it to a reader.
QString values(const NoteQuery &q) {
    QStringList out;
    // Cells are read through the table's value accessor, not the SQL, and each is written as type
    // name and value or <null>. This makes a stored text '1' differ from an integer 1.
    const NoteTable *t = q.table();
    for (const NoteRow *row : t->rows()) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QVariant v = t->value(row, c);
            cells << (v.isNull() ? QStringLiteral("<null>")
                                 : QString::fromLatin1(v.typeName()) + u':' + v.toString());
        }
        out << cells.join(u';');
    }
    return out.join(u'\n');
}

QVariant indexRoot(TestNotebook &nb) {
    // Yields the index's root page from sqlite_master, or an invalid QVariant when no index of
    // that name exists. Tests use isValid for presence and the number to find the page in the
    // file.
    QSqlQuery q(nb.db());
    q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type='index' AND name='%1'")
               .arg(TreeIndex::name()));
    return q.next() ? q.value(0) : QVariant();
}

// A notebook with nesting, bookmarks and values of every odd kind another
// program might have left in the tree's columns.
void fill(TestNotebook &nb) {
    // Helper rows come first; the raw INSERT then stores a NULL type, a parent and shuqian as
    // text, an integer title, a blob title, a real type, a real parent, a NULL shuqian and a
    // shuqian of 2, a NULL and an empty title, and a row titled orphan whose ParentId is 777.
    const qint64 db = nb.addFolder(QStringLiteral("数据库"));
    const qint64 conn = nb.addFolder(QStringLiteral("连接"), db);
    nb.addArticle(QStringLiteral("TADOQuery 用法"), conn, "code", {}, {}, "2024-01-02", 3, 1);
    nb.addArticle(QStringLiteral("😀 emoji"), db, "x", {}, {}, "2024-01-03", 0, 1);
    nb.addArticle(QString(), conn);
    nb.exec(
        QStringLiteral("INSERT INTO delphi (ParentId, Title, type, shuqian) VALUES "
                       "(NULL, 'type null', NULL, 0), ('%1', 'parent as text', '1', '1'), "
                       "(%2, 42, 1, 0), (%2, X'00ff41', 1.0, 0), (1.5, 'real parent', 2, NULL), "
                       "(777, 'orphan', 0, 0), (%2, NULL, 0, 0), (%1, '', 1, 2)")
            .arg(db)
            .arg(conn));
    // A ring: two folders each the other's parent.
    const qint64 r1 = nb.addFolder(QStringLiteral("R1"));
    // R2 is made under R1, and R1's parent is then set to R2, so neither row leads up to the top
    // level.
    const qint64 r2 = nb.addFolder(QStringLiteral("R2"), r1);
    nb.exec(QStringLiteral("UPDATE delphi SET ParentId=%1 WHERE NodeId=%2").arg(r2).arg(r1));
}
} // namespace

// Every slot fills a fresh notebook and opens it with TDM, whose construction is where the index
// gets made, checked or left alone.
class TestTreeIndex : public QObject {
    Q_OBJECT
private slots:
    void madeOnceAndReused();
    void sameTreeWithAndWithoutIt();
    void readOnlyNotebookIsLeftAsItIs();
    void damagedIndexIsMadeAgain();
    void damagedWhileOpen();
    void foreignIndexIsNotTrusted_data();
    void foreignIndexIsNotTrusted();
};

void TestTreeIndex::madeOnceAndReused() {
    TestNotebook nb;
    fill(nb);
    // Before the first TDM the notebook has no index; TDM makes it.
    QVERIFY(!indexRoot(nb).isValid());
    QVariant root;
    {
        TDM dm(nullptr, nb.path());
        root = indexRoot(nb);
        QVERIFY(root.isValid());
        QVERIFY(dm.FDQuery1.table()->readThroughIndex());
    }
    TDM dm(nullptr, nb.path());
    // A second open finds the same root page, so the index was kept rather than made again.
    QCOMPARE(indexRoot(nb), root);
    QVERIFY(dm.FDQuery1.table()->readThroughIndex());
    // Writes keep it whole.
    nb.addArticle(QStringLiteral("later"), 0);
    QSqlQuery check(nb.db());
    QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
}

void TestTreeIndex::sameTreeWithAndWithoutIt() {
    TestNotebook nb;
    fill(nb);
    QString treeWith, marksWith, valuesWith;
    {
        TDM dm(nullptr, nb.path());
        QVERIFY(dm.FDQuery1.table()->readThroughIndex());
        treeWith = dump(NoteTreeModel(&dm.FDMemReg, &dm.img16));
        marksWith = dump(NoteTreeModel(&dm.FDshuqian, &dm.img16));
        valuesWith = values(dm.FDQuery1);
    }
    // Once the dumps are taken with the index, it is dropped, and the same values must come from a
    // plain query over the table.
    nb.exec(QStringLiteral("DROP INDEX %1").arg(TreeIndex::name()));
    // Every column as a query that holds every value in memory reads it.
    NoteQuery eager;
    eager.setConnection(nb.db());
    eager.setSQL(QStringLiteral("select * from delphi"));
    eager.open();
    QCOMPARE(valuesWith, values(eager));
    eager.close();

    // Made unwritable so this TDM cannot make the index again and must build the tree from the
    // table; both dumps must match the ones taken with the index.
    QVERIFY(nb.makeUnwritable());
    TDM dm(nullptr, nb.path());
    QVERIFY(!dm.FDQuery1.table()->readThroughIndex());
    QCOMPARE(dump(NoteTreeModel(&dm.FDMemReg, &dm.img16)), treeWith);
    QCOMPARE(dump(NoteTreeModel(&dm.FDshuqian, &dm.img16)), marksWith);
    QVERIFY(treeWith.contains(QStringLiteral("数据库|iF")));
    QVERIFY(marksWith.contains(QStringLiteral("TADOQuery 用法")));
}

void TestTreeIndex::readOnlyNotebookIsLeftAsItIs() {
    TestNotebook nb;
    fill(nb);
    if (!nb.makeUnwritable())
        QSKIP("this system lets nothing make a file unwritable");
    TDM dm(nullptr, nb.path());
    QVERIFY(dm.readOnly());
    QCOMPARE(dm.FDQuery1.recordCount(), nb.rowCount());
    // A read-only notebook gets all rows but no index written into it.
    QVERIFY(!indexRoot(nb).isValid());
}

void TestTreeIndex::damagedIndexIsMadeAgain() {
    TestNotebook nb;
    fill(nb);
    QString tree;
    {
        TDM dm(nullptr, nb.path());
        tree = dump(NoteTreeModel(&dm.FDMemReg, &dm.img16));
    }
    // SQLite numbers pages from 1, so page n starts at (n-1)*pageSize; e.g. root 5 with 4096-byte
    // pages starts at byte 16384.
    const int root = indexRoot(nb).toInt();
    QSqlQuery size(nb.db());
    QVERIFY(size.exec(QStringLiteral("PRAGMA page_size")) && size.next());
    const int pageSize = size.value(0).toInt();
    // The connection is closed while the file is overwritten, and opened again afterwards so it
    // reads the damaged page.
    nb.db().close();
    {
        QFile file(nb.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(qint64(root - 1) * pageSize));
        file.write(QByteArray(pageSize, '\x5a'));
    }
    nb.db().open();
    {
        TDM dm(nullptr, nb.path());
        // The damage is met without any notice to the user: the index is marked failed and the
        // tree still matches.
        QCOMPARE(dm.Tip.openNotices().size(), 0);
        QVERIFY(dm.FDQuery1.table()->indexFailed());
        QCOMPARE(dump(NoteTreeModel(&dm.FDMemReg, &dm.img16)), tree);
        // Saves go on as before.
        QVERIFY(dm.FDQuery1.locate(C::Title, QStringLiteral("orphan")));
        dm.FDQuery1.edit();
        dm.FDQuery1.setField(C::Title, QStringLiteral("renamed"));
        dm.FDQuery1.post();
    }
    // The repair leaves a file that passes its check, so snapshots go on.
    QSqlQuery check(nb.db());
    QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
    // integrity_check gives a single row ok, and finish releases the statement before the snapshot
    // reads the file.
    QVERIFY(!check.next());
    check.finish();
    const Snapshots::Entry snapshot = Snapshots(nb.path()).take();
    QVERIFY(!snapshot.damaged);
    QCOMPARE(snapshot.facts.rows, nb.rowCount());
    // The next start reads through the index again and shows the renamed row.
    TDM dm(nullptr, nb.path());
    QVERIFY(dm.FDQuery1.table()->readThroughIndex());
    QVERIFY(dump(NoteTreeModel(&dm.FDMemReg, &dm.img16)).contains(QStringLiteral("renamed|")));
}

// Pages of the index damaged while the notebook is open: every write of a
// column it covers goes through all the same, and the next start makes it
// again.
void TestTreeIndex::damagedWhileOpen() {
    TestNotebook nb;
    fill(nb);
    const qint64 folder = nb.addFolder(QStringLiteral("Target"));
    {
        TDM dm(nullptr, nb.path());
        QVERIFY(dm.FDQuery1.table()->readThroughIndex());
        // Damaged after TDM has started reading through the index, so the writes below meet the
        // broken pages.
        nb.damage(TreeIndex::name());
        NoteTable &t = *dm.FDQuery1.table();
        NoteRow *row = nullptr;
        for (NoteRow *r : t.rows())
            if (t.value(r, t.columnIndex(C::Title)).toString() == QStringLiteral("orphan"))
                row = r;
        QVERIFY(row);
        // Each update touches one column the index covers: Title, ParentId, type and shuqian. Any
        // exception fails the test with its message.
        try {
            t.update(row, {{t.columnIndex(C::Title), QStringLiteral("renamed")}});
            t.update(row, {{t.columnIndex(C::ParentId), folder}});
            t.update(row, {{t.columnIndex(C::Type), 1}});
            t.update(row, {{t.columnIndex(C::Shuqian), 1}});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }
    TDM dm(nullptr, nb.path());
    QVERIFY(dm.FDQuery1.table()->readThroughIndex());
    // After restart the index is back and the row sits under Target as an article, since its type
    // was set to 1.
    QVERIFY(dump(NoteTreeModel(&dm.FDMemReg, &dm.img16))
                .contains(QStringLiteral("Target|iF#%1(renamed|iA").arg(folder)));
}

void TestTreeIndex::foreignIndexIsNotTrusted_data() {
    QTest::addColumn<QString>("definition");
    QTest::addColumn<bool>("readOnly");
    const QList<std::pair<const char *, const char *>> kinds{
        {"titles descending", "(Title DESC)"},
        {"the columns in another order", "(ParentId, NodeId, Title, type, shuqian)"},
        {"a descending key", "(NodeId DESC, ParentId, Title, type, shuqian)"},
        {"a few rows only", "(NodeId, ParentId, Title, type, shuqian) WHERE type=0"},
        {"unique titles", "UNIQUE:(Title)"}};
    // Five definitions, each writable and read-only, give ten rows such as "titles descending,
    // read-only".
    for (const auto &[name, definition] : kinds)
        for (bool readOnly : {false, true})
            QTest::addRow("%s%s", name, readOnly ? ", read-only" : "")
                << QString::fromLatin1(definition) << readOnly;
}

// An index of that name another program made is never read through: the
// tree is the table's, and a writable notebook gets ours in its place, so
// that it refuses no write.
void TestTreeIndex::foreignIndexIsNotTrusted() {
    QFETCH(QString, definition);
    QFETCH(bool, readOnly);
    TestNotebook nb;
    fill(nb);
    const bool unique = definition.startsWith(QStringLiteral("UNIQUE:"));
    // SQLite will not build a unique index over duplicate titles, so only the lowest rowid of each
    // title is kept.
    if (unique)
        nb.exec(QStringLiteral("DELETE FROM delphi WHERE rowid NOT IN (SELECT min(rowid) FROM "
                               "delphi GROUP BY Title)"));
    QString tree;
    {
        TDM dm(nullptr, nb.path());
        tree = dump(NoteTreeModel(&dm.FDMemReg, &dm.img16));
    }
    nb.exec(QStringLiteral("DROP INDEX %1").arg(TreeIndex::name()));
    // section(':', -1) keeps the text after the last colon: UNIQUE:(Title) gives (Title), and
    // definitions without a colon pass whole.
    nb.exec(QStringLiteral("CREATE %1INDEX %2 ON delphi%3")
                .arg(unique ? QStringLiteral("UNIQUE ") : QString(), TreeIndex::name(),
                     definition.section(u':', -1)));
    // present must reject an index of the right name but the wrong shape.
    QVERIFY(!TreeIndex::present(nb.db(), NoteColumns::Table));
    if (readOnly && !nb.makeUnwritable())
        QSKIP("this system lets nothing make a file unwritable");
    TDM dm(nullptr, nb.path());
    QCOMPARE(dump(NoteTreeModel(&dm.FDMemReg, &dm.img16)), tree);
    // Writable notebooks get their own index in place of the foreign one; read-only ones keep it
    // and read the table instead.
    QCOMPARE(dm.FDQuery1.table()->readThroughIndex(), !readOnly);
    QCOMPARE(TreeIndex::present(nb.db(), NoteColumns::Table), !readOnly);
    if (readOnly)
        return;
    // A second folder of the same title is written as any other row.
    dm.FDQuery1.append();
    dm.FDQuery1.setField(C::Title, QStringLiteral("R1"));
    dm.FDQuery1.setField(C::ParentId, QStringLiteral("0"));
    dm.FDQuery1.setField(C::Type, 0);
    dm.FDQuery1.post();
    QCOMPARE(dm.FDQuery1.recordCount(), nb.rowCount());
}

QTEST_MAIN(TestTreeIndex)
#include "tst_treeindex.moc"
