// SPDX-License-Identifier: GPL-3.0-or-later
// The content index is a cache: whatever becomes of it, and whoever writes
// the notebook, writes go through and searches answer what reading every
// row answers.
#include "SearchDb.h"
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteQuery.h"
#include "store/search/ContentCache.h"
#include "store/search/ContentIndex.h"
#include "store/search/ContentLog.h"
#include "store/search/ContentSearch.h"
#include "store/search/SearchKeyword.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <sqlite3.h>

namespace {

// Cancellation check handed to scans and searches; since it returns false, none of them is ever
// told to stop early.
auto never = [] { return false; };

// Keywords compared against a scan after each harm: ASCII in two cases, CJK of one and two
// characters, Greek, single letters, a keyword with a space, and "zq" and "new text", which only
// the writes below add, so answers that must change with the writes are checked too.
const QStringList Keywords{QStringLiteral("syn"), QStringLiteral("Synchronize"),
                           QStringLiteral("线"),  QStringLiteral("线程"),
                           QStringLiteral("q"),   QStringLiteral("zq"),
                           QStringLiteral("σοφ"), QStringLiteral("new text"),
                           QStringLiteral("e"),   QStringLiteral("begin end")};

// Holds one folder, three named articles whose keys are kept so writes can be aimed at them, and
// 40 filler rows that each hold "begin end", 44 rows in all.
struct Fixture {
    TestNotebook nb;
    // Keys returned by addArticle; a key of 0 would mean the constructor has not filled it yet.
    qint64 threads = 0, greek = 0, notes = 0;
    Fixture() {
        nb.addFolder(QStringLiteral("folder"));
        threads =
            nb.addArticle(QStringLiteral("threads"), 0, QStringLiteral("TThread.Synchronize(P);"),
                          {}, QStringLiteral("线程里调用要加 Synchronize。"));
        greek = nb.addArticle(QStringLiteral("greek"), 0, QStringLiteral("// ΣΟΦΟΣ"));
        notes = nb.addArticle(QStringLiteral("notes"), 0, QStringLiteral("begin end;"), {},
                              QStringLiteral("只在说明里的线索 q"));
        for (int i = 0; i < 40; ++i)
            nb.addArticle(QStringLiteral("row %1").arg(i), 0,
                          QStringLiteral("procedure P%1; begin end;").arg(i));
    }
    // step(7) is called until it returns true and only then is finish called, so the build over 44
    // rows is driven through repeated steps rather than in one call.
    void build() {
        ContentIndex::Builder b(nb.db(), nb.path());
        b.begin();
        while (!b.step(7)) {
        }
        b.finish();
    }
};

// What reading every row answers.
std::vector<qint64> scanned(const QString &path, const QString &keyword) {
    // A separate connection, opened on each call, so the scan sees what is committed in the file;
    // value() unwraps the answer, which is expected because the cancel check never asks to stop.
    const SearchDb s(path);
    return ContentIndex::scan(s.db(), SearchKeyword(keyword), never).value();
}

// Both flags start false, so a searchAll that gives up early reports no agreement.
struct Outcome {
    bool agree = false; // every answer equal to a scan
    bool lost = false;  // some answer said the index was let go
};

// Every keyword through the search thread, as the program searches, beside
// a scan.
Outcome searchAll(const QString &path) {
    // One search thread for all keywords, as the program keeps one while searching.
    ContentSearch search;
    search.setDatabase(path);
    Outcome out;
    for (const QString &k : Keywords) {
        std::optional<ContentSearch::Result> got;
        // The receiver is replaced before every start because it captures this iteration's got by
        // reference; results that are not final are ignored.
        search.setReceiver([&](const ContentSearch::Result &r) {
            if (r.final)
                got = r;
        });
        search.start(k);
        // Generous: a search over an index damaged on purpose may take seconds on a busy machine.
        if (!QTest::qWaitFor([&] { return got.has_value(); }, 60000)) {
            qWarning() << "no answer for" << k;
            return out;
        }
        // lost accumulates: a single result reporting indexLost sets it for the whole run.
        out.lost = out.lost || got->indexLost;
        // The scan is taken after the answer arrives, through its own connection, so both read the
        // same committed rows.
        const auto expected = scanned(path, k);
        if (got->keys != expected) {
            qWarning() << "keyword" << k << "found" << got->keys << "scan" << expected;
            return out;
        }
    }
    // Reached only when all ten keywords matched their scans.
    out.agree = true;
    return out;
}

// Writes of every kind through the program's own connection.
void writeEverything(const QString &path, qint64 row) {
    // Goes through NoteConnection so the writes carry whatever the program sets up when it
    // connects, not a bare SQLite connection.
    NoteConnection program;
    program.setDatabase(path);
    program.Connect();
    QSqlQuery q(program.db());
    // A text change that adds "zq" and "new text", a change to the Read counter only, an insert
    // and a delete by title: each kind of row change the index has to follow.
    for (const QString &sql :
         {QStringLiteral("UPDATE delphi SET info='new text zq' WHERE NodeId=%1").arg(row),
          QStringLiteral("UPDATE delphi SET Read=Read+1 WHERE NodeId=%1").arg(row),
          QStringLiteral("INSERT INTO delphi(ParentId, Title, type, info) "
                         "VALUES(0, 'made', 1, 'new text')"),
          QStringLiteral("DELETE FROM delphi WHERE Title='row 3'")}) {
        // The failing statement and SQLite's message become the test failure text.
        if (!q.exec(sql))
            QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }
}

// "truncate" keeps the first half of the file, "noise" rewrites every byte after the first 100,
// "empty" cuts it to zero bytes; any other word leaves the file as it is.
void damageFile(const QString &file, const QString &how) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    if (how == QStringLiteral("truncate")) {
        QVERIFY(f.resize(size / 2));
    } else if (how == QStringLiteral("noise")) {
        // Sized size - 100 so the noise ends exactly at the old end of file; a 40000-byte file
        // gets 39900 noisy bytes from offset 100.
        QByteArray noise(int(size - 100), '\0');
        // Fixed seed, so every run writes the same noise.
        QRandomGenerator gen(7);
        for (char &c : noise)
            c = char(gen.bounded(256));
        f.seek(100);
        f.write(noise);
    } else if (how == QStringLiteral("empty")) {
        QVERIFY(f.resize(0));
    }
}

