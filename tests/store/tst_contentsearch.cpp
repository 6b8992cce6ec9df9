// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchDb.h"
#include "TestNotebook.h"
#include "store/NoteConnection.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "store/search/ContentCache.h"
#include "store/search/ContentIndex.h"
#include "store/search/ContentLog.h"
#include "store/search/ContentSearch.h"
#include "store/search/SearchKeyword.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Rows chosen to trip a content search: texts in every column, case beyond
// ASCII, wildcard and quote characters, runs that only look like a keyword
// to a trigram index, and keywords at the very end of a text.
struct Fixture {
    TestNotebook nb;
    // Title to key; titlesOf looks it up in reverse.
    QHash<QString, qint64> ids; // by title
    Fixture() {
        // Each article stores its title, then the texts as code, example and notes.
        auto add = [&](const char *title, const char *code, const char *example,
                       const char *notes) {
            ids.insert(QString::fromUtf8(title),
                       nb.addArticle(QString::fromUtf8(title), 0, QString::fromUtf8(code),
                                     QString::fromUtf8(example), QString::fromUtf8(notes)));
        };
        ids.insert(QStringLiteral("folder"), nb.addFolder(QStringLiteral("folder")));
        add("threads", "TThread.Synchronize(Proc);", "", "线程里调用要加 Synchronize。");
        add("greek", "// ΣΟΦΟΣ", "", "");
        add("notes only", "begin end;", "", "只在说明里的线索");
        add("example only", "x := 1;", "Writeln('100% done_ok');", "");
        add("quote", "s := 'it''s';", "", "it's fine");
        add("near miss", "abca cab", "", "");
        add("ends", "xyz", "", "q");
        add("split", "ab", "cd", "");
        // The title holds ß but the code holds STRASSE, so "straße" can match only through the
        // title.
        add("Straße", "STRASSE", "", "");
        add("temperature", "\u212Aelvin", "", "");
        add("emoji", "a😀b", "", "");
        add("empty", "", "", "");
        // Inserted through SQL so every text column but Title stays null.
        nb.exec(
            QStringLiteral("INSERT INTO delphi (Title, ParentId, type) VALUES ('nulls', 0, 1)"));
        // Takes rowCount as the new row's key, which relies on keys having been given from 1
        // upward with no gaps.
        ids.insert(QStringLiteral("nulls"), nb.rowCount());
    }
    // QHash::key searches the values one by one and gives an empty string for a key it lacks; the
    // sort makes comparisons independent of key order.
    QStringList titlesOf(const std::vector<qint64> &keys) const {
        QStringList out;
        for (qint64 k : keys)
            out << ids.key(k);
        out.sort();
        return out;
    }
};

auto never = [] { return false; };

// Returns the CREATE statement SQLite keeps for name, or an empty string when no object has that
// name.
QString schemaOf(QSqlDatabase db, const QString &name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"));
    q.addBindValue(name);
    q.exec();
    return q.next() ? q.value(0).toString() : QString();
}

// step(3) is called until it returns true, then finish.
void build(TestNotebook &nb) {
    ContentIndex::Builder b(nb.db(), nb.path());
    b.begin();
    while (!b.step(3)) {
    }
    b.finish();
}

} // namespace

class TestContentSearch : public QObject {
    Q_OBJECT
private slots:
    void keyword_data();
    void keyword();
    void utf8_data();
    void utf8();
    void occurrences_data();
    void occurrences();
    void indexAndScanAgree_data();
    void indexAndScanAgree();
    void commonLetter();
    void indexFollowsAnotherProgramsWrites();
    void cancelledBuildLeavesTheFileAsItWas();
    void readOnlyNotebookStillSearches();
    void hitsFollowWrites();
    void hitsNameTheirRows_data();
    void hitsNameTheirRows();
};

