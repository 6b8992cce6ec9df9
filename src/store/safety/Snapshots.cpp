// SPDX-License-Identifier: GPL-3.0-or-later
#include "Snapshots.h"

#include "RawStatement.h"
#include "SnapshotVerdicts.h"
#include "store/NoteColumns.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <algorithm>
#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Retention counts used by kept(): the newest sound snapshots, then the newest of each recent day,
// then the newest of each recent Monday-based week.
constexpr int KeepNewest = 5;
constexpr int KeepDays = 7;
constexpr int KeepWeeks = 4;
const QString StampFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString NotChanged = QStringLiteral("笔记本没有改动。");

QString tr(const char *text) {
    return QCoreApplication::translate("Snapshots", text);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// Every failure in this file leaves through StoreError carrying a message meant for the user.
[[noreturn]] void fail(const QString &message) {
    throw StoreError(message);
}

// A connection of the C API, closed when it goes.
class Db {
public:
    // sqlite3_open_v2 can hand back a handle even when it fails; its message is saved, then the
    // handle is closed and nulled, so operator bool reports the failure and the destructor's close
    // of null does nothing.
    Db(const QString &path, int flags) {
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

// On Unix, access() asks about the real user's rights, so a read-only file or folder is caught
// before any file is touched.
bool writable(const QString &path) {
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
#else
    return QFileInfo(path).isWritable();
#endif
}

// Masking with 0xff turns an extended result code into its primary one, so, for example, any
// SQLITE_READONLY_ variant lands in the read-only case; codes not listed fall back to the detail
// text.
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

// A notebook without an extension still gets snapshots named with "mdb".
QString suffixOf(const QString &notebook) {
    const QString suffix = QFileInfo(notebook).suffix();
    return suffix.isEmpty() ? QStringLiteral("mdb") : suffix;
}

// Matches only "base-yyyyMMdd-HHmmss.suffix.zst", with base and suffix escaped so dots or brackets
// in them are taken literally; capture 1 is the stamp list() parses.
QRegularExpression snapshotName(const QString &base, const QString &suffix) {
    return QRegularExpression(
        QStringLiteral("^%1-(\\d{8}-\\d{6})\\.%2\\.zst$")
            .arg(QRegularExpression::escape(base), QRegularExpression::escape(suffix)));
}

// The files SQLite keeps beside a database while it writes it.
const QStringList &sideFiles() {
    static const QStringList suffixes{QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")};
    return suffixes;
}

// "code.mdb.damaged", or the first of "code.mdb.damaged.2", ".3"… that is free.
QString asideName(const QString &notebook) {
    // A name counts as taken when the file, a dangling symlink by that name, or any SQLite side
    // file of it exists, so the renamed notebook and its journal never land on something already
    // there.
    const QString base = notebook + QStringLiteral(".damaged");
    QString name = base;
    auto taken = [](const QString &n) {
        if (QFileInfo::exists(n) || QFileInfo(n).isSymLink())
            return true;
        for (const QString &s : sideFiles())
            if (QFileInfo::exists(n + s))
                return true;
        return false;
    };
    for (int n = 2; taken(name); ++n)
        name = base + QStringLiteral(".%1").arg(n);
    return name;
}

} // namespace

// The path is made absolute and cleaned once, so folder(), baseName() and the side-file names all
// derive from one canonical form.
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

// A name is also taken while its ".tmp" exists, because finish() compresses into exactly that name
// before renaming it.
QString Snapshots::uniqueName(QDateTime at) const {
    // Two snapshots in one second (a restore right after a snapshot, or a
    // clock set back onto an older name) take the next free second.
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

namespace {
// Returns the bare file names of this notebook's snapshots; an absent folder gives an empty list.
QStringList snapshotNames(const QString &folder, const QString &base, const QString &suffix) {
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    const QRegularExpression pattern = snapshotName(base, suffix);
    // The name filter keeps the unrelated files of a crowded folder from
    // being looked at one by one.
    QStringList names;
    for (const QString &name :
         dir.entryList({QStringLiteral("%1-*.%2.zst").arg(base, suffix)}, QDir::Files))
        if (pattern.match(name).hasMatch())
            names << name;
    return names;
}
} // namespace

// A snapshot counts as damaged when it has no trailer, when its trailer says the copy failed its
// check, or when its body does not read back; the body is read only when no verdict matches the
// file's current stamp.
QList<Snapshots::Entry> Snapshots::list() const {
    const QString suffix = suffixOf(m_notebook);
    const QRegularExpression pattern = snapshotName(baseName(), suffix);
    const QStringList names = snapshotNames(folder(), baseName(), suffix);
    SnapshotVerdicts verdicts(folder(), baseName());
    QList<Entry> entries;
    for (const QString &name : names) {
        Entry e;
        e.fileName = name;
        e.path = folder() + QLatin1Char('/') + name;
        e.taken = QDateTime::fromString(pattern.match(name).captured(1), StampFormat);
        // The pattern only ensures digits, so a stamp such as month 13 parses as invalid and that
        // file is left out.
        if (!e.taken.isValid())
            continue;
        e.size = QFileInfo(e.path).size();
        const auto facts = SnapshotFile::readFacts(e.path);
        if (facts)
            e.facts = *facts;
        e.sequence = e.facts.sequence;
        e.damaged = !facts || !facts->checked;
        // The trailer says what the body should be; only reading the body
        // back against its checksum says that it is.
        if (!e.damaged) {
            const std::optional<bool> known = verdicts.lookup(e.path);
            const bool sound = known ? *known : SnapshotFile::verify(e.path, e.facts);
            if (!known)
                verdicts.record(e.path, sound);
            e.damaged = !sound;
        }
        e.restoredFrom = QFileInfo::exists(restoredMarker(name));
        entries << e;
    }
    // Passing the names found drops verdicts of snapshots no longer in the folder.
    verdicts.save(names);
    // Newest first: by recorded sequence, then by the time in the name, then by name; snapshots
    // without a sequence (0) sort after all those with one.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.sequence != b.sequence)
            return a.sequence > b.sequence;
        return a.taken != b.taken ? a.taken > b.taken : a.fileName > b.fileName;
    });
    return entries;
}

// One more than the highest sequence in any readable trailer; 1 in an empty folder or when no
// trailer can be read.
qint64 Snapshots::nextSequence() const {
    qint64 last = 0;
    for (const QString &name : snapshotNames(folder(), baseName(), suffixOf(m_notebook)))
        if (const auto facts = SnapshotFile::readFacts(folder() + QLatin1Char('/') + name))
            last = std::max(last, facts->sequence);
    return last + 1;
}

// Counts stay -1 and checked stays false when the file cannot be opened; plainBytes is filled
// either way.
SnapshotFile::Facts Snapshots::inspect(const QString &notebookFile) {
    SnapshotFile::Facts facts;
    facts.plainBytes = QFileInfo(notebookFile).size();
    const Db db(notebookFile, SQLITE_OPEN_READONLY);
    if (!db)
        return facts;
    sqlite3_stmt *stmt = nullptr;
    bool intact = false;
    // Every complaint is listed (not the first 100 only), so that none hides
    // behind a long list of harmless ones.
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check(1000000)", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        // Pages no tree and no free list holds ("Page N is never used") are
        // what taking a damaged index out of the schema leaves: room lost,
        // nothing read wrong. Anything else is damage.
        const QRegularExpression unused(QStringLiteral("^Page \\d+ is never used$"));
        const QRegularExpression header(QStringLiteral("^\\*\\*\\* in database \\w+ \\*\\*\\*$"));
        int rows = 0;
        bool other = false;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // A row may hold several complaints, one a line, the first headed
            // by the database's name.
            const QString text =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            ++rows;
            for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
                if (line != QLatin1String("ok") && !unused.match(line).hasMatch() &&
                    !header.match(line).hasMatch())
                    other = true;
        }
        // Sound only when the check ran to its end, gave at least one row, and every line was
        // "ok", an unused-page notice or a database header.
        intact = rc == SQLITE_DONE && rows > 0 && !other;
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    // total() sums the comparisons, each 0 or 1, so the second and third columns count the rows of
    // type 0 and type 1.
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

bool Snapshots::isNotebook(const QString &file, QString *why) {
    auto no = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Read through SQLite only: a file of our own opened and closed on the
    // notebook would drop the locks the program's connection holds on it.
    const Db db(file, SQLITE_OPEN_READONLY);
    if (!db)
        return no(tr("无法打开 %1：%2").arg(native(file), db.message()));
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db.get(),
                                      "SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                      "name=?1 COLLATE NOCASE",
                                      -1, &stmt, nullptr);
    bool found = false;
    if (rc == SQLITE_OK) {
        const QByteArray table = NoteColumns::Table.toUtf8();
        sqlite3_bind_text(stmt, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_NOTADB)
        return no(tr("%1 不是笔记本文件（不是 SQLite 数据库）").arg(native(file)));
    if (rc != SQLITE_OK)
        return no(tr("无法读取 %1：%2").arg(native(file), db.message()));
    if (!found)
        return no(tr("%1 不是笔记本文件（没有笔记表）").arg(native(file)));
    return true;
}

sqlite3 *Snapshots::handleOf(const QSqlDatabase &db) {
    return RawStatement::handleOf(db);
}

// A BeforeRestore snapshot skips the notebook test, since the notebook may be the damaged one;
// finish() then finds that out through inspect().
Snapshots::Pending Snapshots::begin(Kind kind) const {
    const QFileInfo notebook(m_notebook);
    if (!notebook.exists())
        fail(tr("笔记本文件 %1 不存在").arg(native(m_notebook)));
    if (notebook.isDir())
        fail(tr("%1 是一个文件夹，不是笔记本文件").arg(native(m_notebook)));
    if (!notebook.isFile())
        fail(tr("%1 不是普通文件，不是笔记本文件").arg(native(m_notebook)));
    QString why;
    if (kind == Kind::Regular && !isNotebook(m_notebook, &why))
        fail(why);
    // Only the one folder beside the notebook is ever made.
    const QDir place(notebook.absolutePath());
    // The folder is made only when missing and its parent is writable; an existing folder must
    // still be writable.
    if (!QFileInfo(folder()).isDir() &&
        !(writable(place.path()) && place.mkdir(QStringLiteral("backups"))))
        fail(tr("无法创建备份文件夹 %1").arg(native(folder())));
    if (!writable(folder()))
        fail(tr("备份文件夹 %1 不能写入").arg(native(folder())));
    Pending p;
    p.kind = kind;
    p.fileName = uniqueName(now());
    // chopped(4) drops ".zst", so "base-stamp.mdb.zst" gets the copy "base-stamp.mdb.copy.tmp", a
    // form removeStrayTemporaries() recognises.
    p.copyPath = folder() + QLatin1Char('/') + p.fileName.chopped(4) + QStringLiteral(".copy.tmp");
    p.sequence = nextSequence();
    return p;
}

// Removing a file that is not there does nothing, so this is harmless at any stage of a snapshot.
void Snapshots::abandon(const Pending &pending) const {
    QFile::remove(pending.copyPath);
    QFile::remove(folder() + QLatin1Char('/') + pending.fileName + QStringLiteral(".tmp"));
}

Snapshots::Entry Snapshots::finish(const Pending &pending, const SnapshotFile::Stop &stop) const {
    const QString finalPath = folder() + QLatin1Char('/') + pending.fileName;
    const QString packed = finalPath + QStringLiteral(".tmp");
    // Until released, both the copy and the compressed temporary are removed on any throw below,
    // so a failed finish leaves no partial file.
    TempFiles temps;
    temps.add(pending.copyPath);
    temps.add(packed);

    SnapshotFile::Facts facts = inspect(pending.copyPath);
    // A damaged notebook never becomes a snapshot that could push a sound
    // one out of retention.
    if (!facts.checked)
        throw NotebookDamaged(tr("笔记本文件没有通过完整性检查，这次没有备份；以前的备份都还在。"));
    facts.beforeRestore = pending.kind == Kind::BeforeRestore;
    facts.sequence = pending.sequence;
    SnapshotFile::write(pending.copyPath, packed, facts, stop);
    // The compressed file is read back and must give the checked copy byte
    // for byte: only then is it a snapshot.
    if (!SnapshotFile::decompressesTo(packed, pending.copyPath, stop) ||
        !SnapshotFile::readFacts(packed))
        fail(tr("新的备份没有通过校验，已经删除；以前的备份都还在。"));
    // The checked copy is no longer needed once the packed file has matched it; if the rename then
    // fails, TempFiles removes the packed file.
    QFile::remove(pending.copyPath);
    if (!QFile::rename(packed, finalPath))
        fail(tr("无法保存备份文件 %1").arg(native(finalPath)));
    temps.release(packed);
    SnapshotFile::syncPath(folder());
    {
        // Recorded as sound at once, so the list() below and later windows do not read the new
        // body again.
        SnapshotVerdicts verdicts(folder(), baseName());
        verdicts.record(finalPath, true);
        verdicts.save();
    }
    qCInfo(lcStore) << "snapshot" << finalPath << "of" << facts.rows << "rows";
    // The new snapshot's name is passed as the one to keep, so pruning can never remove it.
    prune(pending.fileName);
    // list() is used so the returned Entry carries the same facts, size and verdict as any listed
    // one.
    for (const Entry &e : list())
        if (e.fileName == pending.fileName)
            return e;
    fail(tr("新的备份 %1 不见了").arg(native(finalPath)));
}

// Takes a snapshot in one blocking call; `stop` is asked between copy steps and passed on to the
// compression.
Snapshots::Entry Snapshots::take(const SnapshotFile::Stop &stop, sqlite3 *source) {
    const Pending pending = begin(Kind::Regular);
    try {
        {
            // The copy object is destroyed at the end of this block, before finish() inspects the
            // copy file.
            SnapshotCopy copy(m_notebook, source, pending.copyPath, m_options.maxRestarts);
            while (!copy.step(m_options.stepPages, m_options.sliceMs)) {
                if (SnapshotFile::blockPause)
                    SnapshotFile::blockPause();
                if (stop && stop())
                    fail(tr("备份已中止"));
            }
        }
        return finish(pending, stop);
    } catch (...) {
        abandon(pending);
        throw;
    }
}

// The restore marker goes first, then the snapshot; the result tells only whether the snapshot
// file itself was removed.
bool Snapshots::remove(const Entry &entry) const {
    QFile::remove(restoredMarker(entry.fileName));
    const bool removed = QFile::remove(entry.path);
    SnapshotFile::syncPath(folder());
    return removed;
}

int Snapshots::removeStrayTemporaries() const {
    const QDir dir(folder());
    if (!dir.exists())
        return 0;
    // The three temporary forms: a snapshot's copy or compression (stamp-prefixed), the restore
    // extract, and a verdicts file written under a pid and counter.
    const QRegularExpression pattern(
        QStringLiteral("^%1(-\\d{8}-\\d{6}\\..*|\\.restore|\\.verified\\.\\d+-\\d+)\\.tmp$")
            .arg(QRegularExpression::escape(baseName())));
    int removed = 0;
    for (const QString &name : dir.entryList({baseName() + QStringLiteral("*.tmp")}, QDir::Files))
        if (pattern.match(name).hasMatch() && QFile::remove(dir.filePath(name)))
            ++removed;
    return removed;
}

// Entries must come newest first, as list() returns them. Restored, damaged and `keep` entries are
// always kept, but damaged ones then skip every count. Example: the first sound entry of a day
// within the last seven days is kept even when it is the sixth sound one overall.
QList<bool> Snapshots::kept(const QList<Entry> &entries, const QDateTime &now,
                            const QString &keep) {
    QList<bool> kept(entries.size(), false);
    const QDate today = now.date();
    const QDate thisMonday = today.addDays(1 - today.dayOfWeek());
    QSet<QDate> days, weeks;
    int sound = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        // Damaged files are left for the user to see; they count for nothing.
        if (e.restoredFrom || e.damaged || e.fileName == keep) {
            kept[i] = true;
            if (e.damaged)
                continue;
        }
        if (sound++ < KeepNewest)
            kept[i] = true;
        // Entries come newest first, so the first of a day or week is its
        // newest, whatever the clock said when it was named.
        const QDate day = e.taken.date();
        // A stamp after today (clock set back) gives a negative daysAgo and gains nothing from the
        // day rule.
        const qint64 daysAgo = day.daysTo(today);
        if (daysAgo >= 0 && daysAgo < KeepDays && !days.contains(day))
            kept[i] = true;
        days.insert(day);
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        // Both dates are Mondays, so the difference divides by 7 exactly: last week's Monday gives
        // weeksAgo 1.
        const qint64 weeksAgo = monday.daysTo(thisMonday) / 7;
        if (weeksAgo >= 0 && weeksAgo < KeepWeeks && !weeks.contains(monday))
            kept[i] = true;
        weeks.insert(monday);
    }
    return kept;
}

// A file that cannot be removed is kept silently and left out of the returned names; the folder is
// synced only when something went.
QStringList Snapshots::prune(const QString &keep) const {
    const QList<Entry> entries = list();
    const QList<bool> keeping = kept(entries, now(), keep);
    QStringList removed;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!keeping[i] && QFile::remove(entries[i].path))
            removed << entries[i].fileName;
    if (!removed.isEmpty())
        SnapshotFile::syncPath(folder());
    return removed;
}

