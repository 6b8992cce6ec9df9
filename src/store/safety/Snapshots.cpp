// SPDX-License-Identifier: GPL-3.0-or-later
#include "Snapshots.h"

#include "RawStatement.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <algorithm>
#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr int KeepNewest = 5;
constexpr int KeepDays = 7;
constexpr int KeepWeeks = 4;
const QString StampFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString NotChanged = QStringLiteral("笔记本没有改动。");

QString tr(const char *text) {
    return QCoreApplication::translate("Snapshots", text);
}

[[noreturn]] void fail(const QString &message) {
    throw StoreError(message);
}

// A connection of the C API, closed when it goes.
class Db {
public:
    Db(const QString &path, int flags) {
        if (path.isEmpty())
            return;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            m_error = rc;
            m_message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    sqlite3 *get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }
    int openError() const { return m_error; }
    QString message() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_message; }
    bool exec(const char *sql) const {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *m_db = nullptr;
    int m_error = SQLITE_OK;
    QString m_message;
};

// Removes the files it holds when it goes, unless released.
class TempFiles {
public:
    void add(const QString &path) { m_paths << path; }
    void release(const QString &path) { m_paths.removeAll(path); }
    ~TempFiles() {
        for (const QString &p : std::as_const(m_paths))
            QFile::remove(p);
    }

private:
    QStringList m_paths;
};

bool canWrite(const QString &path) {
    const QFileInfo file(path);
#ifdef Q_OS_UNIX
    auto writable = [](const QString &p) {
        return ::access(QFile::encodeName(p).constData(), W_OK) == 0;
    };
    return writable(file.absoluteFilePath()) && writable(file.absolutePath());
#else
    return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
#endif
}

QString replaceFailure(int rc, const QString &detail) {
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return tr("磁盘空间不足，无法恢复备份。") + NotChanged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return tr("笔记本文件无法写入，无法恢复备份。") + NotChanged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return tr("笔记本正被其他程序使用，无法恢复备份。") + NotChanged;
    default:
        return tr("无法恢复备份：%1。").arg(detail) + NotChanged;
    }
}

} // namespace

Snapshots::Snapshots(const QString &notebookPath, Clock clock)
    : m_notebook(QDir::cleanPath(QFileInfo(notebookPath).absoluteFilePath())),
      m_clock(std::move(clock)) {}

QString Snapshots::folder() const {
    return QFileInfo(m_notebook).absolutePath() + QStringLiteral("/backups");
}

QString Snapshots::baseName() const {
    return QFileInfo(m_notebook).completeBaseName();
}

QDateTime Snapshots::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

namespace {
QString suffixOf(const QString &notebook) {
    const QString suffix = QFileInfo(notebook).suffix();
    return suffix.isEmpty() ? QStringLiteral("mdb") : suffix;
}

QRegularExpression snapshotName(const QString &base, const QString &suffix) {
    return QRegularExpression(
        QStringLiteral("^%1-(\\d{8}-\\d{6})\\.%2\\.zst$")
            .arg(QRegularExpression::escape(base), QRegularExpression::escape(suffix)));
}
} // namespace

QString Snapshots::uniqueName(QDateTime at) const {
    // Two snapshots in one second (a restore right after a snapshot) take
    // the next free second rather than a name already in use.
    const QString suffix = suffixOf(m_notebook);
    for (;;) {
        const QString name =
            QStringLiteral("%1-%2.%3.zst").arg(baseName(), at.toString(StampFormat), suffix);
        const QString path = folder() + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path) && !QFileInfo::exists(path + QStringLiteral(".tmp")))
            return name;
        at = at.addSecs(1);
    }
}

QString Snapshots::restoredMarker(const QString &fileName) const {
    return folder() + QLatin1Char('/') + fileName + QStringLiteral(".restored");
}

