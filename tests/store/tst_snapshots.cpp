// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/StoreError.h"
#include "store/safety/SnapshotRun.h"
#include "store/safety/Snapshots.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

namespace {

// Where the verdicts of reading the snapshots back are kept.
const QString Verdicts = QStringLiteral("code.verified");

// Every row of a notebook file, in key order, all columns.
QList<QVariantList> rowsOf(const QString &file) {
    static int n = 0;
    const QString name = QStringLiteral("rows-%1").arg(++n);
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT * FROM delphi ORDER BY NodeId"));
            while (q.next()) {
                QVariantList row;
                for (int c = 0; c < 11; ++c)
                    row << q.value(c);
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QList<QVariantList> rowsOfSnapshot(const Snapshots::Entry &e, const QString &scratch) {
    const QString plain = scratch + QStringLiteral("/plain.mdb");
    QFile::remove(plain);
    SnapshotFile::extract(e.path, plain);
    return rowsOf(plain);
}

// A notebook of some hundred pages, so a damaged page or a slow copy has room.
void fill(TestNotebook &nb, int articles) {
    QSqlDatabase db = nb.db();
    db.transaction();
    const qint64 folder = nb.addFolder(QStringLiteral("Folder"));
    for (int i = 0; i < articles; ++i)
        nb.addArticle(QStringLiteral("Article %1").arg(i), folder,
                      QStringLiteral("begin writeln(%1); end;\n").arg(i).repeated(200));
    db.commit();
}

QStringList names(const QList<Snapshots::Entry> &entries) {
    QStringList out;
    for (const auto &e : entries)
        out << e.taken.toString(QStringLiteral("MM-dd HH:mm"));
    return out;
}

QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

void flipByte(const QString &path, qint64 offset) {
    // Damage comes later than the file system's clock tick in which the file
    // was written (a snapshot's verdict is kept by the file's times).
    QThread::msleep(20);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    char c = 0;
    QVERIFY(f.getChar(&c));
    QVERIFY(f.seek(offset));
    QVERIFY(f.putChar(char(~c)));
}

} // namespace

class TestSnapshots : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void snapshotHoldsTheSameRows();
    void saveDuringTheCopy_data();
    void saveDuringTheCopy();
    void savesInALoopDuringABackgroundSnapshot();
    void retention_data();
    void retention();
    void clockSetBack_data();
    void clockSetBack();
    void flippedBodyCountsForNothing();
    void unusedPagesAreNoDamage();
    void failedSnapshotKeepsOlderOnes_data();
    void failedSnapshotKeepsOlderOnes();
    void restoreReplacesTheNotebook();
    void restoreRefused_data();
    void restoreRefused();
    void restoreALostNotebook_data();
    void restoreALostNotebook();
    void failedRestoreLeavesNoSnapshot();
    void killedSnapshotLeavesNoFinalName_data();
    void killedSnapshotLeavesNoFinalName();
    void unrelatedFilesAreLeftAlone();
    void toolArguments_data();
    void toolArguments();
};

void TestSnapshots::cleanup() {
    SnapshotFile::afterWrite = nullptr;
    SnapshotFile::blockPause = nullptr;
}

void TestSnapshots::snapshotHoldsTheSameRows() {
    TestNotebook nb;
    fill(nb, 40);
    nb.addArticle(QStringLiteral("文章 ✓"), 0, QStringLiteral("代码"), QStringLiteral("示例"),
                  QStringLiteral("说明"), QStringLiteral("2025-01-02"), 7, 1);
    Snapshots snapshots(nb.path());
    const Snapshots::Entry e = snapshots.take();

    QCOMPARE(QFileInfo(e.path).path(), nb.folder() + QStringLiteral("/mdb/backups"));
    QVERIFY(QRegularExpression(QStringLiteral("^code-\\d{8}-\\d{6}\\.mdb\\.zst$"))
                .match(e.fileName)
                .hasMatch());
    QCOMPARE(e.facts.folders, 1);
    QCOMPARE(e.facts.articles, 41);
    QVERIFY(!e.damaged);
    // Smaller than the notebook, and no temporary file left beside it.
    QVERIFY(e.size < QFileInfo(nb.path()).size() / 4);
    QCOMPARE(filesIn(snapshots.folder()), (QStringList{e.fileName, Verdicts}));
    QTemporaryDir scratch;
    QCOMPARE(rowsOfSnapshot(e, scratch.path()), rowsOf(nb.path()));
}

void TestSnapshots::saveDuringTheCopy_data() {
    QTest::addColumn<bool>("throughTheSavingConnection");
    QTest::newRow("copy through the saving connection") << true;
    QTest::newRow("copy on a connection of its own") << false;
}

// A save in the middle of the copy: through the connection that saves, the
// copy takes it in and goes on; on a connection of its own, the copy has to
// start over (here allowed no restart, so it gives up).
void TestSnapshots::saveDuringTheCopy() {
    QFETCH(bool, throughTheSavingConnection);
    TestNotebook nb;
    fill(nb, 30);
    Snapshots snapshots(nb.path());
    Snapshots::Options options;
    options.stepPages = 1;
    options.sliceMs = 0;
    options.maxRestarts = 0;
    snapshots.setOptions(options);
    sqlite3 *source = throughTheSavingConnection ? Snapshots::handleOf(nb.db()) : nullptr;
    QVERIFY(!throughTheSavingConnection || source);
    bool saved = false;
    SnapshotFile::blockPause = [&] {
        if (!std::exchange(saved, true))
            nb.addFolder(QStringLiteral("Saved meanwhile"));
    };
    if (!throughTheSavingConnection) {
        QVERIFY_THROWS_EXCEPTION(SnapshotBusy, snapshots.take());
        QVERIFY(snapshots.list().isEmpty());
        return;
    }
    const Snapshots::Entry e = snapshots.take({}, source);
    QVERIFY(saved);
    QCOMPARE(e.facts.folders, 2);
    QTemporaryDir scratch;
    QCOMPARE(rowsOfSnapshot(e, scratch.path()), rowsOf(nb.path()));
}

// As the program takes one: the copy in slices between the events of the
// thread that saves, through its connection, and the compression on a thread
// of its own, while a save is made at every turn of the event loop.
void TestSnapshots::savesInALoopDuringABackgroundSnapshot() {
    TestNotebook nb;
    fill(nb, 300);
    const int rowsBefore = nb.rowCount();
    Snapshots snapshots(nb.path());
    Snapshots::Options options;
    options.stepPages = 2;
    options.sliceMs = 0;
    snapshots.setOptions(options);
    SnapshotRun run(snapshots, Snapshots::handleOf(nb.db()));
    int savesWhileCopying = 0, saves = 0;
    QTimer saver;
    saver.setInterval(0);
    QObject::connect(&saver, &QTimer::timeout, [&] {
        if (!run.copying()) {
            saver.stop();
            return;
        }
        QSqlQuery q(nb.db());
        q.prepare(QStringLiteral("UPDATE delphi SET info = ? WHERE NodeId = ?"));
        q.addBindValue(QStringLiteral("saved %1").arg(saves));
        q.addBindValue(2 + saves % 300);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        nb.addArticle(QStringLiteral("Saved %1").arg(saves), 1);
        ++saves;
        ++savesWhileCopying;
    });
    QEventLoop loop;
    QObject::connect(&run, &SnapshotRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    run.start();
    saver.start();
    loop.exec();

    QVERIFY2(run.result().ok, qPrintable(run.result().error));
    QVERIFY2(savesWhileCopying > 20, qPrintable(QString::number(savesWhileCopying)));
    QCOMPARE(nb.rowCount(), rowsBefore + saves);
    QTemporaryDir scratch;
    QCOMPARE(rowsOfSnapshot(run.result().entry, scratch.path()), rowsOf(nb.path()));
}

void TestSnapshots::retention_data() {
    QTest::addColumn<QList<QDateTime>>("taken"); // newest first
    QTest::addColumn<QList<int>>("restored");
    QTest::addColumn<QList<int>>("damaged");
    QTest::addColumn<QList<int>>("removed");
    // "Now" is Wednesday 2026-12-16, 18:00; weeks begin on Monday 12-14,
    // 12-07, 11-30 and 11-23.
    const QDate today(2026, 12, 16);
    auto at = [&](int daysAgo, int hour) {
        return QDateTime(today.addDays(-daysAgo), QTime(hour, 0));
    };

    QList<QDateTime> sixToday;
    for (int h = 15; h >= 10; --h)
        sixToday << at(0, h);
    QTest::newRow("the newest five of one day")
        << sixToday << QList<int>{} << QList<int>{} << QList<int>{5};

    QList<QDateTime> daily;
    for (int d = 0; d < 30; ++d)
        daily << at(d, 12);
    // Days 0-4 are the newest five, 5-6 the last week's days, 10 and 17 the
    // newest of their weeks (day 3 is that of the week before this one).
    QList<int> dropped;
    for (int d = 0; d < 30; ++d)
        if (d > 6 && d != 10 && d != 17)
            dropped << d;
    QTest::newRow("one a day for thirty days") << daily << QList<int>{} << QList<int>{} << dropped;

    QList<QDateTime> eightToday;
    for (int h = 15; h >= 8; --h)
        eightToday << at(0, h);
    QTest::newRow("restored-from and damaged ones stay, and count for nothing")
        << eightToday << QList<int>{7} << QList<int>{0} << QList<int>{6};

    QTest::newRow("older than four weeks goes") << QList<QDateTime>{at(0, 9), at(24, 9), at(40, 9)}
                                                << QList<int>{} << QList<int>{} << QList<int>{};
}

void TestSnapshots::retention() {
    QFETCH(QList<QDateTime>, taken);
    QFETCH(QList<int>, restored);
    QFETCH(QList<int>, damaged);
    QFETCH(QList<int>, removed);
    const QDateTime now(QDate(2026, 12, 16), QTime(18, 0));

    // Through real files and prune(), with the clock set to "now".
    TestNotebook nb;
    QDateTime clock;
    Snapshots snapshots(nb.path(), [&] { return clock; });
    for (qsizetype i = taken.size() - 1; i >= 0; --i) {
        clock = taken[i];
        if (damaged.contains(i)) {
            // A file with a snapshot's name that is no snapshot.
            QDir().mkpath(snapshots.folder());
            QFile junk(snapshots.folder() +
                       QStringLiteral("/code-%1.mdb.zst")
                           .arg(clock.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a snapshot");
            continue;
        }
        const Snapshots::Entry e = snapshots.take();
        if (restored.contains(i))
            QFile(e.path + QStringLiteral(".restored")).open(QIODevice::WriteOnly);
    }
    clock = now;
    snapshots.prune();

    QList<QDateTime> expected;
    for (qsizetype i = 0; i < taken.size(); ++i)
        if (!removed.contains(int(i)))
            expected << taken[i];
    // Four weeks back at most, whatever the newest five say.
    if (QTest::currentDataTag() == QByteArray("older than four weeks goes"))
        expected = {taken[0], taken[1], taken[2]};
    // Which stay; their order is the order of making, which this does not test.
    QList<QDateTime> left;
    for (const auto &e : snapshots.list())
        left << e.taken;
    std::sort(left.begin(), left.end(), std::greater<>());
    QCOMPARE(left, expected);
}

void TestSnapshots::clockSetBack_data() {
    QTest::addColumn<QDateTime>("first"); // five snapshots from here, ten minutes apart
    QTest::addColumn<QDateTime>("then");  // the clock after them
    const QDate day(2026, 12, 16);
    QTest::newRow("set back three hours")
        << QDateTime(day, QTime(12, 0)) << QDateTime(day, QTime(9, 0));
    QTest::newRow("set back a day")
        << QDateTime(day, QTime(12, 0)) << QDateTime(day.addDays(-1), QTime(23, 0));
    // The autumn hour: 02:10-02:50 summer time, then 02:05 winter time.
    const QDate autumn(2026, 10, 25);
    QTest::newRow("daylight saving time ends") << QDateTime(autumn, QTime(2, 10), QTimeZone(7200))
                                               << QDateTime(autumn, QTime(2, 5), QTimeZone(3600));
}

// A clock that goes back names newer snapshots as older ones: retention goes
// by the order they were made, so neither the new snapshot nor the one a
// restore takes first is pruned by the call that made it.
void TestSnapshots::clockSetBack() {
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, then);
    TestNotebook nb;
    fill(nb, 10);
    QDateTime clock = first;
    Snapshots snapshots(nb.path(), [&] { return clock; });
    QStringList made;
    for (int i = 0; i < 5; ++i) {
        made.prepend(snapshots.take().fileName);
        clock = clock.addSecs(600);
    }
    clock = then;
    nb.addFolder(QStringLiteral("After the clock moved"));
    const Snapshots::Entry latest = snapshots.take();
    QList<Snapshots::Entry> listed = snapshots.list();
    QCOMPARE(listed.first().fileName, latest.fileName);
    QCOMPARE(listed.first().facts.folders, 2);
    // The newest five by making: the first of the five goes.
    QStringList left;
    for (const auto &e : listed)
        left << e.fileName;
    QCOMPARE(left, QStringList{latest.fileName} + made.mid(0, 4));

    // A restore a moment later keeps the snapshot of what it replaced.
    clock = clock.addSecs(60);
    const Snapshots::Restored restored = snapshots.restore(listed.last());
    listed = snapshots.list();
    QCOMPARE(listed.first().fileName, restored.before.fileName);
    QVERIFY(QFileInfo::exists(restored.before.path));
    QCOMPARE(restored.before.facts.folders, 2);
    QVERIFY(listed.last().restoredFrom);
}

// A byte flipped in a snapshot's compressed body, its trailer intact: listed
// as damaged, and not counted among the five kept, so no sound one goes for it.
void TestSnapshots::flippedBodyCountsForNothing() {
    TestNotebook nb;
    fill(nb, 60);
    QDateTime clock(QDate(2026, 12, 16), QTime(10, 0));
    Snapshots snapshots(nb.path(), [&] { return clock; });
    QStringList made;
    for (int i = 0; i < 5; ++i) {
        made.prepend(snapshots.take().fileName);
        clock = clock.addSecs(600);
    }
    const Snapshots::Entry newest = snapshots.list().first();
    flipByte(newest.path, newest.size / 2);
    QVERIFY(SnapshotFile::readFacts(newest.path)); // the trailer alone would pass it
    const Snapshots::Entry latest = snapshots.take();

    QStringList left, damaged;
    for (const auto &e : snapshots.list()) {
        left << e.fileName;
        if (e.damaged)
            damaged << e.fileName;
    }
    QCOMPARE(left, QStringList{latest.fileName} + made);
    QCOMPARE(damaged, QStringList{newest.fileName});
}

// An index taken out of the schema by hand (as a repair does when its pages
// cannot be read) leaves pages that belong to nothing: room lost, no damage.
void TestSnapshots::unusedPagesAreNoDamage() {
    TestNotebook nb;
    fill(nb, 40);
    nb.exec(QStringLiteral("CREATE INDEX extra ON delphi(Title, info)"));
    QSqlQuery q(nb.db());
    QVERIFY(q.exec(QStringLiteral("PRAGMA writable_schema=ON")));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM sqlite_master WHERE name='extra'")));
    QVERIFY(q.exec(QStringLiteral("PRAGMA writable_schema=OFF")));
    q.finish();
    nb.db().close();
    QVERIFY(nb.db().open());
    QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    QVERIFY2(q.value(0).toString().contains(QStringLiteral("never used")),
             qPrintable(q.value(0).toString()));
    q.finish();
    Snapshots::Entry e;
    try {
        e = Snapshots(nb.path()).take();
    } catch (const StoreError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QVERIFY(!e.damaged);
    QCOMPARE(e.facts.articles, 40);
}

void TestSnapshots::failedSnapshotKeepsOlderOnes_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("none: the oldest of six goes") << QString();
    QTest::newRow("damaged notebook") << QStringLiteral("notebook");
    QTest::newRow("damaged new snapshot") << QStringLiteral("snapshot");
}

void TestSnapshots::failedSnapshotKeepsOlderOnes() {
    QFETCH(QString, fault);
    TestNotebook nb;
    fill(nb, 60);
    QDateTime clock(QDate(2026, 12, 16), QTime(10, 0));
    Snapshots snapshots(nb.path(), [&] { return clock; });
    for (int i = 0; i < 5; ++i) {
        snapshots.take();
        clock = clock.addSecs(60);
    }
    const QStringList before = names(snapshots.list());
    QCOMPARE(before.size(), 5);

    if (fault == QLatin1String("notebook")) {
        nb.db().close();
        // The first bytes of pages: b-tree headers and overflow links.
        for (int page = 2; page < 12; ++page)
            flipByte(nb.path(), page * 4096 + 1);
    } else if (fault == QLatin1String("snapshot")) {
        SnapshotFile::afterWrite = [](const QString &target) {
            flipByte(target, QFileInfo(target).size() / 2);
        };
    }
    if (fault.isEmpty()) {
        snapshots.take();
        QCOMPARE(names(snapshots.list()),
                 QStringList{QStringLiteral("12-16 10:05")} + before.mid(0, 4));
        return;
    }
    QVERIFY_THROWS_EXCEPTION(StoreError, snapshots.take());
    QCOMPARE(names(snapshots.list()), before);
    for (const auto &e : snapshots.list())
        QVERIFY(!e.damaged);
    QCOMPARE(filesIn(snapshots.folder()).filter(QStringLiteral(".tmp")), QStringList());
}

void TestSnapshots::restoreReplacesTheNotebook() {
    TestNotebook nb;
    const qint64 kept = nb.addFolder(QStringLiteral("Kept"));
    nb.addArticle(QStringLiteral("Piece"), kept, QStringLiteral("x;"));
    Snapshots snapshots(nb.path());
    const Snapshots::Entry first = snapshots.take();
    const QList<QVariantList> original = rowsOf(nb.path());
    nb.addFolder(QStringLiteral("Later"));
    nb.exec(QStringLiteral("DELETE FROM delphi WHERE Title = 'Piece'"));
    const QList<QVariantList> changed = rowsOf(nb.path());
    QFile::copy(nb.path(), nb.path() + QStringLiteral("-index")); // a stale cache

    const Snapshots::Entry before = snapshots.restore(first).before;

    QCOMPARE(rowsOf(nb.path()), original);
    QVERIFY(!QFileInfo::exists(nb.path() + QStringLiteral("-index")));
    QVERIFY(before.facts.beforeRestore);
    QTemporaryDir scratch;
    QCOMPARE(rowsOfSnapshot(before, scratch.path()), changed);
    // Restored from: kept whatever retention says.
    for (const auto &e : snapshots.list())
        QCOMPARE(e.restoredFrom, e.fileName == first.fileName);
    QCOMPARE(snapshots.list().size(), 2);
}

void TestSnapshots::restoreRefused_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("listedDamaged");
    QTest::newRow("truncated snapshot") << QStringLiteral("truncated") << true;
    QTest::newRow("flipped byte in its data") << QStringLiteral("flipped") << true;
    QTest::newRow("read-only notebook") << QStringLiteral("readonly") << false;
}

void TestSnapshots::restoreRefused() {
    QFETCH(QString, fault);
    QFETCH(bool, listedDamaged);
    TestNotebook nb;
    fill(nb, 20);
    Snapshots snapshots(nb.path());
    const Snapshots::Entry e = snapshots.take();
    nb.addFolder(QStringLiteral("Later"));
    const QByteArray notebookBefore = [&] {
        QFile f(nb.path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    if (fault == QLatin1String("truncated"))
        QFile::resize(e.path, e.size / 2);
    else if (fault == QLatin1String("flipped"))
        flipByte(e.path, e.size / 3);
    else if (!nb.makeUnwritable())
        QSKIP("the system lets this process write every file");

    const QList<Snapshots::Entry> listed = snapshots.list();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().damaged, listedDamaged);
    try {
        snapshots.restore(listed.first());
        QFAIL("the restore went through");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("笔记本没有改动")),
                 qPrintable(error.message()));
    }
    QFile f(nb.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), notebookBefore);
    QCOMPARE(filesIn(snapshots.folder()).filter(QStringLiteral(".tmp")), QStringList());
}