void TestContentSearch::keyword_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("chinese one character") << "线"
                                           << "线程" << true;
    QTest::newRow("chinese two characters") << "线程"
                                            << "调用线程里" << true;
    QTest::newRow("chinese not there") << "线程"
                                       << "线 程" << false;
    QTest::newRow("ascii case") << "aBc"
                                << "xxABCxx" << true;
    QTest::newRow("greek final sigma") << "σοφος"
                                       << "ΣΟΦΟΣ" << true;
    QTest::newRow("kelvin sign folds to k") << "k"
                                            << "\u212A" << true;
    QTest::newRow("cyrillic") << "привет"
                              << "ПРИВЕТ мир" << true;
    // % and _ are plain characters, not LIKE wildcards: "a%c" must not match "abc".
    QTest::newRow("percent is plain") << "a%c"
                                      << "abc" << false;
    QTest::newRow("percent found") << "100%"
                                   << "it is 100% done" << true;
    QTest::newRow("underscore is plain") << "a_c"
                                         << "abc" << false;
    QTest::newRow("underscore found") << "a_c"
                                      << "x a_c" << true;
    QTest::newRow("quote") << "it's"
                           << "say it's" << true;
    QTest::newRow("emoji") << "😀"
                           << "a😀b" << true;
    QTest::newRow("keyword longer than text") << "abcd"
                                              << "abc" << false;
    QTest::newRow("at the very end") << "z"
                                     << "xyz" << true;
    // The bytes search starts from the keyword's rarest letter and steps back.
    QTest::newRow("rare letter after a wide character") << "线z"
                                                        << "程线Zx" << true;
    QTest::newRow("rare letter at the text's start") << "线z"
                                                     << "z线" << false;
    QTest::newRow("rare letter after long s") << "sz"
                                              << "a\u017FZ" << true;
}

void TestContentSearch::keyword() {
    QFETCH(QString, keyword);
    QFETCH(QString, text);
    QFETCH(bool, found);
    // The QString path and the UTF-8 byte path must give the same answer for every row.
    QCOMPARE(SearchKeyword(keyword).foundIn(text), found);
    QCOMPARE(SearchKeyword(keyword).foundInUtf8(text.toUtf8()), found);
}

// Texts another program stored may not be well-formed UTF-8: the bytes are
// judged as their UTF-16 form would be.
void TestContentSearch::utf8_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("after a cut-off sequence") << "线" << QByteArray("\xE4\xB8\xE7\xBA\xBF");
    QTest::newRow("overlong slash") << "/" << QByteArray("\xC0\xAF");
    QTest::newRow("encoded surrogate, then x") << "x" << QByteArray("\xED\xA0\x80x");
    QTest::newRow("replacement character") << "\uFFFD" << QByteArray("a\xFF");
    QTest::newRow("long s folds to s") << "S" << QByteArray("\xC5\xBF");
    QTest::newRow("kelvin sign cut off") << "k" << QByteArray("\xE2\x84");
    QTest::newRow("continuation bytes only") << "a"
                                             << QByteArray("\x80\xBF"
                                                           "a");
    QTest::newRow("keyword across a bad byte") << "ab"
                                               << QByteArray("a\xFF"
                                                             "b");
}

void TestContentSearch::utf8() {
    QFETCH(QString, keyword);
    QFETCH(QByteArray, bytes);
    const SearchKeyword k(keyword);
    // QString::fromUtf8 puts replacement characters where bytes are malformed, so the byte path
    // must answer as it would for that decoded text.
    QCOMPARE(k.foundInUtf8(bytes), k.foundIn(QString::fromUtf8(bytes)));
}

void TestContentSearch::occurrences_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QList<int>>("lengths");
    // Starts and lengths count UTF-16 code units: in "😀b😀B" each emoji takes two, so b is at 2 and
    // B at 5. Matches do not overlap: "aa" in "aaaa" gives 0 and 2.
    QTest::newRow("every case") << "a"
                                << "aAa" << QList<int>{0, 1, 2} << QList<int>{1, 1, 1};
    QTest::newRow("no overlap") << "aa"
                                << "aaaa" << QList<int>{0, 2} << QList<int>{2, 2};
    QTest::newRow("after an emoji") << "b"
                                    << "😀b😀B" << QList<int>{2, 5} << QList<int>{1, 1};
    QTest::newRow("emoji itself") << "😀"
                                  << "x😀" << QList<int>{1} << QList<int>{2};
    QTest::newRow("none") << "q"
                          << "abc" << QList<int>{} << QList<int>{};
}

