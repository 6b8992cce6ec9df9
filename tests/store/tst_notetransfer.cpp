// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteConnection.h"
#include "store/NoteCursor.h"
#include "store/NoteQuery.h"
#include "store/StoreError.h"
#include "store/transfer/ImportScan.h"
#include "store/transfer/NoteFileFormat.h"
#include "store/transfer/NoteTransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(NoteFile)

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
        view.cloneCursor(query);
    }
    ~Opened() {
        view.close();
        query.close();
        query.setConnection(QSqlDatabase());
    }
    NoteTable &table() { return *query.table(); }

    NoteConnection connection;
    NoteQuery query;
    NoteCursor view; // a second cursor, as the folder tree has
};

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every row as one line: the titles of its folders down to its own, its
// kind and every value a user sees, sorted, so that two notebooks compare
// by path and not by key.
QStringList listing(TestNotebook &nb) {
    QSqlQuery q(nb.db());
    q.exec(QStringLiteral("SELECT NodeId, ParentId, Title, type, info, Demoinfo, Richinfo, "
                          "CreateTime, Read, shuqian FROM delphi"));
    struct R {
        qint64 parent;
        QString title, line;
    };
    QHash<qint64, R> rows;
    while (q.next()) {
        R r;
        r.parent = q.value(1).toLongLong();
        r.title = q.value(2).toString();
        r.line = QStringLiteral("type=%1 code=[%2] example=[%3] notes=[%4] date=%5 read=%6 bm=%7")
                     .arg(q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                          q.value(6).toString(), q.value(7).toString(), q.value(8).toString(),
                          q.value(9).toString());
        if (q.value(3).toInt() == 0)
            r.line = QStringLiteral("folder");
        rows.insert(q.value(0).toLongLong(), r);
    }
    QStringList out;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QStringList path{it->title};
        for (qint64 p = it->parent; rows.contains(p); p = rows[p].parent)
            path.prepend(rows[p].title);
        out << path.join(QStringLiteral(" » ")) + QStringLiteral(" | ") + it->line;
    }
    out.sort();
    return out;
}

// Paths and a digest of every file under `dir`.
QStringList tree(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString line = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line +=
                u' ' + QString::fromLatin1(
                           QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
        }
        out << line;
    }
    out.sort();
    return out;
}

// Permissions mean nothing to root, which the build machine runs tests as:
// for as long as this lives, the process acts as an ordinary user.
struct AsOrdinaryUser {
    AsOrdinaryUser() {
        if (::geteuid() == 0)
            m_switched = ::seteuid(65534) == 0;
    }
    ~AsOrdinaryUser() {
        if (m_switched)
            QVERIFY(::seteuid(0) == 0);
    }
    bool m_switched = false;
};

// A temporary directory an ordinary user may walk.
struct OpenDir : QTemporaryDir {
    OpenDir() { ::chmod(QFile::encodeName(path()).constData(), 0755); }
    QByteArray bytes() const { return QFile::encodeName(path()); }
};

// Every row of a notebook as a tree: each row's columns (keys left out,
// NULL told from empty) followed by its children, in record order.
QStringList exactTree(TestNotebook &nb) {
    QSqlQuery q(nb.db());
    q.exec(QStringLiteral("SELECT * FROM delphi ORDER BY rowid"));
    struct R {
        qint64 key, parent;
        QString line;
    };
    std::vector<R> rows;
    while (q.next()) {
        R r{q.value(0).toLongLong(), q.value(1).toLongLong(), {}};
        QStringList values;
        for (int c = 2; c < q.record().count(); ++c)
            values << (q.value(c).isNull() ? QStringLiteral("NULL")
                                           : u'[' + q.value(c).toString() + u']');
        r.line = values.join(u' ');
        rows.push_back(r);
    }
    QStringList out;
    std::function<void(qint64, int)> walk = [&](qint64 parent, int depth) {
        for (const R &r : rows) {
            if (r.parent != parent)
                continue;
            out << QString(depth * 2, u' ') + r.line;
            walk(r.key, depth + 1);
        }
    };
    walk(0, 0);
    return out;
}

} // namespace

class TestNoteTransfer : public QObject {
    Q_OBJECT
private slots:
    void fileFormatRoundTrip_data();
    void fileFormatRoundTrip();
    void fileWithCrlfStructureReads();
    void notInTheFormat_data();
    void notInTheFormat();
    void fenceOutrunsBackticks_data();
    void fenceOutrunsBackticks();
    void safeName_data();
    void safeName();
    void decoding_data();
    void decoding();

    void notebookRoundTrip();
    void folderExportGoesIntoItsOwnDirectory();
    void parentsInACircleExportOnce();
    void exportReplacesNothing();
    void stoppedExportTakesItsFilesBack();
    void importReadsEncodingsAndSkipsTheRest();
    void stoppedOrFailedImportChangesNothing();

    void frontMatterEscapes_data();
    void frontMatterEscapes();
    void manySameTitlesNumberOnce();
    void hostileEntries_data();
    void hostileEntries();
    void readsOnlyRegularFilesUpToTheLimit_data();
    void readsOnlyRegularFilesUpToTheLimit();
    void exactRoundTrip();
    void storedImportReportedWhenReadBackFails();
    void killedImportChangesNothing();
    void exportFailureNamesTheReason();
};