Snapshots::Prepared Snapshots::prepareRestore(const Entry &from) const {
    const QString damaged = tr("这个备份已损坏，无法恢复。") + NotChanged;
    if (from.damaged)
        fail(damaged);
    const QFileInfo notebook(m_notebook);
    // An existing notebook needs both the file and its folder writable; a missing one needs only
    // the folder, where the restored file will be created.
    if (notebook.exists() ? !(writable(m_notebook) && writable(notebook.absolutePath()))
                          : !writable(notebook.absolutePath()))
        fail(notebook.exists() ? tr("笔记本文件是只读的，无法恢复备份。") + NotChanged
                               : tr("笔记本所在的文件夹 %1 不能写入，无法恢复备份。")
                                     .arg(native(notebook.absolutePath())));
    Prepared p;
    p.from = from;
    p.plain = folder() + QLatin1Char('/') + baseName() + QStringLiteral(".restore.tmp");
    TempFiles temps;
    temps.add(p.plain);
    try {
        SnapshotFile::extract(from.path, p.plain);
    } catch (const StoreError &e) {
        // The extract's damaged-file message is replaced by this function's own damaged message;
        // any other message gets the not-changed sentence added.
        fail(e.message() == tr("备份文件已损坏") ? damaged : e.message() + NotChanged);
    }
    const SnapshotFile::Facts facts = inspect(p.plain);
    // The extract must pass the integrity check and hold as many rows as the trailer recorded when
    // the snapshot was taken.
    if (!facts.checked || facts.rows != from.facts.rows)
        fail(damaged);
    // Marked now, so the snapshot taken before the replacement cannot prune it.
    const QString marker = restoredMarker(from.fileName);
    // marked is true only when this call creates the marker, so discard() never removes a marker
    // an earlier restore left.
    p.marked = !QFileInfo::exists(marker);
    // Opening for writing creates an empty marker file; the temporary QFile closes it at once.
    QFile(marker).open(QIODevice::WriteOnly);
    temps.release(p.plain);
    return p;
}