void TestContentSearch::occurrences() {
    QFETCH(QString, keyword);
    QFETCH(QString, text);
    QFETCH(QList<int>, starts);
    QFETCH(QList<int>, lengths);
    QList<int> s, l;
    // find returns a span with start and length for each match.
    for (const auto &span : SearchKeyword(keyword).find(text)) {
        s << int(span.start);
        l << int(span.length);
    }
    QCOMPARE(s, starts);
    QCOMPARE(l, lengths);
}

void TestContentSearch::indexAndScanAgree_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("chinese 1") << "线" << QStringList{"notes only", "threads"};
    QTest::newRow("chinese 2") << "线程" << QStringList{"threads"};
    QTest::newRow("ascii 2, any case") << "YZ" << QStringList{"ends"};
    QTest::newRow("last character of a text") << "q" << QStringList{"ends", "quote"};
    // "near miss" holds bc in "abca", while "split" has b at the end of its code and c at the
    // start of its example, which must not join.
    QTest::newRow("not across texts") << "bc" << QStringList{"near miss"};
    QTest::newRow("three, any case") << "SYN" << QStringList{"threads"};
    QTest::newRow("long keyword") << "synchronize(" << QStringList{"threads"};
    // "abca cab" holds abc, bca and cab, every trigram of "abcab", yet not the keyword.
    QTest::newRow("trigrams present, keyword not") << "abcab" << QStringList{};
    QTest::newRow("greek") << "σοφ" << QStringList{"greek"};
    QTest::newRow("sharp s is its own letter") << "straße" << QStringList{"Straße"};
    // k is in the titles "example only" and "greek" and, through the Kelvin sign, in the code of
    // "temperature".
    QTest::newRow("kelvin sign, one") << "k" << QStringList{"example only", "greek", "temperature"};
    QTest::newRow("kelvin sign, three") << "KEL" << QStringList{"temperature"};
    QTest::newRow("percent") << "%" << QStringList{"example only"};
    QTest::newRow("underscore") << "_" << QStringList{"example only"};
    QTest::newRow("quote") << "'" << QStringList{"example only", "quote"};
    // Only the quote row's code holds two quotes in a row.
    QTest::newRow("doubled quote") << "''" << QStringList{"quote"};
    QTest::newRow("double quote") << "\"" << QStringList{};
    QTest::newRow("example only") << "writeln" << QStringList{"example only"};
    QTest::newRow("title only") << "fold" << QStringList{"folder"};
    QTest::newRow("emoji") << "😀b" << QStringList{"emoji"};
    QTest::newRow("nothing") << "zzzz" << QStringList{};
    // 2000 characters, longer than any text, so nothing can match.
    QTest::newRow("long") << QString(2000, u'x') << QStringList{};
}

// The index answers exactly what reading every row answers.
void TestContentSearch::indexAndScanAgree() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, titles);
    Fixture f;
    const SearchKeyword k(keyword);
    {
        const SearchDb before(f.nb.path());
        const auto scanned = ContentIndex::scan(before.db(), k, never);
        QVERIFY(scanned);
        QCOMPARE(f.titlesOf(*scanned), titles);
        QCOMPARE(ContentIndex::status(before.db()), ContentIndex::Status::Missing);
        QVERIFY(!ContentIndex::find(before.db(), k, never));
    }
    build(f.nb);
    const SearchDb search(f.nb.path());
    QCOMPARE(ContentIndex::status(search.db()), ContentIndex::Status::Ready);
    const auto indexed = ContentIndex::find(search.db(), k, never);
    QVERIFY(indexed);
    QCOMPARE(f.titlesOf(*indexed), titles);
}

