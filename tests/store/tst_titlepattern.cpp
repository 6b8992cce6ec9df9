// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/RowFilter.h"
#include "store/StoreError.h"
#include "store/TitlePattern.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// Groups the data-driven checks of TitlePattern::matches, a random comparison with SQLite's own
// LIKE, a timing bound on a pattern that is hard for a backtracking matcher, and the parsing of
// filter texts by RowFilter.
class TestTitlePattern : public QObject {
    Q_OBJECT
private slots:
    void cases_data();
    void cases();
    void agreesWithSqliteLike();
    void pathologicalPatternStaysFast();
    void filterTexts_data();
    void filterTexts();
};

// Each row gives a pattern, a title and whether the whole title must match; a pattern without a
// leading or trailing "%" is anchored at that end, and letter case is ignored beyond ASCII too.
void TestTitlePattern::cases_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("matches");
    QTest::newRow("contains") << "%abc%"
                              << "xxABCyy" << true;
    QTest::newRow("case both ways") << "%Abc%"
                                    << "the abc" << true;
    QTest::newRow("missing") << "%abd%"
                             << "abc" << false;
    QTest::newRow("empty pattern, empty title") << ""
                                                << "" << true;
    // An empty pattern matches the empty title and nothing else.
    QTest::newRow("empty pattern") << ""
                                   << "a" << false;
    QTest::newRow("percent only") << "%"
                                  << "" << true;
    QTest::newRow("underscore one") << "a_c"
                                    << "abc" << true;
    QTest::newRow("underscore needs one") << "a_c"
                                          << "ac" << false;
    QTest::newRow("underscore in contains") << "%a_c%"
                                            << "xa-cx" << true;
    // Traced: "%" takes "costs ", "100" matches, and the trailing "%%" takes the last "0", so
    // doubled percent signs act as one gap.
    QTest::newRow("percent in keyword") << "%100%%"
                                        << "costs 1000" << true;
    QTest::newRow("anchored start") << "abc%"
                                    << "xabc" << false;
    QTest::newRow("anchored end") << "%abc"
                                  << "abcx" << false;
    QTest::newRow("quote") << "%it's%"
                           << "IT'S here" << true;
    QTest::newRow("chinese") << "%数据库%"
                             << "ADO 连接 Access 数据库" << true;
    QTest::newRow("latin accents") << "%école%"
                                   << "ÉCOLE" << true;
    QTest::newRow("cyrillic") << "%дом%"
                              << "ДОМ" << true;
    QTest::newRow("greek") << "%σοφ%"
                           << "ΣΟΦΙΑ" << true;
    // The emoji is two UTF-16 code units in a QString, so "_" must take a whole code point here,
    // not one unit.
    QTest::newRow("emoji is one char") << "a_b" << QString::fromUtf8("a\U0001F600b") << true;
    // Backslash and brackets carry no special meaning: there is no escape character and no
    // character class.
    QTest::newRow("backslash literal") << "%a\\b%"
                                       << "xa\\by" << true;
    QTest::newRow("bracket literal") << "%[x]%"
                                     << "a[x]b" << true;
    QTest::newRow("bracket is no class") << "%[x]%"
                                         << "axb" << false;
    // Traced: the first "%" takes "a", "ab" matches at 1–2, the middle "%" is empty and "ab"
    // matches at 3–4; starting the first "ab" at 0 fails on "aa", so the matcher must try other
    // gap lengths.
    QTest::newRow("backtracking") << "%ab%ab%"
                                  << "aabab" << true;
    // The title does not end in "abc", so no placement of the gaps can match.
    QTest::newRow("backtracking fails") << "%ab%abc"
                                        << "ababab" << false;
}

void TestTitlePattern::cases() {
    QFETCH(QString, pattern);
    QFETCH(QString, title);
    QFETCH(bool, matches);
    QCOMPARE(TitlePattern(pattern).matches(title), matches);
}