Snapshots::Entry Snapshots::entryFor(const QString &fileName) const {
    Entry e;
    e.fileName = fileName;
    e.path = folder() + QLatin1Char('/') + fileName;
    const auto match = snapshotName(baseName(), suffixOf(m_notebook)).match(fileName);
    e.taken = QDateTime::fromString(match.captured(1), StampFormat);
    const QFileInfo info(e.path);
    e.size = info.size();
    const auto facts = SnapshotFile::readFacts(e.path);
    e.damaged = !facts || !facts->checked;
    if (facts)
        e.facts = *facts;
    e.restoredFrom = QFileInfo::exists(restoredMarker(fileName));
    return e;
}

QList<Snapshots::Entry> Snapshots::list() const {
    QList<Entry> entries;
    const QDir dir(folder());
    if (!dir.exists())
        return entries;
    const QString suffix = suffixOf(m_notebook);
    const QRegularExpression pattern = snapshotName(baseName(), suffix);
    // The name filter keeps the unrelated files of a crowded folder from
    // being looked at one by one.
    const QStringList names =
        dir.entryList({QStringLiteral("%1-*.%2.zst").arg(baseName(), suffix)}, QDir::Files);
    for (const QString &name : names) {
        if (!pattern.match(name).hasMatch())
            continue;
        Entry e = entryFor(name);
        if (e.taken.isValid())
            entries << e;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.taken != b.taken ? a.taken > b.taken : a.fileName > b.fileName;
    });
    return entries;
}

SnapshotFile::Facts Snapshots::inspect(const QString &notebookFile) {
    SnapshotFile::Facts facts;
    facts.plainBytes = QFileInfo(notebookFile).size();
    const Db db(notebookFile, SQLITE_OPEN_READONLY);
    if (!db)
        return facts;
    sqlite3_stmt *stmt = nullptr;
    bool intact = false;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *first = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        intact = first && qstrcmp(first, "ok") == 0 && sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(),
                           "SELECT count(*), total(CAST(type AS INTEGER) = 0), "
                           "total(CAST(type AS INTEGER) = 1) FROM delphi",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        facts.rows = sqlite3_column_int64(stmt, 0);
        facts.folders = sqlite3_column_int64(stmt, 1);
        facts.articles = sqlite3_column_int64(stmt, 2);
    } else {
        intact = false; // a notebook without its table is no notebook
    }
    sqlite3_finalize(stmt);
    facts.checked = intact;
    return facts;
}

sqlite3 *Snapshots::handleOf(const QSqlDatabase &db) {
    // One connection on two threads needs SQLite's serialised mode.
    return sqlite3_threadsafe() == 1 ? RawStatement::handleOf(db) : nullptr;
}

void Snapshots::copyNotebook(const QString &target, const SnapshotFile::Stop &stop) const {
    QFile::remove(target);
    const Db own(m_live ? QString() : m_notebook, SQLITE_OPEN_READONLY);
    if (!m_live && !own)
        fail(tr("无法读取笔记本文件：%1").arg(own.message()));
    sqlite3 *source = m_live ? m_live : own.get();
    const Db dst(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!dst)
        fail(tr("无法创建备份文件：%1").arg(dst.message()));
    // The copy is checked before it is kept; a journal would only slow it.
    dst.exec("PRAGMA journal_mode=OFF");
    dst.exec("PRAGMA synchronous=OFF");
    sqlite3_backup *backup = sqlite3_backup_init(dst.get(), "main", source, "main");
    if (!backup)
        fail(tr("无法备份笔记本：%1").arg(dst.message()));
    int rc = SQLITE_OK;
    int restarts = 0;
    int copied = -1; // pages
    for (;;) {
        rc = sqlite3_backup_step(backup, m_options.stepPages);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        // A save in between makes the copy start over; more than the user
        // would ever make in one snapshot means they are saving constantly,
        // and the snapshot is left to a quieter moment.
        // A step that went through copies new pages; one that ends with no
        // more done than before has started over.
        const int done = sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup);
        const bool restarted = rc == SQLITE_OK && copied >= 0 && done <= copied;
        if (restarted && ++restarts > m_options.maxRestarts) {
            sqlite3_backup_finish(backup);
            throw SnapshotBusy(tr("笔记本一直在改动，这次没有备份"));
        }
        if (rc == SQLITE_OK)
            copied = done;
        if (SnapshotFile::blockPause)
            SnapshotFile::blockPause();
        if (stop && stop()) {
            sqlite3_backup_finish(backup);
            fail(tr("备份已中止"));
        }
        // Between steps the notebook is free, and a save waiting for it goes first.
        if (m_options.pauseMs > 0 || rc != SQLITE_OK)
            QThread::msleep(std::max(1, m_options.pauseMs));
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const QString detail =
            (rc & 0xff) == SQLITE_FULL ? tr("磁盘空间不足") : QString::fromUtf8(sqlite3_errstr(rc));
        fail(tr("无法备份笔记本：%1").arg(detail));
    }
}