void TestNoteTransfer::fileFormatRoundTrip_data() {
    QTest::addColumn<NoteFile>("note");
    auto note = [](const QString &title, const QString &notes, const QString &code,
                   const QString &example) {
        NoteFile n;
        n.title = title;
        n.created = u"2024-03-05"_qs;
        n.read = 7;
        n.bookmark = true;
        n.notes = notes;
        n.code = code;
        n.example = example;
        return n;
    };
    QTest::newRow("plain") << note(u"排序"_qs, u"说明"_qs, u"begin\nend;"_qs, u"x := 1;"_qs);
    QTest::newRow("all empty") << note({}, {}, {}, {});
    QTest::newRow("CRLF kept") << note(u"t"_qs, u"a\r\nb\r\n"_qs, u"x\r\ny\r\n"_qs, u"\r\nz\r"_qs);
    QTest::newRow("fences in code")
        << note(u"md"_qs, u"```\nnot code\n```"_qs, u"```pascal\nx\n```\n````"_qs, u"``"_qs);
    QTest::newRow("code ends in backticks") << note(u"t"_qs, {}, u"a ``"_qs, u"`"_qs);
    QTest::newRow("notes end in the example heading, no example")
        << note(u"t"_qs, u"```\nq\n```\n\n## 示例"_qs, u"code"_qs, {});
    QTest::newRow("notes hold a heading and a block")
        << note(u"t"_qs, u"## 示例\n\n```pascal\nfake\n```\n"_qs, u"real"_qs, u"ex"_qs);
    QTest::newRow("blank lines around texts")
        << note(u"t"_qs, u"\n\nn\n\n"_qs, u"\n\ncode\n\n"_qs, u"  "_qs);
    QTest::newRow("front matter look-alikes")
        << note(u"---"_qs, u"---\ntitle: x\n---"_qs, u"---"_qs, {});
    QTest::newRow("title needing quotes")
        << note(u"a \"b\" \\ c: #d\t'e'\x01 😀 \u2028"_qs, {}, u"c"_qs, {});
    NoteFile unread = note(u"x"_qs, {}, u"c"_qs, {});
    unread.created = std::nullopt;
    unread.read = 0;
    unread.bookmark = false;
    QTest::newRow("no date, unread, no bookmark") << unread;
    NoteFile other = note(u"x"_qs, {}, u"c"_qs, {});
    other.created = u"2024/03/05 \"10:11\""_qs;
    other.order = 12;
    QTest::newRow("date as written, place") << other;
    NoteFile nulls = note({}, {}, {}, u"ex"_qs);
    nulls.created = std::nullopt;
    nulls.nulls = NoteFile::Title | NoteFile::Created | NoteFile::Read | NoteFile::Bookmark |
                  NoteFile::Notes | NoteFile::Code;
    nulls.order = 0;
    QTest::newRow("NULLs") << nulls;
}

void TestNoteTransfer::fileFormatRoundTrip() {
    QFETCH(NoteFile, note);
    const QByteArray bytes = NoteFileFormat::write(note);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    const auto back = NoteFileFormat::read(QString::fromUtf8(bytes));
    QVERIFY2(back.has_value(), bytes.constData());
    QCOMPARE(back->title, note.title);
    QCOMPARE(back->created, note.created);
    QCOMPARE(back->read, note.read);
    QCOMPARE(back->bookmark, note.bookmark);
    QCOMPARE(back->notes, note.notes);
    QCOMPARE(back->code, note.code);
    QCOMPARE(back->example, note.example);
    QCOMPARE(back->order, note.order);
    QCOMPARE(back->nulls, note.nulls);
    QCOMPARE(back->keptEscapes, 0);
    if (note.order) // where a look at the file's first lines finds it
        QCOMPARE(NoteFileFormat::readOrder(QString::fromUtf8(bytes.left(40))), note.order);
}

void TestNoteTransfer::fileWithCrlfStructureReads() {
    // A checkout that turned every line break into CRLF: the structure still
    // reads, and the texts carry the file's line breaks.
    NoteFile n;
    n.title = u"标题"_qs;
    n.notes = u"n1\nn2"_qs;
    n.code = u"a\nb"_qs;
    n.example = u"e"_qs;
    QString text = QString::fromUtf8(NoteFileFormat::write(n));
    text.replace(u"\n"_qs, u"\r\n"_qs);
    const auto back = NoteFileFormat::read(text);
    QVERIFY(back);
    QCOMPARE(back->title, n.title);
    QCOMPARE(back->notes, u"n1\r\nn2"_qs);
    QCOMPARE(back->code, u"a\r\nb"_qs);
    QCOMPARE(back->example, u"e"_qs);
}

void TestNoteTransfer::notInTheFormat_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << u"procedure X;\nbegin\nend;\n"_qs;
    QTest::newRow("front matter without a title") << u"---\nlayout: post\n---\n\n```\nx\n```\n"_qs;
    QTest::newRow("no code block") << u"---\ntitle: \"x\"\n---\n\nsome prose\n"_qs;
    QTest::newRow("unclosed front matter") << u"---\ntitle: x\n```\ny\n```\n"_qs;
    QTest::newRow("unclosed fence") << u"---\ntitle: x\n---\n\n```pascal\ny\n"_qs;
}

void TestNoteTransfer::notInTheFormat() {
    QFETCH(QString, text);
    QVERIFY(!NoteFileFormat::read(text).has_value());
}

