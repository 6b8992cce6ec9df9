// SPDX-License-Identifier: GPL-3.0-or-later
// The record-set engine on real notebook files: the table that holds the
// rows and writes them, the cursors over it, and the filters they apply.
#include "OpenedNotebook.h"
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/RowFilter.h"
#include "store/RowStore.h"
#include "store/StoreError.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <algorithm>

namespace C = NoteColumns;
using Cursors = OpenedNotebook::Cursors;

namespace {

Notebook::Options texts(bool lazy) {
    Notebook::Options options;
    options.lazyTexts = lazy;
    return options;
}

// A value with its kind: a null, an empty text and the number 0 all differ.
QString shape(const QVariant &v) {
    if (v.isNull())
        return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("integer ") + QString::number(v.toLongLong());
    case QMetaType::Double:
        return QStringLiteral("real ") + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QString:
        return QStringLiteral("text ") + v.toString();
    case QMetaType::QByteArray:
        return QStringLiteral("blob ") + QString::fromLatin1(v.toByteArray().toHex());
    default:
        return QStringLiteral("other ") + QString::fromLatin1(v.typeName());
    }
}

// Every column of every row as the table shows it, in record order.
QStringList memory(const NoteTable &table) {
    QStringList rows;
    for (const NoteRow *row : table.rows()) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.columnName(c) + u'=' + shape(table.value(row, c));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The same, as the file holds it, read through the test's own connection.
QStringList file(TestNotebook &nb) {
    QSqlQuery q(nb.db());
    if (!q.exec(QStringLiteral("SELECT * FROM delphi ORDER BY rowid")))
        return {QStringLiteral("cannot be read: ") + q.lastError().text()};
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        const QSqlRecord record = q.record();
        for (int c = 0; c < record.count(); ++c)
            cells << record.fieldName(c) + u'=' + shape(q.value(c));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

QList<qint64> keys(const NoteCursor &cursor) {
    QList<qint64> out;
    for (const NoteRow *row : cursor.visibleRows())
        out << cursor.table()->key(row);
    return out;
}

QStringList titles(const NoteCursor &cursor) {
    QStringList out;
    for (const NoteRow *row : cursor.visibleRows())
        out << NoteCursor::textOf(cursor.value(row, C::Title));
    return out;
}

int column(const NoteTable &table, const QString &name) {
    const int c = table.columnIndex(name);
    if (c < 0)
        qFatal("no column %s", qPrintable(name));
    return c;
}

} // namespace

class TestNoteTable : public QObject {
    Q_OBJECT
private slots:
    void lazyAndEagerReadAlike_data();
    void lazyAndEagerReadAlike();
    void writesAreReadBack_data();
    void writesAreReadBack();
    void refusedWriteLeavesFileAndMemoryAlike_data();
    void refusedWriteLeavesFileAndMemoryAlike();
    void addOneKeepsCountsMadeElsewhere_data();
    void addOneKeepsCountsMadeElsewhere();
    void textIsExact_data();
    void textIsExact();
    void keysFoundAfterInsertsAndRemoves_data();
    void keysFoundAfterInsertsAndRemoves();

    void cloneSharesRowsNotPlaceOrFilter();
    void titleFilter_data();
    void titleFilter();
    void filteredCloneFollowsWrites_data();
    void filteredCloneFollowsWrites();
    void locateIsExact_data();
    void locateIsExact();

    void filterTexts_data();
    void filterTexts();
};

// Whether the texts stay in the file or not, every value reads the same as
// the file holds it, of the same kind.
void TestNoteTable::lazyAndEagerReadAlike_data() {
    QTest::addColumn<QString>("table"); // empty: the program's own
    QTest::addColumn<QStringList>("rows");
    const QString cols = QStringLiteral("INSERT INTO delphi (Title, ParentId, type, info, "
                                        "Demoinfo, Richinfo, CreateTime, Read, shuqian) VALUES ");
    QTest::newRow("null and empty text")
        << QString()
        << QStringList{cols + "('', 0, 1, '', NULL, '', NULL, NULL, NULL)",
                       cols + "(NULL, NULL, NULL, NULL, '', NULL, '', 0, 0)"};
    QTest::newRow("whole numbers")
        << QString()
        << QStringList{cols + "('n', 9007199254740993, 1, 'c', '', '', '2024-03-05', -5, 1)",
                       cols + "('m', -1, 0, NULL, NULL, NULL, NULL, 2147483648, 0)"};
    QTest::newRow("reals, blobs and long texts")
        << QString()
        << QStringList{cols + "('第一行\n第二行', 0, 1, x'00ff10', "
                              "replace(hex(zeroblob(3000)), '00', '代码 '), 'a\r\nb', "
                              "2.5, 0.1, 1)"};
    // A table made by another program: no column types, numbers written as
    // text, the keys among them.
    QTest::newRow("numbers as text, keys too")
        << QStringLiteral("CREATE TABLE delphi (NodeId, ParentId, Title, type, info, Demoinfo, "
                          "Richinfo, CreateTime, Read, shuqian)")
        << QStringList{"INSERT INTO delphi VALUES ('7', '0', 'T', '1', 'code', 'ex', 'notes', "
                       "'2024-03-05', '3', '1')",
                       "INSERT INTO delphi VALUES (8, '7', 'U', 0, 'more', '', NULL, NULL, 0, 0)"};
    QTest::newRow("keys in a text column")
        << QStringLiteral("CREATE TABLE delphi (NodeId TEXT PRIMARY KEY, ParentId TEXT, Title "
                          "TEXT, type TEXT, info TEXT, Read INTEGER, shuqian INTEGER)")
        << QStringList{"INSERT INTO delphi VALUES ('12', '0', 'T', '1', 'code', 1, 0)",
                       "INSERT INTO delphi VALUES ('7', '12', 'U', '1', 'more', 2, 1)"};
    QTest::newRow("extra columns, names in any case")
        << QStringLiteral("CREATE TABLE delphi (nodeid INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "PARENTID INTEGER, title TEXT, Type INTEGER, Colour TEXT, Weight REAL, "
                          "Picture BLOB, 备注 TEXT, INFO TEXT)")
        << QStringList{"INSERT INTO delphi (PARENTID, title, Type, Colour, Weight, Picture, 备注, "
                       "INFO) VALUES (0, 'T', 1, 'red', 1.5, x'0102', '中文说明', 'c')",
                       "INSERT INTO delphi (title) VALUES ('bare')"};
}

void TestNoteTable::lazyAndEagerReadAlike() {
    QFETCH(QString, table);
    QFETCH(QStringList, rows);
    TestNotebook nb;
    if (!table.isEmpty()) {
        nb.exec(QStringLiteral("DROP TABLE delphi"));
        nb.exec(table);
    }
    for (const QString &row : rows)
        nb.exec(row);
    const QStringList stored = file(nb);
    QCOMPARE(stored.size(), rows.size());
    for (bool lazy : {true, false}) {
        OpenedNotebook o(nb.path(), Cursors::Main, texts(lazy));
        QCOMPARE(memory(o.table()), stored);
        for (NoteRow *row : o.table().rows())
            QCOMPARE(o.table().findByKey(o.table().key(row)), row);
    }
    // Every row is written and removed by its key, whatever kind of value it is.
    OpenedNotebook o(nb.path());
    NoteTable &t = o.table();
    for (NoteRow *row : t.rows())
        t.update(row, {{column(t, C::Title), QStringLiteral("written")}});
    t.remove(t.rows().front());
    QCOMPARE(memory(t), file(nb));
    QCOMPARE(int(t.rows().size()), rows.size() - 1);
}

void TestNoteTable::writesAreReadBack_data() {
    QTest::addColumn<bool>("lazy");
    QTest::newRow("texts left in the file") << true;
    QTest::newRow("texts in memory") << false;
}

// Each write is stored and read back: the row in memory holds what the file
// holds (the key and defaults it gave, the kinds its columns chose), and
// listeners hear of every column that changed.
void TestNoteTable::writesAreReadBack() {
    QFETCH(bool, lazy);
    TestNotebook nb;
    const qint64 f = nb.addFolder(QStringLiteral("F"));
    const qint64 a = nb.addArticle(QStringLiteral("A"), f, QStringLiteral("code"));
    OpenedNotebook o(nb.path(), Cursors::Main, texts(lazy));
    NoteTable &t = o.table();
    const int title = column(t, C::Title), type = column(t, C::Type), info = column(t, C::Info);
    QSignalSpy appended(&t, &NoteTable::rowAppended);
    QSignalSpy changed(&t, &NoteTable::rowChanged);
    QSignalSpy removed(&t, &NoteTable::rowRemoved);

    // Numbers handed over as text, as the dialogs do.
    NoteRow *row = t.insert({{title, QStringLiteral("新文章")},
                             {column(t, C::ParentId), QString::number(f)},
                             {type, QStringLiteral("1")},
                             {info, QStringLiteral("")}});
    const qint64 key = t.key(row);
    QVERIFY(key > a);
    QCOMPARE(t.findByKey(key), row);
    QCOMPARE(t.rows().back(), row);
    QCOMPARE(memory(t), file(nb));
    QCOMPARE(shape(t.value(row, type)), QStringLiteral("integer 1"));
    QCOMPARE(shape(t.value(row, column(t, C::ParentId))), QStringLiteral("integer %1").arg(f));
    QCOMPARE(shape(t.value(row, column(t, C::Read))), QStringLiteral("integer 0"));
    QCOMPARE(shape(t.value(row, info)), QStringLiteral("text "));
    QCOMPARE(shape(t.value(row, column(t, C::DemoInfo))), QStringLiteral("null"));
    QCOMPARE(appended.size(), 1);

    // Another program renames the row meanwhile: the read-back brings that
    // along, and a text fetched before the write is not shown again.
    nb.exec(QStringLiteral("UPDATE delphi SET Title='elsewhere' WHERE NodeId=%1").arg(key));
    QCOMPARE(t.value(row, info).toString(), QString());
    t.update(row, {{type, QStringLiteral("0")}, {info, QStringLiteral("新代码")}});
    QCOMPARE(memory(t), file(nb));
    QCOMPARE(shape(t.value(row, type)), QStringLiteral("integer 0"));
    QCOMPARE(t.value(row, info).toString(), QStringLiteral("新代码"));
    QCOMPARE(t.value(row, title).toString(), QStringLiteral("elsewhere"));
    QCOMPARE(changed.size(), 1);
    QList<int> columns{title, type, info};
    std::sort(columns.begin(), columns.end());
    QCOMPARE(changed.first().at(1).value<QList<int>>(), columns);

    t.remove(row);
    QVERIFY(!t.findByKey(key));
    QVERIFY(nb.row(key).isEmpty());
    QCOMPARE(memory(t), file(nb));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(t.findByKey(a), t.rows().back());
}

// A write the database refuses, at any step, throws and leaves the file and
// the rows in memory as they were; once the cause is gone the same write
// goes through and stays.
void TestNoteTable::refusedWriteLeavesFileAndMemoryAlike_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("refusal");
    for (const char *write : {"insert", "update", "addOne", "remove"}) {
        // trigger: the table refuses; vanish: the row cannot be read back;
        // writer: another program is writing; reader: another program is
        // still reading when the write would be committed.
        for (const char *refusal : {"trigger", "vanish", "writer", "reader"}) {
            if (QByteArray(write) == "remove" && QByteArray(refusal) == "vanish")
                continue; // nothing is read back
            QTest::addRow("%s, %s", write, refusal) << write << refusal;
        }
    }
}

