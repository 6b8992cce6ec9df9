// SPDX-License-Identifier: GPL-3.0-or-later
// Access notebooks: the test-file writer checked by mdbtools' own mdb-export,
// the conversion in place and the import as a folder, each on files that
// quillbox-mkaccess writes from a notebook, and the files they must refuse.
#include "TestNotebook.h"
#include "store/NoteConnection.h"
#include "store/NoteQuery.h"
#include "store/StoreError.h"
#include "store/access/AccessConversion.h"
#include "store/access/AccessReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QStringList kColumns{"NodeId",   "ParentId",   "Title", "type",    "info", "Demoinfo",
                           "Richinfo", "CreateTime", "Read",  "shuqian", "Turn"};

// A notebook with what an Access file must carry: Chinese titles and texts,
// memos short (in the row), middling (one long-value page) and longer than a
// page (a chain), empty texts and NULLs, dates with and without a time, and
// integers. `articles` articles in folders of 50.
void fill(TestNotebook &nb, int articles) {
    QSqlDatabase db = nb.db();
    QVERIFY(db.transaction());
    QSqlQuery q(db);
    QVERIFY(q.prepare("INSERT INTO delphi (ParentId,Title,type,info,Demoinfo,Richinfo,CreateTime,"
                      "Read,shuqian,Turn) VALUES (?,?,?,?,?,?,?,?,?,?)"));
    auto add = [&](const QVariantList &v) -> qint64 {
        for (int i = 0; i < v.size(); ++i)
            q.bindValue(i, v[i]);
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
        return q.lastInsertId().toLongLong();
    };
    qint64 folder = 0;
    for (int i = 0; i < articles; ++i) {
        if (i % 50 == 0)
            folder = add({0, QStringLiteral("目录 %1").arg(i / 50), 0, {}, {}, {}, {}, {}, {}, {}});
        QString code =
            QStringLiteral("procedure 过程%1;\nbegin\n  WriteLn('你好 \"引号\"');\nend;\n").arg(i);
        if (i % 7 == 3)
            code = code.repeated(60); // about 3 000 characters: a chain of pages
        else if (i % 7 == 5)
            code = code.repeated(12); // one long-value page
        const QVariant example = i % 3 == 0   ? QVariant()
                                 : i % 3 == 1 ? QVariant(QString(""))
                                              : QVariant(QString("示例 %1").arg(i));
        const QVariant notes =
            i % 4 == 0 ? QVariant() : QVariant(QStringLiteral("说明\t第 %1 篇\r\n").arg(i));
        const QVariant created =
            i % 5 == 0   ? QVariant()
            : i % 5 == 1 ? QVariant(QStringLiteral("2023-12-31 23:59:59"))
                         : QVariant(QDate(2020, 1, 1).addDays(i).toString("yyyy-MM-dd"));
        add({folder, QStringLiteral("文章 %1 «标题»").arg(i), 1, code, example, notes, created,
             i % 9 == 0 ? QVariant() : QVariant(i * 37), i % 11 == 0 ? 1 : 0,
             i % 13 == 0 ? QVariant(i) : QVariant()});
    }
    QVERIFY(db.commit());
}

QString mkaccess() {
    return QStringLiteral(QUILLBOX_MKACCESS);
}

// Writes the Access file; `extra` are the tool's options.
void makeAccess(const QString &notebook, const QString &access, const QStringList &extra = {}) {
    QProcess p;
    p.start(mkaccess(), extra + QStringList{notebook, access});
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Every row, every column, in key order; a NULL stays distinct from ''.
QList<QVariantList> rowsOf(const QSqlDatabase &db, const QString &where = {}) {
    QList<QVariantList> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM delphi %2 ORDER BY NodeId")
                    .arg(kColumns.join(','), where)))
        qFatal("%s", qPrintable(q.lastError().text()));
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < kColumns.size(); ++c)
            row << q.value(c);
        rows << row;
    }
    return rows;
}

QString describe(const QVariant &v) {
    return v.isNull() ? QStringLiteral("NULL") : QLatin1Char('[') + v.toString() + QLatin1Char(']');
}