void TestNoteTransfer::fenceOutrunsBackticks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fence");
    QTest::newRow("none") << QString() << u"```"_qs;
    QTest::newRow("three") << u"a ``` b"_qs << u"````"_qs;
    QTest::newRow("longest run counts") << u"`` ````` `"_qs << u"``````"_qs;
}

void TestNoteTransfer::fenceOutrunsBackticks() {
    QFETCH(QString, text);
    QFETCH(QString, fence);
    QCOMPARE(NoteFileFormat::fenceFor(text), fence);
}

void TestNoteTransfer::safeName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("refused characters")
        << u"a/b\\c:d*e?f\"g<h>i|j\tk"_qs << u"a_b_c_d_e_f_g_h_i_j_k"_qs;
    QTest::newRow("trailing dots and blanks") << u"名字. . "_qs << u"名字"_qs;
    QTest::newRow("only dots") << u"..."_qs << u"无标题"_qs;
    QTest::newRow("empty") << QString() << u"无标题"_qs;
    QTest::newRow("leading dot would hide it") << u".vimrc"_qs << u"_vimrc"_qs;
    // Windows looks at the part before the first dot: the mark goes there.
    QTest::newRow("device name") << u"CON"_qs << u"CON_"_qs;
    QTest::newRow("device name with extension") << u"con.txt"_qs << u"con_.txt"_qs;
    QTest::newRow("device name, numbered") << u"LPT9.x"_qs << u"LPT9_.x"_qs;
    QTest::newRow("superscript digit") << u"COM\u00b9"_qs << u"COM\u00b9_"_qs;
    QTest::newRow("device name inside a word") << u"CONSOLE.md"_qs << u"CONSOLE.md"_qs;
    QTest::newRow("CJK and emoji kept") << u"排序 😀"_qs << u"排序 😀"_qs;
}

void TestNoteTransfer::safeName() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(NoteFileFormat::safeName(title), name);
}

void TestNoteTransfer::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString chinese = u"中文注释 // 代码"_qs;
    QStringEncoder gb("GB18030");
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    const int text = int(TextKind::Text);
    QTest::newRow("UTF-8") << chinese.toUtf8() << text << chinese;
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() << text << chinese;
    QTest::newRow("UTF-16LE with BOM") << QByteArray(le.encode(chinese)) << text << chinese;
    QTest::newRow("UTF-16BE with BOM") << QByteArray(be.encode(chinese)) << text << chinese;
    QTest::newRow("GB18030") << QByteArray(gb.encode(chinese)) << text << chinese;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                            << int(TextKind::Binary) << QString();
    QTest::newRow("neither UTF-8 nor GB18030")
        << QByteArray("abc\xFF\xFF") << int(TextKind::Undecoded) << QString();
}

void TestNoteTransfer::decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QString out;
    QCOMPARE(int(decodeText(bytes, &out)), kind);
    if (kind == int(TextKind::Text))
        QCOMPARE(out, text);
}

void TestNoteTransfer::notebookRoundTrip() {
    TestNotebook nb;
    const qint64 lang = nb.addFolder(u"语言"_qs);
    const qint64 pascal = nb.addFolder(u"Pascal/Delphi: 笔记?"_qs, lang);
    const qint64 deep = nb.addFolder(u"深层 😀"_qs, pascal);
    nb.addFolder(u"空目录"_qs, lang);
    nb.addFolder(u"语言"_qs, lang); // a folder named like its parent
    nb.addFolder(QString(), 0);     // and one without a title
    nb.addArticle(u"同名"_qs, pascal, u"one"_qs, {}, u"first"_qs, u"2023-01-02"_qs, 3, 1);
    nb.addArticle(u"同名"_qs, pascal, u"two"_qs, u"ex"_qs, {}, u"2023-01-03"_qs);
    nb.addArticle(u"Pascal/Delphi: 笔记?"_qs, lang, u"same title as a folder"_qs);
    nb.addArticle(u"围栏 ```"_qs, deep, u"x\n```\ny\n````"_qs, u"```"_qs, u"```\n"_qs);
    nb.addArticle(u"CRLF"_qs, deep, u"a\r\nb\r\n"_qs, u"c\r\n"_qs, u"d\r\ne"_qs);
    nb.addArticle(u"🐱 emoji 标题"_qs, 0, u"top"_qs, {}, {}, u"2020-12-31"_qs, 0, 1);
    nb.addArticle(u"con"_qs, 0, {}, {}, {});
    const QStringList before = listing(nb);

    QTemporaryDir out;
    {
        Opened program(nb.path());
        const ExportSummary s = exportNotes(program.table(), 0, out.path());
        QCOMPARE(s.folders, 6);
        QCOMPARE(s.articles, 7);
        QCOMPARE(s.directory, QFileInfo(out.path()).absoluteFilePath());
    }
    // Files a user can read: titled, UTF-8 Markdown.
    QVERIFY(QFile::exists(out.path() + u"/语言/Pascal_Delphi_ 笔记_/同名.md"_qs));
    QVERIFY(QFile::exists(out.path() + u"/语言/Pascal_Delphi_ 笔记_/同名 (2).md"_qs));
    QVERIFY(QFile::exists(out.path() + u"/语言/Pascal_Delphi_ 笔记_.md"_qs));
    QVERIFY(QFile::exists(out.path() + u"/🐱 emoji 标题.md"_qs));

    TestNotebook copy;
    {
        Opened program(copy.path());
        const ImportSummary s = importNotes(program.table(), 0, out.path());
        QCOMPARE(s.folders, 6);
        QCOMPARE(s.articles, 7);
        QCOMPARE(s.skipped(), 0);
        QVERIFY(s.bookmarked);
        // The record set and its other cursors hold the new rows at once.
        QCOMPARE(int(program.table().rows().size()), 13);
        QCOMPARE(program.view.recordCount(), 13);
        QVERIFY(program.view.locate(NoteColumns::Title, u"CRLF"_qs));
        QCOMPARE(program.view.fieldText(NoteColumns::Info), u"a\r\nb\r\n"_qs);
    }
    QCOMPARE(listing(copy), before);
}