// The index as an earlier version kept it: inside the notebook, with
// triggers on the note table writing into it.
void addFormerIndex(TestNotebook &nb) {
    // Title, info, Demoinfo and Richinfo joined with char(1) between them and char(1,1), two such
    // characters, at the end; a null column counts as empty. %1 is the row alias, later filled
    // with delphi, old or new.
    const QString body = QStringLiteral(
        "coalesce(%1.\"Title\",'')||char(1)||coalesce(%1.\"info\",'')||char(1)||"
        "coalesce(%1.\"Demoinfo\",'')||char(1)||coalesce(%1.\"Richinfo\",'')||char(1,1)");
    // A contentless fts5 table (content=''), so it keeps no copy of the text; removing a row from
    // it takes the 'delete' command with the exact body that was added.
    nb.exec(QStringLiteral("CREATE VIRTUAL TABLE quillbox_content USING fts5(body, content='', "
                           "detail='none', columnsize=0, tokenize='trigram case_sensitive 1')"));
    // Fills it with every existing row, keyed by NodeId.
    nb.exec(
        QStringLiteral("INSERT INTO quillbox_content(rowid, body) SELECT NodeId, %1 FROM delphi")
            .arg(body.arg(QStringLiteral("delphi"))));
    // The 'delete' command rebuilds the body from old's columns, which must equal what was
    // inserted for that row.
    const QString removeOld =
        QStringLiteral("INSERT INTO quillbox_content(quillbox_content, rowid, body) "
                       "VALUES('delete', old.NodeId, %1);")
            .arg(body.arg(QStringLiteral("old")));
    const QString addNew =
        QStringLiteral("INSERT INTO quillbox_content(rowid, body) VALUES(new.NodeId, %1);")
            .arg(body.arg(QStringLiteral("new")));
    nb.exec(
        QStringLiteral("CREATE TRIGGER quillbox_content_insert AFTER INSERT ON delphi BEGIN %1 END")
            .arg(addNew));
    nb.exec(
        QStringLiteral("CREATE TRIGGER quillbox_content_delete AFTER DELETE ON delphi BEGIN %1 END")
            .arg(removeOld));
    // The update trigger removes the old body before adding the new one, so the row's entry is
    // replaced and not doubled.
    nb.exec(QStringLiteral(
                "CREATE TRIGGER quillbox_content_update AFTER UPDATE ON delphi BEGIN %1 %2 END")
                .arg(removeOld, addNew));
}