Snapshots::Entry Snapshots::take(const SnapshotFile::Stop &stop) {
    return takeSnapshot(Kind::Regular, stop);
}

Snapshots::Entry Snapshots::takeSnapshot(Kind kind, const SnapshotFile::Stop &stop) {
    if (!QDir().mkpath(folder()))
        fail(tr("无法创建备份文件夹 %1").arg(QDir::toNativeSeparators(folder())));
    const QString name = uniqueName(now());
    const QString finalPath = folder() + QLatin1Char('/') + name;
    const QString packed = finalPath + QStringLiteral(".tmp");
    const QString copy =
        folder() + QLatin1Char('/') + name.chopped(4) + QStringLiteral(".copy.tmp");
    TempFiles temps;
    temps.add(copy);
    temps.add(packed);

    try {
        copyNotebook(copy, stop);
    } catch (const StoreError &) {
        // Before a restore the notebook may be too damaged for SQLite to
        // read; its bytes are kept as they are, so the restore can still be undone.
        if (kind != Kind::BeforeRestore)
            throw;
        QFile::remove(copy);
        if (!QFile::copy(m_notebook, copy))
            throw;
    }
    SnapshotFile::Facts facts = inspect(copy);
    // A damaged notebook never becomes a snapshot that could push a sound
    // one out of retention.
    if (!facts.checked && kind == Kind::Regular)
        fail(tr("笔记本文件没有通过完整性检查，这次没有备份；以前的备份都还在。"));
    facts.beforeRestore = kind == Kind::BeforeRestore;
    SnapshotFile::write(copy, packed, facts, stop);
    // The compressed file is read back and must give the checked copy byte
    // for byte: only then is it a snapshot.
    if (!SnapshotFile::decompressesTo(packed, copy, stop) || !SnapshotFile::readFacts(packed))
        fail(tr("新的备份没有通过校验，已经删除；以前的备份都还在。"));
    QFile::remove(copy);
    if (!QFile::rename(packed, finalPath))
        fail(tr("无法保存备份文件 %1").arg(QDir::toNativeSeparators(finalPath)));
    temps.release(packed);
    SnapshotFile::syncPath(folder());
    qCInfo(lcStore) << "snapshot" << finalPath << "of" << facts.rows << "rows";
    prune();
    return entryFor(name);
}

int Snapshots::removeStrayTemporaries() const {
    const QDir dir(folder());
    if (!dir.exists())
        return 0;
    const QRegularExpression pattern(QStringLiteral("^%1(-\\d{8}-\\d{6}\\..*|\\.restore)\\.tmp$")
                                         .arg(QRegularExpression::escape(baseName())));
    int removed = 0;
    for (const QString &name : dir.entryList({baseName() + QStringLiteral("*.tmp")}, QDir::Files))
        if (pattern.match(name).hasMatch() && QFile::remove(dir.filePath(name)))
            ++removed;
    return removed;
}

