// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteQuery.h"
#include "store/StoreError.h"
#include "store/safety/History.h"
#include "store/safety/LineDiff.h"

#include <QSqlQuery>
#include <QtTest>

namespace C = NoteColumns;

namespace {
struct Opened {
    explicit Opened(const QString &path) {
        connection.setDatabase(path);
        connection.Connect();
        query.setConnection(connection.db());
        query.setSQL(QStringLiteral("select * from delphi"));
        query.setLazyColumns(true);
        query.open();
    }
    ~Opened() {
        query.close();
        query.setConnection(QSqlDatabase());
    }
    NoteTable &table() { return *query.table(); }
    void save(qint64 key, const QString &column, const QVariant &value) {
        table().update(table().findByKey(key), {{table().columnIndex(column), value}});
    }
    QStringList versions(qint64 key) {
        QStringList out;
        for (const HistoryVersion &v : History::versions(connection.db(), key))
            out << v.field + u'=' + History::value(connection.db(), v.id).toString();
        return out;
    }

    NoteConnection connection;
    NoteQuery query;
};
} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void savesKeepWhatTheyReplace();
    void thinning_data();
    void thinning();
    void lineDiff_data();
    void lineDiff();
};

// The original, then each later text, newest first; a save that changes
// nothing kept, or only the read count, keeps nothing.
void TestHistory::savesKeepWhatTheyReplace() {
    TestNotebook nb;
    const QString big = QStringLiteral("procedure 过程;\n").repeated(500);
    const qint64 a = nb.addArticle(QStringLiteral("Title 0"), 0, big);
    Opened o(nb.path());
    o.save(a, C::Info, QStringLiteral("second"));
    o.save(a, C::Info, QStringLiteral("second")); // unchanged
    o.save(a, C::Read, 5);
    o.save(a, C::Info, QStringLiteral("third"));
    o.save(a, C::Title, QStringLiteral("Title 1"));
    o.save(a, C::DemoInfo, QStringLiteral("demo")); // was empty text
    QCOMPARE(o.versions(a),
             (QStringList{QStringLiteral("Demoinfo="), QStringLiteral("Title=Title 0"),
                          QStringLiteral("info=second"), QStringLiteral("info=") + big}));
    QCOMPARE(nb.value(a, C::Info).toString(), QStringLiteral("third"));
    // The long original is stored packed, and comes back whole.
    QSqlQuery q(nb.db());
    QVERIFY(q.exec(QStringLiteral("SELECT Packed, length(Value), Size FROM quillbox_history "
                                  "ORDER BY VersionId LIMIT 1")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.value(1).toInt() < big.toUtf8().size() / 10);
    QCOMPARE(q.value(2).toLongLong(), big.size());
}

void TestHistory::thinning_data() {
    // Versions of one field as days before now (in order of saving), and
    // which of them stay.
    QTest::addColumn<QList<double>>("ages");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("last 14 days: all") << QList<double>{13, 5, 1, 0.5} << QList<int>{0, 1, 2, 3};
    QTest::newRow("one a day, the first always")
        << QList<double>{40.3, 40.2, 40.1, 30.2, 30.1, 2} << QList<int>{0, 2, 4, 5};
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
    // A fixed hour of the day, so versions a tenth of a day apart share their day.
    for (int i = 0; i < ages.size(); ++i) {
        const QDateTime at = now.addSecs(qint64(-ages[i] * 86400));
        QSqlQuery q(nb.db());
        q.prepare(QStringLiteral("INSERT INTO quillbox_history (NodeId, Field, ReplacedAt, Size, "
                                 "Value) VALUES (?, 'info', ?, 1, ?)"));
        q.addBindValue(a);
        q.addBindValue(at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        q.addBindValue(QString::number(i));
        QVERIFY(q.exec());
    }
    History::thin(o.connection.db(), now);
    QList<int> left;
    for (const HistoryVersion &v : History::versions(o.connection.db(), a))
        left.prepend(History::value(o.connection.db(), v.id).toInt());
    QCOMPARE(left, kept);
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
    QTest::newRow("added at the end, CRLF") << "a\r\nb"
                                            << "a\nb\nc" << QList<int>{} << QList<int>{2};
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
