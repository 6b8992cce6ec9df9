// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteQuery.h"
#include "store/StoreError.h"
#include "store/safety/SaveCheck.h"

#include <QtTest>

namespace C = NoteColumns;

namespace {

// The program's side of a notebook: its own connection and main record set.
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
    void at(qint64 nodeId) { QVERIFY(query.locate(C::NodeId, QString::number(nodeId))); }

    NoteConnection connection;
    NoteQuery query;
};

} // namespace

class TestSaveCheck : public QObject {
    Q_OBJECT
private slots:
    void comparesWithWhatWasLoaded_data();
    void comparesWithWhatWasLoaded();
    void answersToAConflict();
    void readsCountInEveryConnection();
};

// Code is the field under test; the notes are edited too and never changed
// elsewhere, so they show whether a refused save wrote anything at all.
void TestSaveCheck::comparesWithWhatWasLoaded_data() {
    QTest::addColumn<QString>("ours");
    QTest::addColumn<QVariant>("meanwhile"); // written by another connection; invalid: none
    QTest::addColumn<QString>("outcome");    // written, followed, conflict
    QTest::addColumn<QString>("codeAfter");

    QTest::newRow("nobody else wrote") << "mine" << QVariant() << "written"
                                       << "mine";
    QTest::newRow("only the other writer changed it")
        << "code" << QVariant(QStringLiteral("theirs")) << "followed"
        << "theirs";
    QTest::newRow("both changed it") << "mine" << QVariant(QStringLiteral("theirs")) << "conflict"
                                     << "theirs";
    QTest::newRow("both wrote the same") << "mine" << QVariant(QStringLiteral("mine")) << "written"
                                         << "mine";
    QTest::newRow("a missing value is the empty text loaded")
        << "mine" << QVariant(QMetaType::fromType<QString>()) << "written"
        << "mine";
}

void TestSaveCheck::comparesWithWhatWasLoaded() {
    QFETCH(QString, ours);
    QFETCH(QVariant, meanwhile);
    QFETCH(QString, outcome);
    QFETCH(QString, codeAfter);
    TestNotebook nb;
    const qint64 id =
        nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"), {}, QStringLiteral("n0"));
    Opened o(nb.path());
    o.at(id);
    // Loaded as the window shows it: a missing value reads as the empty text.
    const QString loadedCode = meanwhile.isValid() && meanwhile.isNull() ? QString() : "code";
    if (meanwhile.isValid()) {
        if (meanwhile.isNull())
            nb.exec(QStringLiteral("UPDATE delphi SET info=NULL"));
        else
            nb.exec(QStringLiteral("UPDATE delphi SET info='%1'").arg(meanwhile.toString()));
    }

    const QList<FieldSave> fields{{C::Info, loadedCode, ours}, {C::RichInfo, "n0", "n1"}};
    try {
        const SaveOutcome done = SaveCheck::store(o.query, fields);
        QVERIFY(outcome != "conflict");
        QCOMPARE(done.followed.size(), outcome == "followed" ? 1 : 0);
        if (outcome == "followed")
            QCOMPARE(done.followed.first(), std::pair(C::Info, QStringLiteral("theirs")));
        QCOMPARE(nb.value(id, "Richinfo").toString(), QStringLiteral("n1"));
    } catch (const SaveConflict &conflict) {
        QCOMPARE(outcome, QStringLiteral("conflict"));
        QCOMPARE(conflict.fields().size(), 1);
        const FieldConflict &c = conflict.fields().first();
        QCOMPARE(c.column, C::Info);
        QCOMPARE(c.loaded, QStringLiteral("code"));
        QCOMPARE(c.stored, QStringLiteral("theirs"));
        QCOMPARE(c.ours, QStringLiteral("mine"));
        // Nothing of the save went in, the field without conflict included.
        QCOMPARE(nb.value(id, "Richinfo").toString(), QStringLiteral("n0"));
        QCOMPARE(NoteCursor::textOf(o.query.fieldValue(C::RichInfo)), QStringLiteral("n0"));
    }
    QCOMPARE(nb.value(id, "info").toString(), codeAfter);
    QCOMPARE(o.query.state(), NoteQuery::State::Browse);
    QCOMPARE(NoteCursor::textOf(o.query.fieldValue(C::Info)), codeAfter);
}

// Keeping one's own text writes it over the stored text that was shown in
// the question, but not over a text stored after that; taking the stored
// text writes nothing of that field.
void TestSaveCheck::answersToAConflict() {
    TestNotebook nb;
    const qint64 id = nb.addArticle(QStringLiteral("A"), 0, QStringLiteral("code"));
    Opened o(nb.path());
    o.at(id);
    nb.exec(QStringLiteral("UPDATE delphi SET info='theirs'"));
    QList<FieldSave> fields{{C::Info, "code", "mine"}};
    QList<FieldConflict> conflicts;
    try {
        SaveCheck::store(o.query, fields);
        QFAIL("no conflict");
    } catch (const SaveConflict &c) {
        conflicts = c.fields();
    }

    QList<FieldSave> keep = fields;
    SaveCheck::keepOurs(keep, conflicts);
    nb.exec(QStringLiteral("UPDATE delphi SET info='third'")); // while the user read
    QVERIFY_THROWS_EXCEPTION(SaveConflict, SaveCheck::store(o.query, keep));
    QCOMPARE(nb.value(id, "info").toString(), QStringLiteral("third"));

    nb.exec(QStringLiteral("UPDATE delphi SET info='theirs'"));
    SaveCheck::store(o.query, keep);
    QCOMPARE(nb.value(id, "info").toString(), QStringLiteral("mine"));

    nb.exec(QStringLiteral("UPDATE delphi SET info='theirs again'"));
    QList<FieldSave> take{{C::Info, "mine", "mine too"}};
    try {
        SaveCheck::store(o.query, take);
        QFAIL("no conflict");
    } catch (const SaveConflict &c) {
        SaveCheck::takeStored(take, c.fields());
    }
    SaveCheck::store(o.query, take);
    QCOMPARE(nb.value(id, "info").toString(), QStringLiteral("theirs again"));

    nb.exec(QStringLiteral("DELETE FROM delphi"));
    QVERIFY_THROWS_EXCEPTION(RowGoneError, SaveCheck::store(o.query, take));
}

// Two copies of the program reading the same article both count.
void TestSaveCheck::readsCountInEveryConnection() {
    TestNotebook nb;
    const qint64 counted = nb.addArticle(QStringLiteral("A"), 0, {}, {}, {}, "2024-03-05", 3);
    const qint64 empty = nb.addArticle(QStringLiteral("B"), 0);
    nb.exec(QStringLiteral("UPDATE delphi SET Read=NULL WHERE NodeId=%1").arg(empty));
    Opened first(nb.path());
    Opened second(nb.path());
    first.at(counted);
    second.at(counted);
    first.query.addOne(C::Read);
    second.query.addOne(C::Read);
    QCOMPARE(nb.value(counted, "Read").toInt(), 5);
    QCOMPARE(second.query.fieldInt(C::Read), 5); // read back with the write
    first.at(empty);
    first.query.addOne(C::Read);
    QCOMPARE(nb.value(empty, "Read").toInt(), 1);
    nb.exec(QStringLiteral("DELETE FROM delphi"));
    QVERIFY_THROWS_EXCEPTION(RowGoneError, first.query.addOne(C::Read));
}

QTEST_GUILESS_MAIN(TestSaveCheck)
#include "tst_savecheck.moc"