QList<bool> Snapshots::kept(const QList<Entry> &entries, const QDateTime &now) {
    QList<bool> keep(entries.size(), false);
    const QDate today = now.date();
    const QDate thisMonday = today.addDays(1 - today.dayOfWeek());
    QSet<QDate> days, weeks;
    int sound = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        // Damaged files are left for the user to see; they count for nothing.
        if (e.restoredFrom || e.damaged) {
            keep[i] = true;
            continue;
        }
        if (sound++ < KeepNewest)
            keep[i] = true;
        // Entries come newest first, so the first of a day or week is its newest.
        const QDate day = e.taken.date();
        const qint64 daysAgo = day.daysTo(today);
        if (daysAgo >= 0 && daysAgo < KeepDays && !days.contains(day))
            keep[i] = true;
        days.insert(day);
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        const qint64 weeksAgo = monday.daysTo(thisMonday) / 7;
        if (weeksAgo >= 0 && weeksAgo < KeepWeeks && !weeks.contains(monday))
            keep[i] = true;
        weeks.insert(monday);
    }
    return keep;
}

QStringList Snapshots::prune() const {
    const QList<Entry> entries = list();
    const QList<bool> keep = kept(entries, now());
    QStringList removed;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!keep[i] && QFile::remove(entries[i].path))
            removed << entries[i].fileName;
    if (!removed.isEmpty())
        SnapshotFile::syncPath(folder());
    return removed;
}

Snapshots::Entry Snapshots::restore(const Entry &from) {
    const QString damaged = tr("这个备份已损坏，无法恢复。") + NotChanged;
    if (from.damaged)
        fail(damaged);
    if (!canWrite(m_notebook))
        fail(tr("笔记本文件是只读的，无法恢复备份。") + NotChanged);
    const QString plain = folder() + QLatin1Char('/') + baseName() + QStringLiteral(".restore.tmp");
    TempFiles temps;
    temps.add(plain);
    try {
        SnapshotFile::extract(from.path, plain);
    } catch (const StoreError &e) {
        fail(e.message() == tr("备份文件已损坏") ? damaged : e.message() + NotChanged);
    }
    const SnapshotFile::Facts facts = inspect(plain);
    if (!facts.checked || facts.rows != from.facts.rows)
        fail(damaged);

    // Marked first, so the snapshot taken next cannot prune it away.
    const QString marker = restoredMarker(from.fileName);
    const bool wasMarked = QFileInfo::exists(marker);
    {
        QFile mark(marker);
        mark.open(QIODevice::WriteOnly);
    }
    auto unmark = [&] {
        if (!wasMarked)
            QFile::remove(marker);
    };
    Entry before;
    try {
        before = takeSnapshot(Kind::BeforeRestore, {});
    } catch (const StoreError &e) {
        unmark();
        fail(tr("无法先备份当前笔记本（%1），没有恢复。").arg(e.message()));
    }

    // The backup API writes the snapshot's pages into the notebook inside
    // one transaction with a journal: a failure or a crash half-way leaves
    // the notebook as it was, and the file keeps its place, owner and rights.
    const Db src(plain, SQLITE_OPEN_READONLY);
    const Db dst(m_notebook, SQLITE_OPEN_READWRITE);
    if (!src || !dst) {
        unmark();
        fail(replaceFailure(dst ? src.openError() : dst.openError(),
                            dst ? src.message() : dst.message()));
    }
    sqlite3_busy_timeout(dst.get(), 5000);
    dst.exec("PRAGMA synchronous=EXTRA");
    sqlite3_backup *backup = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
    int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(dst.get());
    if (backup)
        sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const QString detail = QString::fromUtf8(sqlite3_errstr(rc));
        unmark();
        fail(replaceFailure(rc, detail));
    }
    // The content index is a cache of the replaced texts; it builds itself again.
    for (const QString &suffix : {QStringLiteral("-index"), QStringLiteral("-index-journal"),
                                  QStringLiteral("-index-wal"), QStringLiteral("-index-shm")})
        QFile::remove(m_notebook + suffix);
    qCInfo(lcStore) << "restored" << m_notebook << "from" << from.path;
    return before;
}