// The program with the notebook open: its connection and main record set.
struct Program {
    // Connects, then opens a lazy-column record set over the whole note table, as the program does
    // when a notebook is opened.
    explicit Program(const QString &path) {
        connection.setDatabase(path);
        connection.Connect();
        query.setConnection(connection.db());
        query.setSQL(QStringLiteral("select * from delphi"));
        query.setLazyColumns(true);
        query.open();
    }
    // The record set is closed and given an empty QSqlDatabase before the members are destroyed,
    // so it no longer refers to the program's connection when that goes.
    ~Program() {
        query.close();
        query.setConnection(QSqlDatabase());
    }
    // A save, a new article and a delete, as the window makes them.
    void writeEverything(qint64 row) {
        namespace C = NoteColumns;
        NoteTable &t = *query.table();
        // Rows are found by NodeId and columns addressed by the index columnIndex gives for each
        // name.
        t.update(t.findByKey(row), {{t.columnIndex(C::Info), QStringLiteral("saved zq")}});
        t.addOne(t.findByKey(row), t.columnIndex(C::Read));
        // insert hands back the new row, which is then updated at once, so a row created in this
        // session is also changed in it.
        NoteRow *made = t.insert({{t.columnIndex(C::Title), QStringLiteral("made")},
                                  {t.columnIndex(C::ParentId), 0},
                                  {t.columnIndex(C::Type), 1},
                                  {t.columnIndex(C::Info), QStringLiteral("new text")}});
        t.update(made, {{t.columnIndex(C::Title), QStringLiteral("made again")}});
        // Removes the first row in record order whose title starts with "row 1"; a second call
        // skips what the first removed and takes the next such title.
        for (NoteRow *r : t.rows())
            if (t.value(r, t.columnIndex(C::Title))
                    .toString()
                    .startsWith(QStringLiteral("row 1"))) {
                t.remove(r);
                break;
            }
    }
    NoteConnection connection;
    NoteQuery query;
};

// Another program's writes, through a connection of its own; throws when
// one is refused.
void otherProgramWrites(const QString &path) {
    // Each call gets its own connection name, because addDatabase with a name already in use
    // replaces that connection.
    static int n = 0;
    const QString name = QStringLiteral("other-program-%1").arg(++n);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("the other program cannot open the notebook");
        QSqlQuery q(db);
        // A plain QSQLITE connection with none of the program's setup: an insert, a Richinfo
        // change, a change of a row's rowid by 1000 and a delete.
        for (const char *sql :
             {"INSERT INTO delphi(ParentId, Title, type, info) VALUES(0, 'x', 1, 'zq')",
              "UPDATE delphi SET Richinfo='new text' WHERE Title='greek'",
              "UPDATE delphi SET rowid=rowid+1000 WHERE Title='row 7'",
              "DELETE FROM delphi WHERE Title='row 9'"})
            if (!q.exec(QString::fromLatin1(sql)))
                throw std::runtime_error(q.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase(name);
}

// Returns -1 when the query fails. With no % in the pattern only names of the same length match,
// and an underscore in it matches any single character.
int schemaCount(TestNotebook &nb, const QString &like) {
    QSqlQuery q(nb.db());
    q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE ?"));
    q.addBindValue(like);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TestContentCache : public QObject {
    Q_OBJECT
private slots:
    void damagedIndexNeverBlocksWrites_data();
    void damagedIndexNeverBlocksWrites();
    void cacheDamagedWhileSearching_data();
    void cacheDamagedWhileSearching();
    void harmedLogNeverBlocksWrites_data();
    void harmedLogNeverBlocksWrites();
    void logStaysBounded();
    void writerWithoutFullText();
    void replacingWrites_data();
    void replacingWrites();
    void notebookPutBackFromAnOlderCopy();
    void formerIndexIsMigrated_data();
    void formerIndexIsMigrated();
};

// Two damages rewrite blocks of the index through SQL; the other three harm the cache file itself.
void TestContentCache::damagedIndexNeverBlocksWrites_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("noise in the index's structure") << "structure";
    QTest::newRow("noise in every block") << "blocks";
    QTest::newRow("cache file cut in half") << "truncate";
    QTest::newRow("cache file overwritten") << "noise";
    QTest::newRow("cache file emptied") << "empty";
}

// Whatever the damage, writes through the program must succeed, the index must be reported
// unusable, and searches must still match a scan.
void TestContentCache::damagedIndexNeverBlocksWrites() {
    QFETCH(QString, damage);
    Fixture f;
    f.build();
    const QString cache = ContentCache::pathFor(f.nb.path());
    // "structure" gives the block with id 10 random bytes of the same length; "blocks" does the
    // same to every block from id 10 up.
    if (damage == QStringLiteral("structure") || damage == QStringLiteral("blocks")) {
        const SearchDb s(f.nb.path());
        QSqlQuery q(s.db());
        QVERIFY(q.exec(QStringLiteral("UPDATE quillbox_content_data SET "
                                      "block=randomblob(length(block)) WHERE id %1")
                           .arg(damage == QStringLiteral("structure") ? "= 10" : ">= 10")));
    } else {
        damageFile(cache, damage);
    }
    // Writes land after the damage, so the index must follow them or be let go.
    writeEverything(f.nb.path(), f.threads);
    QVERIFY(!ContentIndex::usable(f.nb.path()));
    QVERIFY(searchAll(f.nb.path()).agree);
    // Once let go, the index builds again and answers as before.
    f.build();
    QVERIFY(ContentIndex::usable(f.nb.path()));
    const Outcome after = searchAll(f.nb.path());
    // lost must stay false: the rebuilt index is kept through all ten searches.
    QVERIFY(after.agree && !after.lost);
}

void TestContentCache::cacheDamagedWhileSearching_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("first 8 KB overwritten") << "head";
    QTest::newRow("noise in the index's structure") << "structure";
    QTest::newRow("cache file emptied") << "empty";
}