void TestNoteTable::refusedWriteLeavesFileAndMemoryAlike() {
    QFETCH(QString, write);
    QFETCH(QString, refusal);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"), {}, {},
                                   QStringLiteral("2024-03-05"), 3);
    nb.addArticle(QStringLiteral("B"), 0, QStringLiteral("other"));
    OpenedNotebook o(nb.path());
    // Another program's lock is waited for; a short wait serves the test.
    QSqlQuery(o.connection.db()).exec(QStringLiteral("PRAGMA busy_timeout=100"));
    NoteTable &t = o.table();
    const int title = column(t, C::Title), info = column(t, C::Info);
    NoteRow *row = t.findByKey(a);
    QCOMPARE(t.value(row, info).toString(), QStringLiteral("code")); // fetched and held
    const QStringList fileBefore = file(nb), memoryBefore = memory(t);

    const QString statement = write == "insert"   ? "INSERT"
                              : write == "remove" ? "DELETE"
                                                  : "UPDATE";
    auto refuse = [&] {
        if (refusal == "trigger") {
            nb.refuseWrites();
        } else if (refusal == "vanish") {
            nb.exec(QStringLiteral("CREATE TRIGGER vanish AFTER %1 ON delphi "
                                   "BEGIN DELETE FROM delphi WHERE NodeId=NEW.NodeId; END")
                        .arg(statement));
        } else if (refusal == "writer") {
            nb.exec(QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            nb.exec(QStringLiteral("BEGIN"));
            nb.exec(QStringLiteral("SELECT count(*) FROM delphi"));
        }
    };
    auto allow = [&] {
        if (refusal == "trigger")
            for (const char *op : {"INSERT", "UPDATE", "DELETE"})
                nb.exec(QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(op)));
        else if (refusal == "vanish")
            nb.exec(QStringLiteral("DROP TRIGGER vanish"));
        else
            nb.exec(QStringLiteral("COMMIT"));
    };
    auto run = [&] {
        if (write == "insert")
            t.insert({{title, QStringLiteral("new")}, {column(t, C::Type), 1}});
        else if (write == "update")
            t.update(row, {{title, QStringLiteral("changed")}, {info, QStringLiteral("new code")}});
        else if (write == "addOne")
            t.addOne(row, column(t, C::Read));
        else
            t.remove(row);
    };

    QSignalSpy appended(&t, &NoteTable::rowAppended);
    QSignalSpy changed(&t, &NoteTable::rowChanged);
    QSignalSpy removed(&t, &NoteTable::rowRemoved);
    refuse();
    QVERIFY_THROWS_EXCEPTION(StoreError, run());
    allow();
    QCOMPARE(appended.size() + changed.size() + removed.size(), 0);
    QCOMPARE(file(nb), fileBefore);
    QCOMPARE(memory(t), memoryBefore);
    QCOMPARE(t.findByKey(a), row);

    // The connection is left in no transaction of its own: others can write,
    // and the next write is committed, not held back.
    QSqlQuery other(nb.db());
    QVERIFY2(other.exec(QStringLiteral("CREATE TABLE other_program (x)")),
             qPrintable(other.lastError().text()));
    run();
    QCOMPARE(memory(t), file(nb));
    OpenedNotebook later(nb.path());
    QCOMPARE(memory(later.table()), memory(t));
}