void TestNoteTransfer::folderExportGoesIntoItsOwnDirectory() {
    TestNotebook nb;
    const qint64 f = nb.addFolder(u"工具"_qs);
    const qint64 sub = nb.addFolder(u"子"_qs, f);
    nb.addArticle(u"甲"_qs, sub, u"a"_qs);
    nb.addArticle(u"外面"_qs, 0, u"not exported"_qs);
    QTemporaryDir out;
    Opened program(nb.path());
    const ExportSummary s = exportNotes(program.table(), f, out.path());
    QCOMPARE(s.directory, out.path() + u"/工具"_qs);
    // 工具, 工具/子, 工具/子/甲.md and each folder's own file
    QCOMPARE(tree(out.path()).size(), 5);
    QCOMPARE(s.folders, 2);
    QCOMPARE(s.articles, 1);

    // Importing that directory into another folder brings the subtree back.
    const qint64 target = nb.addFolder(u"目标"_qs);
    program.query.refresh();
    const ImportSummary in = importNotes(program.table(), target, s.directory);
    QCOMPARE(in.folders, 1);
    QCOMPARE(in.articles, 1);
    QSqlQuery q(nb.db());
    QVERIFY(
        q.exec(u"SELECT p.Title, p.ParentId FROM delphi a JOIN delphi p ON a.ParentId = p.NodeId "
               "WHERE a.Title = '甲' ORDER BY a.NodeId DESC"_qs));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), u"子"_qs);
    QCOMPARE(q.value(1).toLongLong(), target);
}

void TestNoteTransfer::parentsInACircleExportOnce() {
    // Two folders that name each other as parent (the file allows it): the
    // tree shows the first at the top level; the export must end, and hold
    // each row once.
    TestNotebook nb;
    const qint64 a = nb.addFolder(u"甲"_qs, 0);
    const qint64 b = nb.addFolder(u"乙"_qs, a);
    nb.addArticle(u"文"_qs, b, u"x"_qs);
    nb.exec(u"UPDATE delphi SET ParentId = %1 WHERE NodeId = %2"_qs.arg(b).arg(a));
    Opened program(nb.path());
    QTemporaryDir whole, one;
    ExportSummary s = exportNotes(program.table(), 0, whole.path());
    QCOMPARE(tree(whole.path()).filter(u".md"_qs).size(), 1);
    QCOMPARE(s.folders, 2);
    s = exportNotes(program.table(), a, one.path());
    QCOMPARE(s.folders, 2);
    QCOMPARE(s.articles, 1);
}

void TestNoteTransfer::exportReplacesNothing() {
    TestNotebook nb;
    const qint64 f = nb.addFolder(u"目录"_qs);
    const qint64 a = nb.addArticle(u"文章"_qs, f, u"new"_qs);
    QTemporaryDir out;
    writeFile(out.path() + u"/文章.md"_qs, "mine");
    writeFile(out.path() + u"/目录/文章.md"_qs, "mine too");
    writeFile(out.path() + u"/笔记导出/x"_qs, "also mine");
    const QStringList existing = tree(out.path());

    Opened program(nb.path());
    // The whole notebook into a directory that holds something: a new one.
    ExportSummary s = exportNotes(program.table(), 0, out.path());
    QCOMPARE(s.directory, out.path() + u"/笔记导出 (2)"_qs);
    QVERIFY(QFile::exists(s.directory + u"/目录/文章.md"_qs));
    // A folder whose name is taken: a numbered one.
    s = exportNotes(program.table(), f, out.path());
    QCOMPARE(s.directory, out.path() + u"/目录 (2)"_qs);
    // One article beside a file of the same name.
    s = exportNotes(program.table(), a, out.path());
    QVERIFY(QFile::exists(out.path() + u"/文章 (2).md"_qs));

    QStringList after = tree(out.path());
    for (const QString &line : existing)
        QVERIFY2(after.contains(line), qPrintable(line));
}

void TestNoteTransfer::stoppedExportTakesItsFilesBack() {
    TestNotebook nb;
    const qint64 f = nb.addFolder(u"目录"_qs);
    for (int i = 0; i < 10; ++i)
        nb.addArticle(u"文章"_qs, f, QString::number(i));
    QTemporaryDir out;
    writeFile(out.path() + u"/keep.txt"_qs, "mine");
    const QStringList existing = tree(out.path());
    Opened program(nb.path());
    int calls = 0;
    const ExportSummary s = exportNotes(program.table(), 0, out.path(), [&](int done, int total) {
        Q_UNUSED(total);
        ++calls;
        return done < 5;
    });
    QVERIFY(s.cancelled);
    QVERIFY(calls > 1);
    QCOMPARE(tree(out.path()), existing);

    // A failure part-way (a full disk, say) does the same.
    QVERIFY_THROWS_EXCEPTION(StoreError,
                             exportNotes(program.table(), 0, out.path(), [](int done, int) {
                                 if (done >= 5)
                                     throw StoreError(u"disk full"_qs);
                                 return true;
                             }));
    QCOMPARE(tree(out.path()), existing);
}