// The cache file is damaged under a search thread that has it open: every
// later search answers what a scan answers, none hangs, and a search
// thread started afresh (the switch turned off and on) answers too.
void TestContentCache::cacheDamagedWhileSearching() {
    // The damage comes after a first indexed answer, so the search thread has the cache open when
    // it is harmed.
    QFETCH(QString, damage);
    Fixture f;
    f.build();
    const QString cache = ContentCache::pathFor(f.nb.path());
    ContentSearch search;
    search.setDatabase(f.nb.path());
    std::optional<ContentSearch::Result> got;
    search.setReceiver([&](const ContentSearch::Result &r) {
        if (r.final)
            got = r;
    });
    // ask clears got, starts the search, waits up to 20 s and compares with a scan; on a mismatch
    // it logs indexed to show which path answered.
    auto ask = [&](const QString &keyword) {
        got.reset();
        search.start(keyword);
        if (!QTest::qWaitFor([&] { return got.has_value(); }, 20000)) {
            qWarning() << "no answer for" << keyword;
            return false;
        }
        const auto expected = scanned(f.nb.path(), keyword);
        if (got->keys != expected)
            qWarning() << keyword << "found" << got->keys << "scan" << expected << got->indexed;
        return got->keys == expected;
    };
    QVERIFY(ask(QStringLiteral("Synchronize")));
    // The first answer has to come from the index, or the damage would not be under an open index.
    QVERIFY(got->indexed);
    if (damage == QStringLiteral("structure")) {
        const SearchDb s(f.nb.path());
        QSqlQuery q(s.db());
        // 2000 random bytes, a length that need not match the block it replaces.
        QVERIFY(q.exec(QStringLiteral("UPDATE quillbox_content_data SET block=randomblob(2000) "
                                      "WHERE id=10")));
    } else {
        QFile file(cache);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QStringLiteral("empty"))
            QVERIFY(file.resize(0));
        else
            file.write(QByteArray(8192, char(0x5A)));
    }
    // A write after the damage changes the answers for "zq" and "new text", so they cannot be
    // stale copies from before.
    f.nb.exec(QStringLiteral("UPDATE delphi SET info='zq new text' WHERE NodeId=%1").arg(f.greek));
    for (const QString &k : Keywords)
        QVERIFY2(ask(k), qPrintable(k));
    // A fresh SearchDb opens the damaged file as a newly started search thread would, and run is
    // called on it directly, without the thread.
    SearchDb again(f.nb.path()); // as a search thread started afresh opens it
    for (const QString &k : {QStringLiteral("zq"), QStringLiteral("线程")})
        QCOMPARE(ContentSearch::run(again.db(), SearchKeyword(k), never).value(),
                 scanned(f.nb.path(), k));
}