void TestSnapshots::restoreALostNotebook_data() {
    QTest::addColumn<QString>("loss");
    QTest::newRow("file deleted") << QStringLiteral("deleted");
    QTest::newRow("first page overwritten") << QStringLiteral("overwritten");
    QTest::newRow("deleted, its journal left") << QStringLiteral("journal");
}

// The cases a restore exists for: the snapshot comes back in place, what was
// left of the notebook is kept aside under a numbered name, never
// overwritten, and no snapshot is made of a notebook that is not there.
void TestSnapshots::restoreALostNotebook() {
    QFETCH(QString, loss);
    TestNotebook nb;
    fill(nb, 20);
    Snapshots snapshots(nb.path());
    const Snapshots::Entry e = snapshots.take();
    const QList<QVariantList> saved = rowsOf(nb.path());
    nb.db().close();
    const QByteArray garbage(4096, '\x5a');
    QStringList kept;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (loss == QLatin1String("overwritten")) {
            QFile f(nb.path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(garbage);
        } else {
            QVERIFY(QFile::remove(nb.path()));
        }
        if (loss == QLatin1String("journal")) {
            QFile journal(nb.path() + QStringLiteral("-journal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.write(garbage);
        }
        QVERIFY(!Snapshots::inspect(nb.path()).checked);
        const Snapshots::Restored r = snapshots.restore(snapshots.list().last());
        QCOMPARE(rowsOf(nb.path()), saved);
        QVERIFY(r.before.path.isEmpty());
        QCOMPARE(snapshots.list().size(), 1);
        QVERIFY(!QFileInfo::exists(nb.path() + QStringLiteral("-journal")));
        if (loss == QLatin1String("deleted")) {
            QVERIFY(r.keptAs.isEmpty());
            continue;
        }
        // Numbered: the second attempt leaves the first one's file alone.
        QCOMPARE(r.keptAs, nb.path() + (attempt == 1 ? QStringLiteral(".damaged")
                                                     : QStringLiteral(".damaged.2")));
        kept << r.keptAs;
        const QString part = loss == QLatin1String("journal") ? QStringLiteral("-journal") : "";
        QFile aside(r.keptAs + part);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.read(4096), garbage);
    }
    QCOMPARE(filesIn(snapshots.folder()).filter(QStringLiteral(".tmp")), QStringList());
    QVERIFY(snapshots.list().first().restoredFrom);
    QCOMPARE(snapshots.list().first().fileName, e.fileName);
}

// The notebook is held by another program for the whole restore: refused
// with the reason, and the snapshot of the notebook taken first goes again.
void TestSnapshots::failedRestoreLeavesNoSnapshot() {
    TestNotebook nb;
    fill(nb, 20);
    Snapshots snapshots(nb.path());
    const Snapshots::Entry e = snapshots.take();
    nb.addFolder(QStringLiteral("Later"));
    QSqlQuery hold(nb.db());
    QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
    try {
        snapshots.restore(e);
        QFAIL("the restore went through");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("正被其他程序使用")),
                 qPrintable(error.message()));
    }
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    const QList<Snapshots::Entry> listed = snapshots.list();
    QCOMPARE(listed.size(), 1);
    QVERIFY(!listed.first().restoredFrom);
    QCOMPARE(filesIn(snapshots.folder()), (QStringList{e.fileName, Verdicts}));
}