void TestNoteTransfer::importReadsEncodingsAndSkipsTheRest() {
    QTemporaryDir in;
    const QString chinese = u"// 中文注释\r\nbegin end."_qs;
    QStringEncoder gb("GB18030");
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    writeFile(in.path() + u"/gb.pas"_qs, gb.encode(chinese));
    writeFile(in.path() + u"/utf16.inc"_qs, le.encode(chinese));
    writeFile(in.path() + u"/bom.dpr"_qs, "\xEF\xBB\xBF" + chinese.toUtf8());
    writeFile(in.path() + u"/子目录/readme.md"_qs, "# not ours\n\n```\nx\n```\n");
    writeFile(in.path() + u"/子目录/empty.txt"_qs, "");
    writeFile(in.path() + u"/image.png"_qs, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeFile(in.path() + u"/latin1.txt"_qs, "caf\xE9\xFF");
    writeFile(in.path() + u"/.hidden.pas"_qs, "hidden");
    writeFile(in.path() + u"/.git/config"_qs, "hidden");
    {
        QFile big(in.path() + u"/big.txt"_qs);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(kImportMaxFileBytes + 1));
    }

    TestNotebook nb;
    const qint64 target = nb.addFolder(u"导入"_qs);
    Opened program(nb.path());
    const ImportSummary s = importNotes(program.table(), target, in.path());
    QCOMPARE(s.folders, 1);
    QCOMPARE(s.articles, 5);
    QCOMPARE(s.binary, 1);
    QCOMPARE(s.tooLarge, 1);
    QCOMPARE(s.undecoded, 1);
    QCOMPARE(s.unreadable, 0);
    QVERIFY(!s.bookmarked);

    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_qs);
    NoteCursor &v = program.view;
    for (const QString &title : {u"gb"_qs, u"utf16"_qs, u"bom"_qs}) {
        QVERIFY2(v.locate(NoteColumns::Title, title), qPrintable(title));
        QCOMPARE(v.fieldText(NoteColumns::Info), chinese);
        QCOMPARE(v.fieldText(NoteColumns::ParentId), QString::number(target));
        QCOMPARE(v.fieldText(NoteColumns::CreateTime).left(10), today);
        QCOMPARE(v.fieldText(NoteColumns::DemoInfo), QString());
    }
    QVERIFY(v.locate(NoteColumns::Title, u"readme"_qs));
    QCOMPARE(v.fieldText(NoteColumns::Info), u"# not ours\n\n```\nx\n```\n"_qs);
    QVERIFY(v.locate(NoteColumns::Title, u"子目录"_qs));
    QCOMPARE(v.fieldText(NoteColumns::Type), u"0"_qs);
}

void TestNoteTransfer::stoppedOrFailedImportChangesNothing() {
    QTemporaryDir in;
    for (int i = 0; i < 20; ++i)
        writeFile(in.path() + u"/d%1/f%2.pas"_qs.arg(i % 3).arg(i), "x");
    TestNotebook nb;
    nb.addFolder(u"有"_qs);
    nb.addArticle(u"旧"_qs, 0, u"old"_qs, {}, {}, u"2024-01-01"_qs, 0, 1);
    const QStringList before = listing(nb);
    Opened program(nb.path());

    int appended = 0;
    connect(&program.view, &NoteCursor::rowInserted, this, [&] { ++appended; });
    const ImportSummary s = importNotes(program.table(), 0, in.path(),
                                        [](int done, int total) { return done < total / 2; });
    QVERIFY(s.cancelled);
    QCOMPARE(s.articles, 0);
    QCOMPARE(listing(nb), before);
    QCOMPARE(appended, 0);
    QCOMPARE(program.view.recordCount(), 2);

    nb.refuseWrites();
    QVERIFY_THROWS_EXCEPTION(StoreError, importNotes(program.table(), 0, in.path()));
    QCOMPARE(listing(nb), before);
    QCOMPARE(appended, 0);
    // The connection is usable afterwards: the transaction did not linger.
    nb.exec(u"DROP TRIGGER refuse_INSERT"_qs);
    const ImportSummary ok = importNotes(program.table(), 0, in.path());
    QCOMPARE(ok.articles, 20);
    QCOMPARE(appended, 23);
}

void TestNoteTransfer::frontMatterEscapes_data() {
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("kept");
    QTest::newRow("YAML's short escapes")
        << uR"("\a\b\t\n\v\f\r\e\ \"\/\\\N\_\L\P")"_qs
        << u"\a\b\t\n\v\f\r\x1b \"/\\\u0085\u00a0\u2028\u2029"_qs << 0;
    QTest::newRow("hex codes") << uR"("\x41\u00e9\U0001F600")"_qs << u"Aé😀"_qs << 0;
    QTest::newRow("a pair as JSON writes it") << uR"("\ud83d\ude00!")"_qs << u"😀!"_qs << 0;
    QTest::newRow("lone high surrogate keeps the next character")
        << uR"("a\ud800b")"_qs << uR"(a\ud800b)"_qs << 1;
    QTest::newRow("lone low surrogate") << uR"("\udc00")"_qs << uR"(\udc00)"_qs << 1;
    QTest::newRow("past U+10FFFF") << uR"("\U0011FFFF")"_qs << uR"(\U0011FFFF)"_qs << 1;
    QTest::newRow("NUL three ways") << uR"("\x00\0\u0000")"_qs << uR"(\x00\0\u0000)"_qs << 1;
    QTest::newRow("too few digits") << uR"("\x4")"_qs << uR"(\x4)"_qs << 1;
    QTest::newRow("unknown escape") << uR"("\q")"_qs << uR"(\q)"_qs << 1;
    QTest::newRow("single quotes take no escapes") << u"'a\\n''b'"_qs << u"a\\n'b"_qs << 0;
}