void TestNoteTable::addOneKeepsCountsMadeElsewhere_data() {
    QTest::addColumn<bool>("lazy");
    QTest::addColumn<QString>("stored");    // when the notebook is opened
    QTest::addColumn<QString>("elsewhere"); // written by another program after that
    QTest::addColumn<int>("counted");
    for (bool lazy : {true, false}) {
        const char *texts = lazy ? "texts left in the file" : "texts in memory";
        QTest::addRow("never read, %s", texts) << lazy << "NULL"
                                               << "NULL" << 1;
        QTest::addRow("counted elsewhere meanwhile, %s", texts) << lazy << "3"
                                                                << "10" << 11;
        QTest::addRow("not a number, %s", texts) << lazy << "3"
                                                 << "'x'" << 1;
    }
}

// The count is raised in the file itself; the row comes back with it and
// with whatever else another program changed, and listeners hear of both.
void TestNoteTable::addOneKeepsCountsMadeElsewhere() {
    QFETCH(bool, lazy);
    QFETCH(QString, stored);
    QFETCH(QString, elsewhere);
    QFETCH(int, counted);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    nb.exec(QStringLiteral("UPDATE delphi SET Read=%1").arg(stored));
    OpenedNotebook o(nb.path(), Cursors::Main, texts(lazy));
    NoteTable &t = o.table();
    const int read = column(t, C::Read), title = column(t, C::Title);
    NoteRow *row = t.findByKey(a);
    t.value(row, read); // a count fetched before must not be shown again
    nb.exec(QStringLiteral("UPDATE delphi SET Read=%1, Title='elsewhere'").arg(elsewhere));
    QSignalSpy changed(&t, &NoteTable::rowChanged);

    t.addOne(row, read);
    QCOMPARE(nb.value(a, C::Read).toInt(), counted);
    QCOMPARE(shape(t.value(row, read)), QStringLiteral("integer %1").arg(counted));
    QCOMPARE(t.value(row, title).toString(), QStringLiteral("elsewhere"));
    QCOMPARE(memory(t), file(nb));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(1).value<QList<int>>(),
             (QList<int>{std::min(read, title), std::max(read, title)}));
}