// A letter in nearly every row: the index names most rows through a few
// widely held trigrams and the texts of the rest are read. Rows holding it
// only through a rare trigram, in another case or only in the notes must
// still be found, and rows without it left out.
void TestContentSearch::commonLetter() {
    TestNotebook nb;
    QSet<qint64> expected;
    const QString letters = QStringLiteral("abcdfghijklmnopqrstuvwxyz");
    // Each of 300 rows gets "begin end; " and 20 words of e plus two letters from an alphabet
    // without e, so every such row holds e many times.
    for (int i = 0; i < 300; ++i) {
        QString code = QStringLiteral("begin end; ");
        for (int j = 0; j < 20; ++j)
            code += u'e' + letters.mid((i + j) % 25, 1) + letters.mid((i * 7 + j) % 25, 1) + u' ';
        expected << nb.addArticle(QStringLiteral("r%1").arg(i), 0, code);
        // Among them, rows that hold the letter only through a trigram of
        // their own, in either case, in the code or only in the notes; most
        // are not among the rows read to choose the trigrams.
        if (i % 25 == 0) {
            // For i = 0 own is "0e0", for 25 "5e2", for 275 "5e27": a trigram held by no other
            // row. The a, b and c rows hold it in the code, upper-cased, or only in the notes; the
            // d row holds no e and must be left out.
            const QString own = QStringLiteral("%1e%2").arg(i % 10).arg(i / 10);
            expected << nb.addArticle(QStringLiteral("a%1").arg(i), 0, own);
            expected << nb.addArticle(QStringLiteral("b%1").arg(i), 0, own.toUpper());
            expected << nb.addArticle(QStringLiteral("c%1").arg(i), 0, QStringLiteral("x"), {},
                                      own);
            nb.addArticle(QStringLiteral("d%1").arg(i), 0, QStringLiteral("xyz"));
        }
    }
    // "dir" has no e, so the folder is not expected.
    nb.addFolder(QStringLiteral("dir"));
    build(nb);
    const SearchDb search(nb.path());
    for (const QString &keyword : {QStringLiteral("e"), QStringLiteral("E")}) {
        const auto found = ContentIndex::find(search.db(), SearchKeyword(keyword), never);
        QVERIFY(found);
        QCOMPARE(QSet<qint64>(found->begin(), found->end()), expected);
        // find must return keys in ascending order.
        QVERIFY(std::is_sorted(found->begin(), found->end()));
    }
    // Rows written after the build: the rows not named through the chosen
    // trigrams come from what the index knows of every key, which must
    // follow new, changed and deleted rows.
    const qint64 added = nb.addArticle(QStringLiteral("late"), 0, QStringLiteral("9e9"));
    expected << added;
    // Any member of the set will do: its title, code and notes are replaced with text that holds
    // no e.
    const qint64 changed = *expected.constBegin();
    nb.exec(QStringLiteral("UPDATE delphi SET info='xyz', Title='x', Richinfo='' WHERE NodeId=%1")
                .arg(changed));
    expected.remove(changed);
    const qint64 gone = *expected.constBegin();
    nb.exec(QStringLiteral("DELETE FROM delphi WHERE NodeId=%1").arg(gone));
    expected.remove(gone);
    // run must combine the built index with the writes made after it.
    const auto found = ContentSearch::run(search.db(), SearchKeyword(QStringLiteral("e")), never);
    QVERIFY(found);
    QCOMPARE(QSet<qint64>(found->begin(), found->end()), expected);
}