void TestSnapshots::killedSnapshotLeavesNoFinalName_data() {
    QTest::addColumn<QString>("stage"); // the temporary file whose arrival the kill waits for
    QTest::addColumn<int>("stepPages");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("while copying") << QStringLiteral(".copy.tmp") << 1 << 5;
    QTest::newRow("while compressing") << QStringLiteral(".zst.tmp") << 100000 << 400;
}

void TestSnapshots::killedSnapshotLeavesNoFinalName() {
    QFETCH(QString, stage);
    QFETCH(int, stepPages);
    QFETCH(int, delayMs);
    TestNotebook nb;
    fill(nb, 400);
    QDateTime clock(QDate(2026, 12, 1), QTime(9, 0));
    Snapshots snapshots(nb.path(), [&] { return clock; });
    const Snapshots::Entry older = snapshots.take();

    QProcess child;
    child.start(QStringLiteral(QUILLBOX_SNAPSHOT_TOOL),
                {QStringLiteral("--step-pages"), QString::number(stepPages),
                 QStringLiteral("--block-delay-ms"), QString::number(delayMs), nb.path()});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!filesIn(snapshots.folder()).filter(stage).isEmpty(), 20000);
    child.kill(); // SIGKILL: no handler, no clean-up
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Only the older snapshot carries a final name, and it is whole.
    const QList<Snapshots::Entry> listed = snapshots.list();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().fileName, older.fileName);
    QTemporaryDir scratch;
    QCOMPARE(rowsOfSnapshot(listed.first(), scratch.path()), rowsOf(nb.path()));
    // The next start clears what the dead process left.
    QVERIFY(snapshots.removeStrayTemporaries() >= 1);
    QCOMPARE(filesIn(snapshots.folder()), (QStringList{older.fileName, Verdicts}));
}