void TestNoteTable::textIsExact_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // as SQL
    QTest::addColumn<bool>("exact");
    for (const QString &c : {C::Title, C::Info}) {
        auto row = [&](const char *name, const char *value, bool exact) {
            QTest::addRow("%s, %s", qPrintable(c), name) << c << QString::fromUtf8(value) << exact;
        };
        row("plain", "'plain text'", true);
        row("Chinese", "'中文 标题'", true);
        row("replacement character as written", "'替换' || char(65533)", true);
        row("null", "NULL", true);
        row("number", "5", true);
        row("NUL", "CAST(x'610062' AS TEXT)", false);
        row("stray continuation byte", "CAST(x'618062' AS TEXT)", false);
        row("sequence cut short", "CAST(x'61e4b8' AS TEXT)", false);
        row("encoded surrogate", "CAST(x'eda080' AS TEXT)", false);
        row("overlong slash", "CAST(x'c0af' AS TEXT)", false);
    }
}

// Whether a text would come back from an editor as the file holds it, for a
// column held in memory and one fetched by key alike.
void TestNoteTable::textIsExact() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, exact);
    TestNotebook nb;
    const qint64 a = nb.addArticle(QStringLiteral("A"), 0);
    nb.exec(QStringLiteral("UPDATE delphi SET \"%1\"=%2").arg(column, value));
    for (bool lazy : {true, false}) {
        OpenedNotebook o(nb.path(), Cursors::Main, texts(lazy));
        QCOMPARE(o.table().textIsExact(o.row(a), ::column(o.table(), column)), exact);
    }
}