// The log in the notebook keeps the index exact whoever writes; the note
// table's own definition stays as it was, and the index is not in the file.
void TestContentSearch::indexFollowsAnotherProgramsWrites() {
    Fixture f;
    // The note table's definition is kept to compare with after the build.
    const QString before = schemaOf(f.nb.db(), QStringLiteral("delphi"));
    NoteConnection program;
    program.setDatabase(f.nb.path());
    program.Connect();
    {
        // The build goes through the program's own connection.
        ContentIndex::Builder b(program.db(), f.nb.path());
        b.begin();
        while (!b.step(4)) {
        }
        b.finish();
    }
    QCOMPARE(schemaOf(f.nb.db(), QStringLiteral("delphi")), before);
    // An empty string: no object of that name exists in the notebook.
    QCOMPARE(schemaOf(f.nb.db(), ContentIndex::tableName()), QString());
    const SearchDb search(f.nb.path());

    // A missing answer shows up as "<no answer>" in the comparison instead of an empty list.
    auto titles = [&](const char *keyword) {
        const auto keys =
            ContentSearch::run(search.db(), SearchKeyword(QString::fromUtf8(keyword)), never);
        return keys ? f.titlesOf(*keys) : QStringList{QStringLiteral("<no answer>")};
    };
    // The second connection is another program.
    f.ids.insert(QStringLiteral("new"),
                 f.nb.addArticle(QStringLiteral("new"), 0, QStringLiteral("FindFirst(x)")));
    QCOMPARE(titles("findfirst"), QStringList{"new"});
    f.nb.exec(QStringLiteral("UPDATE delphi SET info='FindNext' WHERE Title='new'"));
    QCOMPARE(titles("findfirst"), QStringList{});
    QCOMPARE(titles("findnext"), QStringList{"new"});
    // A change to every row's Read counter only must leave the answer as it was.
    f.nb.exec(QStringLiteral("UPDATE delphi SET Read=Read+1"));
    QCOMPARE(titles("findnext"), QStringList{"new"});
    f.nb.exec(QStringLiteral("UPDATE delphi SET Richinfo='笔记' WHERE Title='greek'"));
    QCOMPARE(titles("笔"), QStringList{"greek"});
    // Greek's code must still be found after its notes changed.
    QCOMPARE(titles("Σ"), QStringList{"greek"});
    f.nb.exec(QStringLiteral("DELETE FROM delphi WHERE Title='new'"));
    QCOMPARE(titles("findnext"), QStringList{});
    QVERIFY(ContentIndex::status(search.db()) == ContentIndex::Status::Ready);
    QVERIFY(ContentIndex::probe(search.db()));
}

void TestContentSearch::cancelledBuildLeavesTheFileAsItWas() {
    Fixture f;
    const QString cache = ContentCache::pathFor(f.nb.path());
    {
        ContentIndex::Builder b(f.nb.db(), f.nb.path());
        b.begin();
        // total is the row count before any step; after step(2), done reports 2.
        QCOMPARE(b.total(), f.nb.rowCount());
        QVERIFY(!b.step(2));
        QCOMPARE(b.done(), 2);
        b.cancel();
    }
    QVERIFY(!QFileInfo::exists(cache));
    {
        // This builder is destroyed with neither finish nor cancel; that must also leave no cache
        // file, no log table and no triggers.
        ContentIndex::Builder b(f.nb.db(), f.nb.path());
        b.begin();
        b.step(2);
    } // gone unfinished
    QVERIFY(!QFileInfo::exists(cache));
    QCOMPARE(schemaOf(f.nb.db(), ContentLog::tableName()), QString());
    for (const QString &t : ContentLog::triggerNames())
        QCOMPARE(schemaOf(f.nb.db(), t), QString());
    const SearchDb search(f.nb.path());
    QCOMPARE(ContentIndex::status(search.db()), ContentIndex::Status::Missing);
    f.nb.addArticle(QStringLiteral("after"), 0); // the file takes writes as before
}