void TestContentCache::harmedLogNeverBlocksWrites_data() {
    QTest::addColumn<QString>("harm");
    QTest::addColumn<bool>("whileOpen");
    // Each harm is run twice, once before the Program opens the notebook and once after.
    for (bool open : {false, true}) {
        const char *when = open ? "while open" : "before open";
        QTest::addRow("log dropped, %s", when) << "drop" << open;
        QTest::addRow("log damaged, %s", when) << "damage" << open;
        QTest::addRow("log given a unique key, %s", when) << "unique" << open;
        QTest::addRow("a trigger dropped, %s", when) << "trigger" << open;
    }
}

// Whatever another program does to the log, before the program opens the
// notebook or while it has it open, the program's writes go through, and
// every program's once the program has written or opened; searches answer
// what a scan answers.
void TestContentCache::harmedLogNeverBlocksWrites() {
    QFETCH(QString, harm);
    QFETCH(bool, whileOpen);
    Fixture f;
    f.build();
    std::optional<Program> program;
    if (whileOpen)
        program.emplace(f.nb.path());
    const QString log = ContentLog::tableName();
    // Four harms: the log table dropped, damaged through TestNotebook::damage, given a unique
    // index on op so any repeated op value is refused, or the second of its triggers dropped.
    if (harm == QStringLiteral("drop"))
        f.nb.exec(QStringLiteral("DROP TABLE %1").arg(log));
    else if (harm == QStringLiteral("damage"))
        f.nb.damage(log);
    else if (harm == QStringLiteral("unique"))
        f.nb.exec(QStringLiteral("CREATE UNIQUE INDEX quillbox_unique ON %1(op)").arg(log));
    else
        f.nb.exec(QStringLiteral("DROP TRIGGER %1").arg(ContentLog::triggerNames().at(1)));
    // Opened after the harm, so the open finds the harm already in place.
    if (!whileOpen)
        program.emplace(f.nb.path()); // the open mends what it finds
    // Any exception from the program's writes or the other program's refused statements becomes a
    // test failure.
    try {
        program->writeEverything(f.threads);
        program->writeEverything(f.notes);
        otherProgramWrites(f.nb.path());
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY(searchAll(f.nb.path()).agree);
    // The index builds again, with a log of its own.
    f.build();
    QVERIFY(ContentLog::installed(f.nb.db()));
    otherProgramWrites(f.nb.path());
    const Outcome after = searchAll(f.nb.path());
    QVERIFY(after.agree && !after.lost);
}

// Saves start after start with the content search never used again: the
// log lets go of its rows once the cache is too far behind to follow them
// (the cache goes, to be built again), but never of a row a registered
// reader has not taken.
void TestContentCache::logStaysBounded() {
    Fixture f;
    f.build();
    // Returns -1 if the count cannot be read.
    auto logRows = [&] {
        QSqlQuery q(f.nb.db());
        return q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(ContentLog::tableName())) &&
                       q.next()
                   ? q.value(0).toLongLong()
                   : -1;
    };
    {
        Program p(f.nb.path());
        p.writeEverything(f.threads); // the history gives rows their identities
    }
    // Anchor taken only in the last round, before its 600 updates, so the log must keep all of
    // that round's rows for the registered reader.
    ContentLog::Anchor late;
    // Three rounds of 600 updates that each touch every row, each followed by a program start.
    for (int start = 0; start < 3; ++start) {
        if (start == 2)
            late = ContentLog::mark(f.nb.db()); // a reader that then stays away
        // The 600 updates commit as one transaction.
        f.nb.exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < 600; ++i)
            f.nb.exec(QStringLiteral("UPDATE delphi SET Richinfo=coalesce(Richinfo,'')||'x'"));
        f.nb.exec(QStringLiteral("COMMIT"));
        // The reader is registered after the round commits and one more write follows, so the log
        // holds rows both before and after the reader's position.
        if (start == 2) {
            ContentLog::setReader(f.nb.db(), QStringLiteral("sync"), late);
            f.nb.exec(QStringLiteral("UPDATE delphi SET info='zq' WHERE NodeId=%1").arg(f.greek));
        }
        // Built and destroyed at once: only the open runs, as a program start with no search does.
        Program p(f.nb.path());
    }
    // The cache holds no anchor any more: it fell too far behind and was let go.
    QVERIFY(!ContentCache::anchorOf(f.nb.path()));
    const qint64 kept = logRows();
    // Between 25200 and 26443 rows: room for about one round of 600 updates over the 44 rows, not
    // three, so earlier rounds must have been dropped while the reader's rows stay.
    QVERIFY2(kept >= 600 * 42 && kept < 601 * 44, qPrintable(QString::number(kept)));
    // Every row since late must still be there.
    QVERIFY(ContentLog::holds(f.nb.db(), late));
    QVERIFY(searchAll(f.nb.path()).agree);
}