void TestNoteTable::keysFoundAfterInsertsAndRemoves_data() {
    QTest::addColumn<QList<qint64>>("stored");
    QTest::addColumn<qint64>("given"); // a key an insert names itself
    QTest::newRow("keys close together, then a far one")
        << QList<qint64>{1, 2, 3, 5, 8} << (qint64(1) << 40);
    QTest::newRow("keys far apart") << QList<qint64>{3, 4, 1000000007, 5000000000LL, 17, -9} << 6LL;
}

// Rows are found by key after any mix of inserts, removes and a changed
// key, and rows gone are not.
void TestNoteTable::keysFoundAfterInsertsAndRemoves() {
    QFETCH(QList<qint64>, stored);
    QFETCH(qint64, given);
    TestNotebook nb;
    nb.exec(QStringLiteral("BEGIN"));
    for (qint64 k : stored)
        nb.addRow({{C::NodeId, k}, {C::Title, QStringLiteral("stored")}, {C::Type, 1}});
    nb.exec(QStringLiteral("COMMIT"));
    OpenedNotebook o(nb.path());
    // Many small writes follow: safe storage is not what is tested here.
    QSqlQuery(o.connection.db()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    NoteTable &t = o.table();
    const int key = column(t, C::NodeId), title = column(t, C::Title);

    QList<qint64> gone;
    t.insert({{key, given}, {title, QStringLiteral("given")}});
    for (int i = 0; i < 120; ++i) {
        t.insert({{title, QStringLiteral("new %1").arg(i)}});
        if (i % 3 == 0) {
            NoteRow *victim = t.rows()[std::size_t(i) % t.rows().size()];
            gone << t.key(victim);
            t.remove(victim);
        }
    }
    NoteRow *moved = t.rows()[t.rows().size() / 2];
    gone << t.key(moved);
    t.update(moved, {{key, 1LL << 42}});
    QCOMPARE(t.findByKey(1LL << 42), moved);

    QSqlQuery q(nb.db());
    QVERIFY(q.exec(QStringLiteral("SELECT NodeId FROM delphi")));
    int found = 0;
    while (q.next()) {
        const qint64 k = q.value(0).toLongLong();
        NoteRow *row = t.findByKey(k);
        QVERIFY2(row && t.key(row) == k, qPrintable(QString::number(k)));
        ++found;
    }
    QCOMPARE(int(t.rows().size()), found);
    for (qint64 k : gone)
        QVERIFY2(!t.findByKey(k), qPrintable(QString::number(k)));
}

// A clone holds no rows of its own: it shows the very rows of the record
// set, with its own current row and its own filter, and a clone of a
// filtered cursor starts with that filter.
void TestNoteTable::cloneSharesRowsNotPlaceOrFilter() {
    TestNotebook nb;
    const qint64 f = nb.addFolder(QStringLiteral("F"));
    const qint64 a = nb.addArticle(QStringLiteral("A"), f);
    const qint64 b = nb.addArticle(QStringLiteral("B"), f);
    OpenedNotebook o(nb.path(), Cursors::MainAndView);
    QVERIFY(o.view.visibleRows() == o.query.visibleRows());
    o.at(a);
    o.view.setCurrentRow(o.row(b));
    QCOMPARE(o.query.currentRow(), o.row(a));
    QCOMPARE(o.view.fieldText(C::Title), QStringLiteral("B"));

    o.view.setFilter(QStringLiteral("type=0"));
    o.view.setFiltered(true);
    QCOMPARE(keys(o.view), QList<qint64>{f});
    QCOMPARE(o.view.currentRow(), o.row(f));
    QCOMPARE(keys(o.query), (QList<qint64>{f, a, b}));
    QCOMPARE(o.query.currentRow(), o.row(a));

    NoteCursor second;
    second.cloneCursor(o.view);
    QCOMPARE(keys(second), QList<qint64>{f});
    second.setFilter(QStringLiteral("title like '%b%'"));
    QCOMPARE(keys(second), QList<qint64>{b});
    QCOMPARE(keys(o.view), QList<qint64>{f});
    // A filter on a column the table lacks is refused; the cursor keeps its own.
    QVERIFY_THROWS_EXCEPTION(StoreError, second.setFilter(QStringLiteral("nosuch=1")));
    QCOMPARE(second.filter(), QStringLiteral("title like '%b%'"));
    QCOMPARE(keys(second), QList<qint64>{b});

    // A write through the record set is read through every clone.
    o.at(b);
    o.query.edit();
    o.query.setField(C::Title, QStringLiteral("BB"));
    o.query.post();
    QCOMPARE(second.fieldText(C::Title), QStringLiteral("BB"));
}

void TestNoteTable::titleFilter_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("letter case") << "aBc" << QStringList{"Abc", "xABCx"};
    QTest::newRow("Chinese") << "数据库" << QStringList{"数据库连接", "ADO 数据库"};
    QTest::newRow("_ is any one character") << "a_c" << QStringList{"Abc", "xABCx", "a_c", "a%c"};
    QTest::newRow("% is any run") << "a%c" << QStringList{"Abc", "xABCx", "a_c", "a%c"};
    QTest::newRow("quote") << "it's" << QStringList{"it's"};
    QTest::newRow("quote alone") << "'" << QStringList{"it's"};
    QTest::newRow("nothing typed")
        << "" << QStringList{"Abc", "xABCx", "数据库连接", "a_c", "a%c", "it's", "ADO 数据库", ""};
}