void TestContentSearch::readOnlyNotebookStillSearches() {
    Fixture f;
    if (!f.nb.makeUnwritable())
        QSKIP("this system cannot make a file read-only");
    NoteConnection program;
    program.setDatabase(f.nb.path());
    program.Connect();
    QVERIFY(program.readOnly());
    ContentIndex::Builder b(program.db(), f.nb.path());
    // begin throws StoreError on a read-only notebook and creates no cache file.
    QVERIFY_THROWS_EXCEPTION(StoreError, b.begin());
    QVERIFY(!QFileInfo::exists(ContentCache::pathFor(f.nb.path())));
    const SearchDb search(f.nb.path());
    QCOMPARE(ContentIndex::status(search.db()), ContentIndex::Status::Missing);
    bool indexed = true;
    // run sets indexed to false when it answered by reading every row.
    const auto keys =
        ContentSearch::run(search.db(), SearchKeyword(QStringLiteral("线索")), never, &indexed);
    QVERIFY(keys);
    QVERIFY(!indexed);
    QCOMPARE(f.titlesOf(*keys), QStringList{"notes only"});
}

// The worker thread answers only the newest keyword.
void TestContentSearch::hitsFollowWrites() {
    Fixture f;
    ContentSearch search;
    search.setDatabase(f.nb.path());
    QList<ContentSearch::Result> got;
    search.setReceiver([&](const ContentSearch::Result &r) { got << r; });
    search.start(QStringLiteral("线"));
    // start returns a generation; only the result carrying the second one may arrive.
    const int last = search.start(QStringLiteral("线程"));
    QTRY_COMPARE(got.size(), 1);
    QCOMPARE(got[0].generation, last);
    QCOMPARE(got[0].keyword.text(), QStringLiteral("线程"));
    QCOMPARE(f.titlesOf(got[0].keys), QStringList{"threads"});
    // Waits another 50 ms so a late result for the first keyword would show up.
    QTest::qWait(50);
    QCOMPARE(got.size(), 1);
}

// The rows a result holds are named without asking about every row: by key
// for a few, by one walk for most. Either way the same rows, in record
// order, even where a key no longer rises with it.
void TestContentSearch::hitsNameTheirRows_data() {
    QTest::addColumn<QList<int>>("picked"); // places in the record set
    QTest::addColumn<bool>("moveKey");
    QTest::newRow("none") << QList<int>{} << false;
    QTest::newRow("a few") << QList<int>{1, 7} << false;
    QTest::newRow("most") << QList<int>{0, 1, 2, 3, 5, 6, 8, 9, 10, 11} << false;
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << false;
    QTest::newRow("a few, key moved") << QList<int>{2, 3} << true;
    QTest::newRow("most, key moved") << QList<int>{0, 2, 3, 4, 5, 6, 7, 8, 11} << true;
}

void TestContentSearch::hitsNameTheirRows() {
    QFETCH(QList<int>, picked);
    QFETCH(bool, moveKey);
    // Twelve rows, a0 to a11, whose texts hold no x.
    TestNotebook nb;
    for (int i = 0; i < 12; ++i)
        nb.addArticle(QStringLiteral("a%1").arg(i), 0);
    NoteTable table;
    table.open(nb.db(), QStringLiteral("delphi"));
    const int keyColumn = table.columnIndex(QStringLiteral("NodeId"));
    if (moveKey) // the third row now has the largest key
        table.update(table.rows()[2], {{keyColumn, 1000}});
    // Named rows must come only from keys the table holds.
    std::vector<qint64> keys{999999}; // a key the table lacks
    for (int at : picked)
        keys.push_back(table.key(table.rows()[at]));
    // Keys go to ContentHits in ascending order; with moveKey, row 2's key 1000 sorts last
    // although the row is third in record order.
    std::sort(keys.begin(), keys.end());
    const ContentHits hits(SearchKeyword(QStringLiteral("x")), keys);
    std::vector<NoteRow *> expected;
    // holds asks row by row; its answer is the reference for rowsIn.
    for (NoteRow *row : table.rows())
        if (hits.holds(table, row))
            expected.push_back(row);
    // The unknown key must not produce a row.
    QCOMPARE(int(expected.size()), picked.size());
    const auto named = hits.rowsIn(table);
    QVERIFY(named);
    // rowsIn must name the same rows, in record order.
    QVERIFY(*named == expected);
}

QTEST_GUILESS_MAIN(TestContentSearch)
#include "tst_contentsearch.moc"