void TestNoteTransfer::frontMatterEscapes() {
    QFETCH(QString, quoted);
    QFETCH(QString, title);
    QFETCH(int, kept);
    const QString text =
        u"---\ntitle: %1\ncreated: %2\n---\n\n```\nx\n```\n"_qs.arg(quoted, quoted);
    const auto note = NoteFileFormat::read(text);
    QVERIFY(note);
    QCOMPARE(note->title, title);
    QCOMPARE(note->created.value_or(QString()), title);
    // Counted per field: the title and the date.
    QCOMPARE(note->keptEscapes, 2 * kept);
}

void TestNoteTransfer::manySameTitlesNumberOnce() {
    NameClaims names;
    names.take(u"同名 (3).md"_qs);
    QCOMPARE(names.claim(u"同名"_qs, u".md"_qs), u"同名.md"_qs);
    QCOMPARE(names.claim(u"同名"_qs, u".md"_qs), u"同名 (2).md"_qs);
    QCOMPARE(names.claim(u"同名"_qs, u".md"_qs), u"同名 (4).md"_qs); // (3) was taken
    QSet<QString> seen;
    QString last;
    for (int i = 0; i < 20000; ++i) {
        last = names.claim(u"同名"_qs, u".md"_qs);
        seen.insert(last.toCaseFolded());
    }
    QCOMPARE(seen.size(), 20000);
    QCOMPARE(last, u"同名 (20004).md"_qs);
    // Letter case counts as one name, and a "%1" in a title is no placeholder.
    QCOMPARE(names.claim(u"A %1 %2"_qs, u".md"_qs), u"A %1 %2.md"_qs);
    QCOMPARE(names.claim(u"a %1 %2"_qs, u".md"_qs), u"a %1 %2 (2).md"_qs);

    // A whole export of same-titled articles gives each its own file.
    TestNotebook nb;
    const qint64 f = nb.addFolder(u"目录"_qs);
    for (int i = 0; i < 300; ++i)
        nb.addArticle(u"同名"_qs, f, QString::number(i));
    QTemporaryDir out;
    Opened program(nb.path());
    int beforeAnyFile = 0;
    const ExportSummary s = exportNotes(program.table(), f, out.path(), [&](int done, int) {
        if (done == 0 && tree(out.path()).isEmpty())
            ++beforeAnyFile; // the dialog is up before the work starts
        return true;
    });
    QCOMPARE(s.articles, 300);
    QVERIFY(beforeAnyFile >= 1);
    QVERIFY(QFile::exists(s.directory + u"/同名 (300).md"_qs));
}

void TestNoteTransfer::hostileEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("reason"); // -1: nothing left out
    QTest::addColumn<int>("taken");  // entries taken besides ok.txt, -1: not counted
    const int notRegular = int(SkipReason::NotRegular), unreadable = int(SkipReason::Unreadable);
    QTest::newRow("link to a device") << u"device link"_qs << notRegular << 0;
    QTest::newRow("FIFO") << u"fifo"_qs << notRegular << 0;
    QTest::newRow("link to a FIFO") << u"fifo link"_qs << notRegular << 0;
    QTest::newRow("socket") << u"socket"_qs << notRegular << 0;
    QTest::newRow("folder file that is a device") << u"folder file device"_qs << notRegular << 1;
    QTest::newRow("unreadable directory") << u"unreadable dir"_qs << unreadable << 0;
    QTest::newRow("link to nowhere") << u"broken link"_qs << unreadable << 0;
    QTest::newRow("hidden file") << u"hidden"_qs << int(SkipReason::Hidden) << 0;
    QTest::newRow(".git, counted once") << u"git"_qs << int(SkipReason::Hidden) << 0;
    QTest::newRow("path over 4096 bytes") << u"deep"_qs << int(SkipReason::PathTooLong) << -1;
    QTest::newRow("link back up the tree") << u"loop"_qs << int(SkipReason::Link) << 1;
    QTest::newRow("second link out") << u"two links out"_qs << int(SkipReason::Link) << 2;
    QTest::newRow("name not UTF-8") << u"latin1 name"_qs << -1 << 1;
}