// Another program whose SQLite has no full-text module writes the notebook.
void TestContentCache::writerWithoutFullText() {
    Fixture f;
    f.build();
    // Opened through the SQLite C API so modules can be removed from this connection alone.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(f.nb.path()).constData(), &db, SQLITE_OPEN_READWRITE,
                             nullptr),
             SQLITE_OK);
    // With a null list sqlite3_drop_modules removes every virtual-table module registered on the
    // connection, fts5 among them.
    QCOMPARE(sqlite3_drop_modules(db, nullptr), SQLITE_OK);
    for (const char *sql :
         {"INSERT INTO delphi(ParentId, Title, type, info) VALUES(0, 'x', 1, 'zq')",
          "UPDATE delphi SET Richinfo='new text' WHERE Title='greek'",
          "DELETE FROM delphi WHERE Title='notes'", "CREATE VIRTUAL TABLE t USING fts5(x)"}) {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        // The CREATE must fail, proving fts5 is gone; the other three writes must succeed, so
        // nothing they fire may need a full-text module.
        if (QByteArray(sql).startsWith("CREATE"))
            QVERIFY(rc != SQLITE_OK); // the module is really gone
        else
            QVERIFY2(rc == SQLITE_OK, error);
        // sqlite3_free does nothing when error is still null.
        sqlite3_free(error);
    }
    sqlite3_close(db);
    QVERIFY(searchAll(f.nb.path()).agree);
    QVERIFY(ContentIndex::usable(f.nb.path()));
}

void TestContentCache::replacingWrites_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("recursive");
    // %1 is the threads key; in the UPDATE OR REPLACE, %1 is greek's key and %2 threads', so
    // threads takes greek's key and greek is deleted by the conflict. The last three move a key
    // through SQLite's three rowid names: rowid, _rowid_ and oid.
    const QStringList statements{
        QStringLiteral("INSERT OR REPLACE INTO delphi(NodeId, ParentId, Title, type, info) "
                       "VALUES(%1, 0, 'threads', 1, 'zq')"),
        QStringLiteral("REPLACE INTO delphi(NodeId, ParentId, Title, type, info) "
                       "VALUES(%1, 0, 'threads', 1, 'zq')"),
        QStringLiteral("UPDATE OR REPLACE delphi SET NodeId=%1 WHERE NodeId=%2"),
        QStringLiteral("UPDATE delphi SET rowid=%1+1000 WHERE NodeId=%1"),
        QStringLiteral("UPDATE delphi SET _rowid_=%1+1000 WHERE NodeId=%1"),
        QStringLiteral("UPDATE delphi SET oid=%1+1000 WHERE NodeId=%1")};
    // SQLite fires delete triggers for rows removed by REPLACE only when recursive_triggers is on,
    // so each statement runs with it off and on.
    for (bool recursive : {false, true}) {
        const char *r = recursive ? ", recursive triggers" : "";
        QTest::addRow("insert or replace%s", r) << statements[0] << recursive;
        QTest::addRow("replace into%s", r) << statements[1] << recursive;
        QTest::addRow("update or replace onto a key%s", r) << statements[2] << recursive;
        // The row name comes from the statement: section(' ', 3, 3) is the fourth word, e.g.
        // "rowid=%1+1000", and section('=', 0, 0) leaves "rowid".
        for (int i : {3, 4, 5})
            QTest::addRow("key changed through %s%s",
                          qPrintable(statements[i].section(u' ', 3, 3).section(u'=', 0, 0)), r)
                << statements[i] << recursive;
    }
}