// The search's filter, built as the search builds it, over real rows; a
// title that is null matches nothing.
void TestNoteTable::titleFilter() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, shown);
    TestNotebook nb;
    for (const char *title : {"Abc", "xABCx", "数据库连接", "a_c", "a%c", "it's", "ADO 数据库"})
        nb.addArticle(QString::fromUtf8(title), 0);
    nb.exec(QStringLiteral("INSERT INTO delphi (Title, type) VALUES ('', 1), (NULL, 1)"));
    OpenedNotebook o(nb.path(), Cursors::MainAndView);
    o.view.setFilter(QStringLiteral("title like ") + RowFilter::quote(u'%' + keyword + u'%'));
    o.view.setFiltered(true);
    QCOMPARE(titles(o.view), shown);
    QCOMPARE(o.query.recordCount(), 9);
}

void TestNoteTable::filteredCloneFollowsWrites_data() {
    QTest::addColumn<QString>("column");
    QTest::newRow("title, held in memory") << C::Title;
    QTest::newRow("code, left in the file") << C::Info;
}

// Rows written through the record set enter and leave a filtered clone at
// once, in record order; its current row moves on when its row leaves.
void TestNoteTable::filteredCloneFollowsWrites() {
    QFETCH(QString, column);
    TestNotebook nb;
    auto article = [&](const QString &text) { return nb.addArticle(text, 0, text); };
    const qint64 k1 = article(QStringLiteral("1x")), k2 = article(QStringLiteral("2"));
    const qint64 k3 = article(QStringLiteral("3x"));
    OpenedNotebook o(nb.path(), Cursors::MainAndView);
    NoteQuery &q = o.query;
    o.view.setFilter(column + QStringLiteral(" like '%X%'"));
    o.view.setFiltered(true);
    QCOMPARE(keys(o.view), (QList<qint64>{k1, k3}));
    QCOMPARE(o.view.currentRow(), o.row(k1));
    QSignalSpy inserted(&o.view, &NoteCursor::rowInserted);
    QSignalSpy changed(&o.view, &NoteCursor::rowChanged);
    QSignalSpy removed(&o.view, &NoteCursor::rowRemoved);
    auto set = [&](qint64 key, const QString &text) {
        o.at(key);
        q.edit();
        q.setField(column, text);
        q.post();
    };

    q.append();
    q.setField(C::Title, QStringLiteral("4x"));
    q.setField(C::Info, QStringLiteral("4x"));
    q.setField(C::Type, 1);
    q.post();
    const qint64 k4 = q.fieldInt(C::NodeId);
    QCOMPARE(keys(o.view), (QList<qint64>{k1, k3, k4}));
    QCOMPARE(inserted.size(), 1);

    set(k1, QStringLiteral("one"));
    QCOMPARE(keys(o.view), (QList<qint64>{k3, k4}));
    QCOMPARE(o.view.currentRow(), o.row(k3));
    QCOMPARE(removed.size(), 1);

    set(k1, QStringLiteral("one X"));
    set(k2, QStringLiteral("two x"));
    QCOMPARE(keys(o.view), (QList<qint64>{k1, k2, k3, k4}));
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(o.view.currentRow(), o.row(k3));

    set(k3, QStringLiteral("xx"));
    QCOMPARE(changed.size(), 1);
    q.deleteRow();
    QCOMPARE(keys(o.view), (QList<qint64>{k1, k2, k4}));
    QCOMPARE(o.view.currentRow(), o.row(k4));
    QCOMPARE(removed.size(), 2);
    QCOMPARE(q.recordCount(), 3);
}