void Snapshots::discard(const Prepared &prepared) const {
    QFile::remove(prepared.plain);
    if (prepared.marked)
        QFile::remove(restoredMarker(prepared.from.fileName));
}

// Returns the name the old notebook was set aside under, or an empty string when it replaced the
// file in place or nothing was set aside.
QString Snapshots::replaceWith(const Prepared &prepared, NotebookState state) const {
    QString keptAs;
    if (state != NotebookState::Sound) {
        // What is left of the old file, and a journal that would otherwise be
        // rolled into the restored one, are kept together under a new name.
        QStringList sides;
        for (const QString &s : sideFiles())
            if (QFileInfo::exists(m_notebook + s))
                sides << s;
        const bool present = QFileInfo::exists(m_notebook);
        if (present || !sides.isEmpty())
            keptAs = asideName(m_notebook);
        if (present && !QFile::rename(m_notebook, keptAs))
            fail(tr("无法把损坏的笔记本文件改名为 %1，没有恢复。").arg(native(keptAs)));
        // Failures to move side files are not checked.
        for (const QString &s : sides)
            QFile::rename(m_notebook + s, keptAs + s);
        // When the restored file cannot be put in place, the old notebook is renamed back so the
        // path is not left empty.
        if (!QFile::rename(prepared.plain, m_notebook)) {
            if (present)
                QFile::rename(keptAs, m_notebook);
            fail(tr("无法把备份放回 %1，没有恢复。").arg(native(m_notebook)));
        }
        SnapshotFile::syncPath(QFileInfo(m_notebook).absolutePath());
        // A missing notebook without side files had nothing set aside, so no name is reported even
        // though asideName() was not called.
        if (!present && sides.isEmpty())
            keptAs.clear();
    } else {
        // The backup API writes the snapshot's pages into the notebook inside
        // one transaction with a journal: a failure or a crash half-way leaves
        // the notebook as it was, and the file keeps its place, owner and rights.
        const Db src(prepared.plain, SQLITE_OPEN_READONLY);
        const Db dst(m_notebook, SQLITE_OPEN_READWRITE);
        // When the notebook opened, the failure was the snapshot side's; otherwise the notebook's
        // own open error is reported.
        if (!src || !dst)
            fail(replaceFailure(dst ? src.openError() : dst.openError(),
                                dst ? src.message() : dst.message()));
        // Up to five seconds of waiting on a lock held by another connection before the step gives
        // SQLITE_BUSY.
        sqlite3_busy_timeout(dst.get(), 5000);
        dst.exec("PRAGMA synchronous=EXTRA");
        sqlite3_backup *backup = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
        // A step of -1 copies every page at once; anything but SQLITE_DONE is a failure.
        const int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(dst.get());
        if (backup)
            sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            fail(replaceFailure(rc, QString::fromUtf8(sqlite3_errstr(rc))));
        QFile::remove(prepared.plain);
    }
    // The content index is a cache of the replaced texts; it builds itself again.
    for (const QString &suffix : {QStringLiteral("-index"), QStringLiteral("-index-journal"),
                                  QStringLiteral("-index-wal"), QStringLiteral("-index-shm")})
        QFile::remove(m_notebook + suffix);
    qCInfo(lcStore) << "restored" << m_notebook << "from" << prepared.from.path;
    return keptAs;
}