void compareRows(const QList<QVariantList> &got, const QList<QVariantList> &want) {
    QCOMPARE(got.size(), want.size());
    for (int r = 0; r < got.size(); ++r)
        for (int c = 0; c < kColumns.size(); ++c)
            QVERIFY2(describe(got[r][c]) == describe(want[r][c]),
                     qPrintable(QStringLiteral("row %1 column %2: %3 instead of %4")
                                    .arg(r)
                                    .arg(kColumns[c], describe(got[r][c]).left(80),
                                         describe(want[r][c]).left(80))));
}

QByteArray digest(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// One line of mdb-export's CSV (with -e, one row per line) into fields;
// `quoted` tells which were in quotes.
QStringList splitCsv(const QString &line, QList<bool> *quoted) {
    QStringList out;
    QString cur;
    bool inQuotes = false, wasQuoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (inQuotes) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else if (ch == '"') {
                inQuotes = false;
            } else {
                cur += ch;
            }
        } else if (ch == '"') {
            inQuotes = wasQuoted = true;
        } else if (ch == ',') {
            out << cur;
            *quoted << wasQuoted;
            cur.clear();
            wasQuoted = false;
        } else {
            cur += ch;
        }
    }
    out << cur;
    *quoted << wasQuoted;
    return out;
}