void TestSnapshots::unrelatedFilesAreLeftAlone() {
    TestNotebook nb;
    nb.addFolder(QStringLiteral("A"));
    Snapshots snapshots(nb.path());
    QDir().mkpath(snapshots.folder());
    const QStringList others = {QStringLiteral("notes.txt"), QStringLiteral("code-old.mdb.zst"),
                                QStringLiteral("other-20260101-120000.mdb.zst"),
                                QStringLiteral("code-20260101-120000.mdb.zst.bak"),
                                QStringLiteral("code.tmp")};
    for (int i = 0; i < 2000; ++i)
        QFile(snapshots.folder() + QStringLiteral("/unrelated-%1.dat").arg(i))
            .open(QIODevice::WriteOnly);
    for (const QString &name : others)
        QFile(snapshots.folder() + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
    const Snapshots::Entry e = snapshots.take();
    QCOMPARE(snapshots.removeStrayTemporaries(), 0);
    QCOMPARE(snapshots.list().size(), 1);
    QCOMPARE(snapshots.list().first().fileName, e.fileName);
    QCOMPARE(filesIn(snapshots.folder()).size(), 2000 + others.size() + 2); // and the verdicts
}

void TestSnapshots::toolArguments_data() {
    QTest::addColumn<QString>("argument"); // relative to a scratch folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QString() << 2 << QStringLiteral("没有给出笔记本文件");
    QTest::newRow("missing, in a missing folder")
        << QStringLiteral("nonexist/code.mdb") << 1 << QStringLiteral("不存在");
    QTest::newRow("a folder") << QStringLiteral("folder") << 1
                              << QStringLiteral("是一个文件夹，不是笔记本文件");
    QTest::newRow("a text file") << QStringLiteral("passwd") << 1
                                 << QStringLiteral("不是笔记本文件（不是 SQLite 数据库）");
    QTest::newRow("another SQLite file")
        << QStringLiteral("other.db") << 1 << QStringLiteral("不是笔记本文件（没有笔记表）");
    QTest::newRow("a notebook") << QStringLiteral("mdb/code.mdb") << 0 << QStringLiteral("");
}

// quillbox-snapshot makes nothing but the snapshot folder beside a notebook,
// and says what is wrong with anything else.
void TestSnapshots::toolArguments() {
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    QVERIFY(dir.mkpath(QStringLiteral("folder")));
    QVERIFY(dir.mkpath(QStringLiteral("mdb")));
    makeEmptyNotebook(dir.filePath(QStringLiteral("mdb/code.mdb")));
    {
        QFile text(dir.filePath(QStringLiteral("passwd")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("root:x:0:0:root:/root:/bin/bash\n");
    }
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
        other.setDatabaseName(dir.filePath(QStringLiteral("other.db")));
        QVERIFY(other.open());
        QSqlQuery(other).exec(QStringLiteral("CREATE TABLE t(x)"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    auto everything = [&] {
        QStringList all;
        QDirIterator it(scratch.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        all.sort();
        return all;
    };
    const QStringList before = everything();

    QProcess tool;
    tool.start(QStringLiteral(QUILLBOX_SNAPSHOT_TOOL),
               {argument.isEmpty() ? QString() : dir.filePath(argument)});
    QVERIFY(tool.waitForFinished(60000));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), exitCode);
    QVERIFY2(err.contains(said), qPrintable(err));
    QStringList made;
    for (const QString &path : everything())
        if (!before.contains(path))
            made << path;
    if (exitCode != 0) {
        QCOMPARE(made, QStringList());
        return;
    }
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    QVERIFY(made.contains(printed));
    for (const QString &path : made)
        QVERIFY2(path.startsWith(dir.filePath(QStringLiteral("mdb/backups"))), qPrintable(path));
}

QTEST_GUILESS_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