void TestNoteTransfer::hostileEntries() {
    QFETCH(QString, entry);
    QFETCH(int, reason);
    QFETCH(int, taken);
    OpenDir in, outside;
    writeFile(in.path() + u"/ok.txt"_qs, "x");
    const QByteArray root = in.bytes();
    auto link = [](const QByteArray &to, const QByteArray &at) {
        QVERIFY(::symlink(to.constData(), at.constData()) == 0);
    };
    if (entry == u"device link") {
        link("/dev/zero", root + "/zero.txt");
    } else if (entry == u"fifo") {
        QVERIFY(::mkfifo(root + "/pipe.txt", 0644) == 0);
    } else if (entry == u"fifo link") {
        QVERIFY(::mkfifo(outside.bytes() + "/pipe", 0644) == 0);
        link(outside.bytes() + "/pipe", root + "/pipe.md");
    } else if (entry == u"socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = root + "/sock.txt";
        QVERIFY(path.size() < qsizetype(sizeof addr.sun_path));
        std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
        ::close(fd);
    } else if (entry == u"folder file device") {
        QVERIFY(QDir().mkdir(in.path() + u"/sub"_qs));
        link("/dev/zero", root + "/sub/.folder.yml");
    } else if (entry == u"unreadable dir") {
        writeFile(in.path() + u"/locked/a.txt"_qs, "a");
        QVERIFY(::chmod(root + "/locked", 0) == 0);
    } else if (entry == u"broken link") {
        link(root + "/gone", root + "/gone.txt");
    } else if (entry == u"hidden") {
        writeFile(in.path() + u"/.hidden.pas"_qs, "h");
    } else if (entry == u"git") {
        writeFile(in.path() + u"/.git/config"_qs, "c");
        writeFile(in.path() + u"/.git/HEAD"_qs, "h");
    } else if (entry == u"deep") {
        // Made one level at a time: the whole path is beyond what the
        // system takes in one call.
        int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
        const QByteArray name(200, 'd');
        for (int level = 0; level < 22; ++level) {
            QVERIFY(::mkdirat(fd, name.constData(), 0755) == 0);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        ::close(fd);
    } else if (entry == u"loop") {
        QVERIFY(QDir().mkdir(in.path() + u"/sub"_qs));
        link("..", root + "/sub/up");
    } else if (entry == u"two links out") {
        // in/out1 -> outside/a, which holds a link on to another place.
        QVERIFY(QDir().mkpath(outside.path() + u"/a"_qs));
        QVERIFY(QDir().mkpath(outside.path() + u"/b"_qs));
        writeFile(outside.path() + u"/a/kept.txt"_qs, "k");
        writeFile(outside.path() + u"/b/far.txt"_qs, "f");
        link(outside.bytes() + "/a", root + "/out1");
        link(outside.bytes() + "/b", outside.bytes() + "/a/out2");
    } else if (entry == u"latin1 name") {
        QFile f(QString::fromLocal8Bit(root + "/caf\xE9.txt"));
        const int fd = ::open(root + "/caf\xE9.txt", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    ScanResult scan;
    {
        AsOrdinaryUser user;
        QElapsedTimer clock;
        clock.start();
        scan = scanImportDirectory(in.path(), {});
        QVERIFY(clock.elapsed() < 5000); // never waits on a pipe
    }
    QStringList skipped;
    for (const SkippedEntry &e : scan.skipped)
        skipped << e.path;
    QCOMPARE(scan.skipped.size(), std::size_t(reason < 0 ? 0 : 1));
    if (reason >= 0) {
        QCOMPARE(int(scan.skipped.front().reason), reason);
        QVERIFY2(scan.skipped.front().path.startsWith(in.path()), qPrintable(skipped.join(u' ')));
    }
    if (taken >= 0)
        QCOMPARE(int(scan.entries.size()), 1 + taken);
    if (entry == u"latin1 name") {
        QCOMPARE(scan.undecodedNames, 1);
        QCOMPARE(scan.entries.front().title, u"caf\uFFFD"_qs);
        QByteArray bytes;
        QCOMPARE(readRegularFile(scan.entries.front().path, 10, &bytes), ReadOutcome::Read);
    }
    if (entry == u"folder file device")
        QCOMPARE(scan.entries.front().title, u"sub"_qs);
    if (entry == u"unreadable dir")
        QVERIFY(::chmod(root + "/locked", 0755) == 0);
}

void TestNoteTransfer::readsOnlyRegularFilesUpToTheLimit_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("outcome");
    QTest::newRow("exactly the limit") << u"100 bytes"_qs << int(ReadOutcome::Read);
    QTest::newRow("one byte more") << u"101 bytes"_qs << int(ReadOutcome::TooLarge);
    QTest::newRow("device behind a link") << u"zero"_qs << int(ReadOutcome::NotRegular);
    QTest::newRow("FIFO") << u"fifo"_qs << int(ReadOutcome::NotRegular);
    QTest::newRow("missing") << u"missing"_qs << int(ReadOutcome::Unreadable);
}

void TestNoteTransfer::readsOnlyRegularFilesUpToTheLimit() {
    QFETCH(QString, entry);
    QFETCH(int, outcome);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/entry";
    if (entry == u"100 bytes")
        writeFile(dir.path() + u"/entry"_qs, QByteArray(100, 'a'));
    else if (entry == u"101 bytes")
        writeFile(dir.path() + u"/entry"_qs, QByteArray(101, 'a'));
    else if (entry == u"zero")
        QVERIFY(::symlink("/dev/zero", path.constData()) == 0);
    else if (entry == u"fifo")
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    QByteArray bytes;
    QCOMPARE(int(readRegularFile(path, 100, &bytes)), outcome);
    QCOMPARE(bytes.size(), outcome == int(ReadOutcome::Read) ? 100 : 0);
}

void TestNoteTransfer::exactRoundTrip() {
    // Siblings in an order no sort would give, NULLs beside empty texts,
    // dates as the program or another tool wrote them.
    TestNotebook nb;
    const qint64 b = nb.addFolder(u"乙"_qs);
    nb.addArticle(u"10"_qs, 0, u""_qs, u""_qs, u""_qs, u"2024/03/05"_qs, 2, 1);
    const qint64 a = nb.addFolder(u"甲"_qs);
    nb.addArticle(u"2"_qs, 0, u"c"_qs, {}, {}, u"2024-01-01 10:00"_qs);
    nb.addArticle(u"z"_qs, b, u"last made, first shown"_qs);
    nb.addFolder(u"子"_qs, b);
    nb.addArticle(u"a"_qs, b, u"x"_qs);
    const qint64 holder = nb.addArticle(u"同名"_qs, a, u"1"_qs);
    nb.addArticle(u"同名"_qs, a, u"2"_qs);
    nb.addArticle(u"文章下的文章"_qs, holder, u"the tree lets an article hold rows"_qs);
    nb.addRow({{u"Title"_qs, u"全空"_qs}, {u"ParentId"_qs, a}, {u"type"_qs, 1}});
    nb.addRow({{u"Title"_qs, QVariant(QMetaType::fromType<QString>())},
               {u"ParentId"_qs, a},
               {u"type"_qs, 1},
               {u"info"_qs, u""_qs},
               {u"CreateTime"_qs, QVariant(QMetaType::fromType<QString>())},
               {u"Read"_qs, QVariant(QMetaType::fromType<qint64>())},
               {u"shuqian"_qs, QVariant(QMetaType::fromType<qint64>())}});
    nb.addRow({{u"Title"_qs, u"带日期的目录"_qs},
               {u"ParentId"_qs, a},
               {u"type"_qs, 0},
               {u"CreateTime"_qs, u"2020-02-02"_qs},
               {u"Read"_qs, 5}});
    // Made after its siblings, shown before them: the record order counts.
    nb.exec(u"UPDATE delphi SET ParentId = %1 WHERE Title = 'z'"_qs.arg(b));
    const QStringList before = exactTree(nb);
    QVERIFY(before.size() >= 12);

    QTemporaryDir out;
    {
        Opened program(nb.path());
        QVERIFY(!exportNotes(program.table(), 0, out.path()).cancelled);
    }
    TestNotebook copy;
    {
        Opened program(copy.path());
        const ImportSummary s = importNotes(program.table(), 0, out.path());
        QCOMPARE(s.skipped(), 0);
        QCOMPARE(s.keptEscapes, 0);
    }
    QCOMPARE(exactTree(copy), before);
}

void TestNoteTransfer::storedImportReportedWhenReadBackFails() {
    QTemporaryDir in;
    for (int i = 0; i < 5; ++i)
        writeFile(in.path() + u"/f%1.pas"_qs.arg(i), "x");
    TestNotebook nb;
    Opened program(nb.path());
    const int rowsBefore = int(program.table().rows().size());

    // Another program takes the file the moment the import has committed.
    QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"holder"_qs);
    other.setDatabaseName(nb.path());
    QVERIFY(other.open());
    int finals = 0;
    ImportSummary s = importNotes(program.table(), 0, in.path(), [&](int done, int total) {
        if (done == total && ++finals == 2)
            QSqlQuery(other).exec(u"BEGIN EXCLUSIVE"_qs);
        return true;
    });
    QCOMPARE(finals, 2);
    QCOMPARE(s.articles, 5);
    QCOMPARE(s.unshown.size(), std::size_t(5));
    QCOMPARE(int(program.table().rows().size()), rowsBefore);
    QSqlQuery(other).exec(u"ROLLBACK"_qs);
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"holder"_qs);

    // The rows are in the file; reading them once it is free shows them.
    QCOMPARE(nb.rowCount(), 5);
    program.table().appendStored(s.unshown);
    QCOMPARE(program.view.recordCount(), rowsBefore + 5);
}