void TestContentCache::replacingWrites() {
    QFETCH(QString, sql);
    QFETCH(bool, recursive);
    Fixture f;
    f.build();
    // Agreement first, so a later mismatch can only come from the replacing write.
    QVERIFY(searchAll(f.nb.path()).agree);
    f.nb.exec(QStringLiteral("PRAGMA recursive_triggers=%1").arg(recursive ? 1 : 0));
    // Only the UPDATE OR REPLACE has %2: arg fills %1 with greek, then %2 with threads.
    f.nb.exec(sql.contains(QStringLiteral("%2")) ? sql.arg(f.greek).arg(f.threads)
                                                 : sql.arg(f.threads));
    QVERIFY(searchAll(f.nb.path()).agree);
    // Replacing writes must be followed, not make the index be let go.
    QVERIFY(ContentIndex::usable(f.nb.path()));
}

// A notebook put back from an older copy (a sync tool, a copy by hand) is
// not the one the cache describes, even where its log has the same rows.
void TestContentCache::notebookPutBackFromAnOlderCopy() {
    Fixture f;
    f.build();
    // The copy is taken right after the build, before any write.
    const QString older = f.nb.folder() + QStringLiteral("/older.mdb");
    QVERIFY(QFile::copy(f.nb.path(), older));
    f.nb.exec(QStringLiteral("UPDATE delphi SET info='zq' WHERE Title='greek'"));
    QVERIFY(searchAll(f.nb.path()).agree); // the cache reads past the copy's log
    {
        // The file is swapped while the test connection is closed, then reopened on the older
        // content.
        QSqlDatabase db = f.nb.db();
        db.close();
        QVERIFY(QFile::remove(f.nb.path()));
        QVERIFY(QFile::copy(older, f.nb.path()));
        db.open();
    }
    // A write after the swap gives the older copy new log rows.
    f.nb.exec(QStringLiteral("UPDATE delphi SET Richinfo='new text' WHERE Title='notes'"));
    // The cache no longer describes this file, so it must be reported unusable while searches
    // still agree.
    QVERIFY(!ContentIndex::usable(f.nb.path()));
    QVERIFY(searchAll(f.nb.path()).agree);
}

void TestContentCache::formerIndexIsMigrated_data() {
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("as it was") << false << false;
    QTest::newRow("its blocks damaged") << true << false;
    QTest::newRow("read-only notebook") << false << true;
}

// Opening a notebook that holds the earlier index must remove its table and triggers without
// touching any note row; a read-only notebook is left as it was and searched by scan.
void TestContentCache::formerIndexIsMigrated() {
    QFETCH(bool, damaged);
    QFETCH(bool, readOnly);
    Fixture f;
    // The earlier index and triggers go in without any build.
    addFormerIndex(f.nb);
    if (damaged)
        f.nb.exec(QStringLiteral("UPDATE quillbox_content_data SET block=randomblob(length(block)) "
                                 "WHERE id >= 10"));
    // Counted before connecting, so the check below catches any note row the migration might
    // remove.
    const int rows = f.nb.rowCount();
    // makeUnwritable is tried only for the read-only row, and the test is skipped where it returns
    // false.
    if (readOnly && !f.nb.makeUnwritable())
        QSKIP("this system cannot make a file read-only");
    NoteConnection program;
    program.setDatabase(f.nb.path());
    // Connecting is what migrates a writable notebook.
    program.Connect();
    QCOMPARE(f.nb.rowCount(), rows);
    if (readOnly) {
        // Left as it is, and still searched, by reading every row.
        QCOMPARE(schemaCount(f.nb, QStringLiteral("quillbox_content_insert")), 1);
        QVERIFY(searchAll(f.nb.path()).agree);
        return;
    }
    // Names are exact here, so the fts5 shadow tables, whose names are longer, are not counted by
    // the last check.
    QCOMPARE(schemaCount(f.nb, QStringLiteral("quillbox_content_insert")), 0);
    QCOMPARE(schemaCount(f.nb, QStringLiteral("quillbox_content_update")), 0);
    QCOMPARE(schemaCount(f.nb, QStringLiteral("quillbox_content_delete")), 0);
    QCOMPARE(schemaCount(f.nb, QStringLiteral("quillbox_content")), 0);
    // Writes must go through without the old triggers, and a new build must agree with scans.
    writeEverything(f.nb.path(), f.greek);
    f.build();
    QVERIFY(searchAll(f.nb.path()).agree);
}

QTEST_GUILESS_MAIN(TestContentCache)
#include "tst_contentcache.moc"