// Prepares the extract, then, when a notebook exists, snapshots it first; a notebook that fails
// its check sets the state to Damaged, so replaceWith() moves it aside instead of writing into it,
// and a missing one stays Missing.
Snapshots::Restored Snapshots::restore(const Entry &from) {
    const Prepared prepared = prepareRestore(from);
    Restored result;
    NotebookState state = NotebookState::Missing;
    try {
        if (QFileInfo::exists(m_notebook)) {
            state = NotebookState::Sound;
            const Pending pending = begin(Kind::BeforeRestore);
            try {
                {
                    // A null source makes the copy use a connection of its own; the empty loop
                    // runs the copy to its end with no pause and no stop.
                    SnapshotCopy copy(m_notebook, nullptr, pending.copyPath, m_options.maxRestarts);
                    while (!copy.step(m_options.stepPages, m_options.sliceMs)) {
                    }
                }
                result.before = finish(pending);
            } catch (const NotebookDamaged &) {
                abandon(pending);
                state = NotebookState::Damaged;
            } catch (...) {
                abandon(pending);
                throw;
            }
        }
    } catch (const StoreError &e) {
        // Any StoreError from begin() or finish(), other than NotebookDamaged, cancels the restore
        // before the notebook is touched.
        discard(prepared);
        fail(tr("无法先备份当前笔记本（%1），没有恢复。").arg(e.message()));
    }
    try {
        result.keptAs = replaceWith(prepared, state);
    } catch (const StoreError &) {
        // A restore that did not happen leaves no snapshot behind.
        if (!result.before.path.isEmpty())
            remove(result.before);
        discard(prepared);
        throw;
    }
    return result;
}