void TestNoteTable::locateIsExact_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // "#a": the key of row a
    QTest::addColumn<QString>("found"); // the row made current, or "-"
    auto row = [](const char *name, const char *column, const char *value, const char *found) {
        QTest::newRow(name) << column << value << found;
    };
    row("title", "Title", "Abc", "a");
    row("title, other case", "Title", "abc", "b");
    row("title, column named in any case", "TITLE", "abc", "b");
    row("part of a title", "Title", "Ab", "-");
    row("title with a trailing blank", "Title", "Abc ", "c");
    row("code, left in the file", "info", "Code", "b");
    row("key", "NodeId", "#b", "b");
    row("key, column named in any case", "nodeid", "#b", "b");
    row("key with a leading zero", "NodeId", "0#b", "-");
    row("key with a sign", "NodeId", "+#b", "-");
    row("key with a blank", "NodeId", " #b", "-");
    row("no key", "NodeId", "", "-");
    row("key of a row the filter hides", "NodeId", "#f", "-");
}

// Locate on a filtered clone: the whole value, letter case included, among
// the rows it shows; a miss leaves the current row where it was.
void TestNoteTable::locateIsExact() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, found);
    TestNotebook nb;
    QHash<QString, qint64> key;
    key["f"] = nb.addFolder(QStringLiteral("Abc"));
    key["a"] = nb.addArticle(QStringLiteral("Abc"), 0, QStringLiteral("code"));
    key["b"] = nb.addArticle(QStringLiteral("abc"), 0, QStringLiteral("Code"));
    key["c"] = nb.addArticle(QStringLiteral("Abc "), 0, QStringLiteral("code "));
    for (auto it = key.begin(); it != key.end(); ++it)
        value.replace(u'#' + it.key(), QString::number(it.value()));
    OpenedNotebook o(nb.path(), Cursors::MainAndView);
    o.view.setFilter(QStringLiteral("type=1"));
    o.view.setFiltered(true);
    o.view.setCurrentRow(o.row(key["c"]));

    QCOMPARE(o.view.locate(column, value), found != "-");
    QCOMPARE(o.view.currentRow(), o.row(key.value(found, key["c"])));
}