// SQLite's LIKE ignores case for ASCII letters; on ASCII the two must agree.
void TestTitlePattern::agreesWithSqliteLike() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("like"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.prepare(QStringLiteral("SELECT ? LIKE ?")));
    // A fixed seed gives the same 20000 cases on every run, so a failure can be repeated.
    QRandomGenerator rng(20261211);
    // Titles may hold "%" and "_" as plain text, and patterns use them as wildcards; both mix
    // upper and lower case to exercise ASCII case folding.
    const QString titleChars = QStringLiteral("abAB_%x ");
    const QString patternChars = QStringLiteral("aAbB%_x");
    // A leading "y" keeps empty texts from being bound as NULL.
    auto randomText = [&](const QString &alphabet, int maxLen) {
        QString s = QStringLiteral("y");
        // bounded(maxLen + 1) yields 0 to maxLen extra characters, so titles run 1–9 characters
        // and patterns 1–7, counting the leading "y".
        const int n = int(rng.bounded(maxLen + 1));
        for (int i = 0; i < n; ++i)
            s += alphabet[int(rng.bounded(alphabet.size()))];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString title = randomText(titleChars, 8);
        const QString pattern = randomText(patternChars, 6);
        q.addBindValue(title);
        q.addBindValue(pattern);
        QVERIFY(q.exec() && q.next());
        // The query is "SELECT title LIKE pattern", which yields 1 or 0.
        const bool expected = q.value(0).toInt() == 1;
        // Stops at the first disagreement and prints the title and pattern that caused it.
        if (TitlePattern(pattern).matches(title) != expected)
            QFAIL(qPrintable(QStringLiteral("'%1' LIKE '%2' should be %3")
                                 .arg(title, pattern, expected ? "true" : "false")));
    }
}

// Many "%" against a long near-miss: exponential matchers never return.
void TestTitlePattern::pathologicalPatternStaysFast() {
    // 5000 "a" and twelve "%a" gaps ending in "b": there is no "b" in the title, so a matcher that
    // tries every placement of twelve gaps over 5000 characters would not finish.
    const QString title = QString(5000, u'a');
    const QString pattern = QStringLiteral("%a%a%a%a%a%a%a%a%a%a%a%a%b");
    QElapsedTimer t;
    t.start();
    QVERIFY(!TitlePattern(pattern).matches(title));
    QVERIFY2(t.elapsed() < 2000, "matching must stay linear in title x pattern");
}

// Each row gives a filter text, the value it is tested against and whether the filter accepts it;
// the texts are "type = value" comparisons or "title like" with a single-quoted pattern.
void TestTitlePattern::filterTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("type=0 folder") << "type=0"
                                   << "0" << true;
    QTest::newRow("type=0 article") << "type=0"
                                    << "1" << false;
    // Spaces around the parts and the case of the column name are ignored.
    QTest::newRow("spaces") << " TYPE = 0 "
                            << "0" << true;
    QTest::newRow("like") << "title like '%abc%'"
                          << "xABCx" << true;
    // Two quotes inside the quoted pattern stand for one, so the pattern is "%it's%".
    QTest::newRow("like doubled quote") << "title like '%it''s%'"
                                        << "it's" << true;
    QTest::newRow("like upper keyword") << "Title LIKE '%a%'"
                                        << "b" << false;
    // Read from left to right: any length, any code units, no error.
    const QString longKeyword = QString(30000, u'k');
    // The value wraps the 30000-character keyword in "<" and ">", so the keyword occurs whole
    // inside it.
    QTest::newRow("like 30 000 characters") << "title like '%" + longKeyword + "%'"
                                            << "<" + longKeyword + ">" << true;
    // Dropping the first character leaves 29999 characters, too short to hold the keyword.
    QTest::newRow("like 30 000 characters, one short")
        << "title like '%" + longKeyword + "%'" << longKeyword.mid(1) << false;
    // 20000 quotes inside the literal unfold to 10000, which the 10000-quote value matches
    // exactly.
    QTest::newRow("like many doubled quotes")
        << "title like '%" + QString(20000, u'\'') + "%'" << QString(10000, u'\'') << true;
    // A lone high surrogate in the pattern must parse and match the same lone unit in the value.
    QTest::newRow("like lone surrogate") << "title like '%" + QString(QChar(0xD800)) + "%'"
                                         << "a" + QString(QChar(0xD800)) + "b" << true;
    // "\\U" in the source is a backslash then "U", so the value is plain ASCII text holding no
    // unit 0xDE00.
    QTest::newRow("like lone surrogate, no match")
        << "title like '%" + QString(QChar(0xDE00)) + "%'" << QString::fromUtf8("\\U0001F600")
        << false;
    // A line break inside the quoted pattern counts as an ordinary character.
    QTest::newRow("like line breaks") << "title like '%a\nb%'"
                                      << "xa\nbx" << true;
    // The compared value may be quoted too.
    QTest::newRow("quoted value") << "type = '0'"
                                  << "0" << true;
}

// Parses the text, then asks whether the parsed filter accepts the value.
void TestTitlePattern::filterTexts() {
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QCOMPARE(RowFilter::parse(text).accepts(value), accepted);
}

QTEST_GUILESS_MAIN(TestTitlePattern)
#include "tst_titlepattern.moc"