QString unescape(const QString &s) {
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            out += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n == 't' ? QChar('\t') : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Sets or clears the immutable attribute (root ignores mode bits).
bool setImmutable(const QString &path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

class TestAccessNotebook : public QObject {
    Q_OBJECT

private slots:
    // The writer is checked by another reader: mdb-export prints every row
    // as it was given (it prints an empty text and a NULL alike).
    void generatedFileReadsBackInMdbExport() {
        TestNotebook source;
        fill(source, 40);
        const QString access = source.folder() + "/notes.mdb";
        makeAccess(source.path(), access);

        QProcess p;
        p.start("mdb-export",
                {"-H", "-e", "-0", "NULL", "-T", "%Y-%m-%d %H:%M:%S", access, "delphi"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QList<QVariantList> want = rowsOf(source.db());
        QCOMPARE(lines.size(), want.size());
        for (int r = 0; r < lines.size(); ++r) {
            QList<bool> quoted;
            const QStringList fields = splitCsv(lines[r], &quoted);
            QCOMPARE(fields.size(), kColumns.size());
            for (int c = 0; c < kColumns.size(); ++c) {
                const QVariant &w = want[r][c];
                QString expected =
                    w.isNull() || w.toString().isEmpty() ? QStringLiteral("NULL") : w.toString();
                if (kColumns[c] == "CreateTime" && !w.isNull() && w.toString().size() == 10)
                    expected += " 00:00:00";
                const QString got = quoted[c] ? unescape(fields[c]) : fields[c];
                QVERIFY2(got == expected,
                         qPrintable(QString("row %1 column %2: %3 instead of %4")
                                        .arg(r)
                                        .arg(kColumns[c], got.left(60), expected.left(60))));
            }
        }
    }

    // Notebook -> Access file -> conversion: every row and column as it
    // started, NULL against '' too; the Access file is kept beside it,
    // unchanged, and the program opens the new file.
    void conversionKeepsEveryValue_data() {
        QTest::addColumn<int>("articles");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("300") << 300;
        QTest::newRow("100000") << 100000;
    }
    void conversionKeepsEveryValue() {
        QFETCH(int, articles);
        TestNotebook source;
        fill(source, articles);
        QTemporaryDir target;
        const QString path = target.path() + "/code.mdb";
        makeAccess(source.path(), path);
        const QByteArray accessDigest = digest(path);
        QCOMPARE(AccessReader::sniff(path), AccessFormat::Jet4);

        const ConversionSummary s = convertAccessNotebook(path);
        QCOMPARE(s.rows, int(rowsOf(source.db()).size()));
        QCOMPARE(s.keptAccessFile, path + ".access");
        QCOMPARE(digest(s.keptAccessFile), accessDigest);
        QCOMPARE(entries(target.path()), QStringList({"code.mdb", "code.mdb.access"}));

        NoteConnection opened;
        opened.setDatabase(path);
        opened.Connect();
        compareRows(rowsOf(opened.db()), rowsOf(source.db()));
        // New rows continue after the kept keys.
        QSqlQuery q(opened.db());
        QVERIFY(q.exec("INSERT INTO delphi (ParentId,Title,type) VALUES (0,'新',0)"));
        QVERIFY(q.lastInsertId().toLongLong() > articles);
    }

    // An Access file kept from an earlier conversion is never replaced.
    void keptFileIsNumberedWhenTaken() {
        TestNotebook source;
        fill(source, 3);
        QTemporaryDir target;
        const QString path = target.path() + "/code.mdb";
        makeAccess(source.path(), path);
        for (const QString &taken : {path + ".access", path + ".access.2"}) {
            QFile f(taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        const ConversionSummary s = convertAccessNotebook(path);
        QCOMPARE(s.keptAccessFile, path + ".access.3");
        QFile earlier(path + ".access");
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    }

    // Stopped from the progress callback at any stage: the folder is as it was.
    void cancelledConversionChangesNothing_data() {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("at once") << 0;
        QTest::newRow("while reading") << 300;
        QTest::newRow("while reading back") << 1500;
    }
    void cancelledConversionChangesNothing() {
        QFETCH(int, stopAt);
        TestNotebook source;
        fill(source, 1000);
        QTemporaryDir target;
        const QString path = target.path() + "/code.mdb";
        makeAccess(source.path(), path);
        const QByteArray before = digest(path);
        const ConversionSummary s =
            convertAccessNotebook(path, [&](int done, int) { return done < stopAt; });
        QVERIFY(s.cancelled);
        QCOMPARE(entries(target.path()), QStringList{"code.mdb"});
        QCOMPARE(digest(path), before);
    }

    // Files the conversion must refuse: each says which, and nothing on disk
    // changes.
    void badFilesAreRefused_data() {
        QTest::addColumn<QStringList>("toolOptions");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("no delphi table") << QStringList{"--table", "notes"} << ""
                                         << "没有 delphi 表";
        QTest::newRow("columns missing")
            << QStringList{"--drop-column", "shuqian", "--drop-column", "Read"} << ""
            << "缺少列：Read、shuqian";
        QTest::newRow("truncated") << QStringList{} << "truncate"
                                   << "已损坏";
        QTest::newRow("page of noise") << QStringList{} << "noise"
                                       << "已损坏";
        QTest::newRow("catalog page of noise") << QStringList{} << "noise-catalog"
                                               << "";
        QTest::newRow("Jet 3") << QStringList{} << "jet3"
                               << "Jet 3";
        QTest::newRow("not Access") << QStringList{} << "text"
                                    << "不是 Access 数据库文件";
    }
    void badFilesAreRefused() {
        QFETCH(QStringList, toolOptions);
        QFETCH(QString, damage);
        QFETCH(QString, message);
        TestNotebook source;
        fill(source, 300);
        QTemporaryDir target;
        const QString path = target.path() + "/code.mdb";
        makeAccess(source.path(), path, toolOptions);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            if (damage == "truncate") {
                bytes.truncate(bytes.size() / 2);
            } else if (damage == "noise" || damage == "noise-catalog") {
                // A data page somewhere in the middle, or the catalog's rows.
                const qsizetype page = damage == "noise" ? bytes.size() / 4096 / 2 : 3;
                QRandomGenerator rng(42);
                for (int i = 0; i < 4096; ++i)
                    bytes[page * 4096 + i] = char(rng.bounded(256));
            } else if (damage == "jet3") {
                bytes[0x14] = 0;
            } else if (damage == "text") {
                bytes = "这不是数据库\n";
            }
            f.resize(0);
            f.write(bytes);
        }
        const QByteArray before = digest(path);
        try {
            convertAccessNotebook(path);
            QFAIL("the file was taken");
        } catch (const FolderNotWritableError &) {
            QFAIL("wrong error");
        } catch (const StoreError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(entries(target.path()), QStringList{"code.mdb"});
        QCOMPARE(digest(path), before);
    }

    // A folder that cannot be written: its own error, so that the window can
    // offer the import instead; nothing changes.
    void readOnlyFolderIsReported() {
        TestNotebook source;
        fill(source, 5);
        QTemporaryDir target;
        const QString path = target.path() + "/code.mdb";
        makeAccess(source.path(), path);
        QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::ExeOwner);
        const bool immutable = ::geteuid() == 0 && setImmutable(target.path(), true);
        if (::geteuid() == 0 && !immutable)
            QSKIP("this system lets root write into any folder");
        bool refused = false;
        try {
            convertAccessNotebook(path);
        } catch (const FolderNotWritableError &e) {
            refused = e.message().contains("不能写入");
        }
        if (immutable)
            setImmutable(target.path(), false);
        QFile::setPermissions(target.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(refused);
        QCOMPARE(entries(target.path()), QStringList{"code.mdb"});
    }

    // The import into a notebook that has rows: one new folder named after
    // the file holds the tree with its shape and texts; keys that are taken
    // are new; the table's cursors see the rows.
    void importKeepsShapeUnderNewFolder() {
        TestNotebook source;
        fill(source, 120);
        const QString access = source.folder() + "/旧笔记.mdb";
        makeAccess(source.path(), access);

        TestNotebook nb;
        const qint64 home = nb.addFolder("已有目录");
        for (int i = 0; i < 30; ++i)
            nb.addArticle(QString("已有 %1").arg(i), home);
        const int before = nb.rowCount();

        NoteConnection connection;
        connection.setDatabase(nb.path());
        connection.Connect();
        NoteQuery query;
        query.setConnection(connection.db());
        query.setSQL("select * from delphi");
        query.open();
        const ImportSummary s = importAccessNotes(*query.table(), home, access);
        QCOMPARE(s.articles, 120);
        QCOMPARE(s.folders, 3 + 1);
        QVERIFY(s.bookmarked);
        QCOMPARE(query.recordCount(), before + 124);

        // The new folder under `home`, and the tree below it as in the source,
        // compared by the path of titles, with every other column.
        QSqlQuery q(nb.db());
        QVERIFY(q.exec(
            QString("SELECT NodeId FROM delphi WHERE ParentId=%1 AND Title='旧笔记'").arg(home)));
        QVERIFY(q.next());
        const qint64 top = q.value(0).toLongLong();
        auto paths = [](const QSqlDatabase &db, qint64 root) {
            QHash<qint64, QVariantList> byKey;
            for (const QVariantList &r : rowsOf(db))
                byKey.insert(r[0].toLongLong(), r);
            QStringList out;
            for (const QVariantList &r : byKey) {
                QString path;
                qint64 p = r[1].toLongLong();
                bool under = root == 0;
                while (byKey.contains(p)) {
                    if (p == root) {
                        under = true;
                        break;
                    }
                    path = byKey[p][2].toString() + '/' + path;
                    p = byKey[p][1].toLongLong();
                }
                if (!under || r[0].toLongLong() == root)
                    continue;
                QStringList line{path + r[2].toString()};
                for (int c = 3; c < r.size(); ++c)
                    line << describe(r[c]);
                out << line.join('|');
            }
            out.sort();
            return out;
        };
        QCOMPARE(paths(nb.db(), top), paths(source.db(), 0));
        // The keys 1..31 were taken: those rows have new ones.
        QVERIFY(
            q.exec(QString("SELECT count(*) FROM delphi WHERE Title LIKE '文章%' AND NodeId <= %1")
                       .arg(before)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // A file the import cannot read changes nothing in the notebook.
    void failedImportChangesNothing() {
        TestNotebook source;
        fill(source, 10);
        const QString access = source.folder() + "/坏.mdb";
        makeAccess(source.path(), access, {"--drop-column", "Title"});
        TestNotebook nb;
        nb.addFolder("已有目录");
        NoteConnection connection;
        connection.setDatabase(nb.path());
        connection.Connect();
        NoteQuery query;
        query.setConnection(connection.db());
        query.setSQL("select * from delphi");
        query.open();
        QVERIFY_THROWS_EXCEPTION(StoreError, importAccessNotes(*query.table(), 0, access));
        QCOMPARE(nb.rowCount(), 1);
        QCOMPARE(query.recordCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAccessNotebook)
#include "tst_accessnotebook.moc"