void TestNoteTable::filterTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("accepted");
    QTest::addColumn<QVariantList>("refused");
    const QVariant null;
    QTest::newRow("number") << "type=0" << QVariantList{0, "0", 0.0}
                            << QVariantList{1, "00", "", " 0", null};
    QTest::newRow("number, quoted") << "type = '1'" << QVariantList{1, "1"} << QVariantList{11};
    QTest::newRow("number written oddly") << "type=007" << QVariantList{"007"} << QVariantList{7};
    QTest::newRow("text, any case")
        << "title=abc" << QVariantList{"ABC", "abc"} << QVariantList{"abc ", "ab", null};
    QTest::newRow("empty text") << "title=''" << QVariantList{""} << QVariantList{" ", null};
    QTest::newRow("doubled quote")
        << "title = 'it''s'" << QVariantList{"IT'S"} << QVariantList{"its"};
    QTest::newRow("like, Chinese")
        << "title like '%数据%'" << QVariantList{"ADO 数据库"} << QVariantList{"数 据", null};
    QTest::newRow("like, one character")
        << "TITLE LIKE 'a_c'" << QVariantList{"abc", "ABC"} << QVariantList{"ac", "abbc"};
    QTest::newRow("like a number")
        << "read like '1%'" << QVariantList{10, "1x", 1.5} << QVariantList{21};
    QTest::newRow("like, anything")
        << "title like '%'" << QVariantList{"", 5} << QVariantList{null};
    QTest::newRow("no filter") << "  " << QVariantList{"", 5, null} << QVariantList{};
    for (const char *bad :
         {"title = 'a' or 1=1", "title like abc", "drop table delphi",
          "title like '%a%' and type=0", "title like 'never closed", "title like 'a''",
          "title likes 'a'", "title like'a'", "type = 0 0", "type=", "=0", "1type=0",
          "标题 like '%a%'", "title like \"a\"", "title like '%a%' --"})
        QTest::addRow("refused: %s", bad)
            << QString::fromUtf8(bad) << QVariantList{} << QVariantList{};
}

// Which texts are filters at all, and which values a filter lets through:
// the same for a value handed over and one seen where a table holds it.
void TestNoteTable::filterTexts() {
    QFETCH(QString, text);
    QFETCH(QVariantList, accepted);
    QFETCH(QVariantList, refused);
    if (QByteArray(QTest::currentDataTag()).startsWith("refused")) {
        QVERIFY_THROWS_EXCEPTION(StoreError, RowFilter::parse(text));
        return;
    }
    const RowFilter filter = RowFilter::parse(text);
    RowStore store(1);
    for (bool passes : {true, false}) {
        for (const QVariant &value : passes ? accepted : refused) {
            NoteRow *row = store.newRow();
            store.set(row, 0, value);
            const QString what = shape(value);
            QVERIFY2(filter.accepts(value) == passes, qPrintable(what));
            QVERIFY2(filter.accepts(store.get(row, 0)) == passes, qPrintable(what));
        }
    }
}

QTEST_GUILESS_MAIN(TestNoteTable)
#include "tst_notetable.moc"