void TestNoteTransfer::killedImportChangesNothing() {
    QTemporaryDir in;
    for (int i = 0; i < 40; ++i)
        writeFile(in.path() + u"/f%1.pas"_qs.arg(i), "x");
    TestNotebook nb;
    nb.addArticle(u"旧"_qs, 0, u"old"_qs);
    const QStringList before = exactTree(nb);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The program, killed half way through its import.
        Opened program(nb.path());
        importNotes(program.table(), 0, in.path(), [](int done, int total) {
            if (done == total / 2)
                ::raise(SIGKILL);
            return true;
        });
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(exactTree(nb), before);
    QSqlQuery q(nb.db());
    QVERIFY(q.exec(u"PRAGMA integrity_check"_qs) && q.next());
    QCOMPARE(q.value(0).toString(), u"ok"_qs);
}

void TestNoteTransfer::exportFailureNamesTheReason() {
    TestNotebook nb;
    const qint64 f = nb.addFolder(u"目录"_qs);
    nb.addArticle(u"文章"_qs, f, u"x"_qs);
    OpenDir out;
    QVERIFY(::chmod(out.bytes().constData(), 0555) == 0);
    Opened program(nb.path());
    QString message;
    {
        AsOrdinaryUser user;
        try {
            exportNotes(program.table(), 0, out.path());
        } catch (const StoreError &e) {
            message = e.message();
        }
    }
    QVERIFY(::chmod(out.bytes().constData(), 0755) == 0);
    QCOMPARE(message, u"无法创建目录 %1：没有权限"_qs.arg(out.path() + u"/目录"_qs));
    QVERIFY(QDir(out.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestNoteTransfer)
#include "tst_notetransfer.moc"
