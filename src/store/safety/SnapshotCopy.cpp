// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <sqlite3.h>

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("Snapshots", text);
}

[[noreturn]] void fail(const QString &message) {
    throw StoreError(message);
}

sqlite3 *openFile(const QString &path, int flags) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) == SQLITE_OK)
        return db;
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : tr("内存不足");
    sqlite3_close(db);
    throw StoreError(message);
}

// A statement of the connection's own is writing (a transaction is open, or
// a progress handler runs inside a write): reading for the copy now would
// meet its uncommitted pages or step into it, so the slice waits.
bool writing(sqlite3 *db) {
    if (!sqlite3_get_autocommit(db))
        return true;
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_stmt_busy(s) && !sqlite3_stmt_readonly(s))
            return true;
    return false;
}

} // namespace

SnapshotCopy::SnapshotCopy(const QString &notebook, sqlite3 *source, const QString &target,
                           int maxRestarts)
    : m_maxRestarts(maxRestarts) {
    try {
        m_own = source ? nullptr : openFile(notebook, SQLITE_OPEN_READONLY);
    } catch (const StoreError &e) {
        fail(tr("无法读取笔记本文件：%1").arg(e.message()));
    }
    m_source = source ? source : m_own;
    QFile::remove(target);
    try {
        m_target = openFile(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    } catch (const StoreError &e) {
        sqlite3_close(m_own);
        fail(tr("无法创建备份文件：%1").arg(e.message()));
    }
    // The copy is checked before it is kept; a journal would only slow it.
    sqlite3_exec(m_target, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(m_target, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    m_backup = sqlite3_backup_init(m_target, "main", m_source, "main");
    if (!m_backup) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_target));
        sqlite3_close(m_target);
        sqlite3_close(m_own);
        fail(tr("无法备份笔记本：%1").arg(message));
    }
}

SnapshotCopy::~SnapshotCopy() {
    if (m_backup)
        sqlite3_backup_finish(m_backup);
    sqlite3_close(m_target);
    sqlite3_close(m_own);
}

int SnapshotCopy::done() const {
    return m_backup ? sqlite3_backup_pagecount(m_backup) - sqlite3_backup_remaining(m_backup)
                    : total();
}

int SnapshotCopy::total() const {
    return m_backup ? sqlite3_backup_pagecount(m_backup) : std::max(m_copied, 0);
}

bool SnapshotCopy::step(int pages, int budgetMs) {
    if (m_done)
        return true;
    if (writing(m_source))
        return false;
    QElapsedTimer clock;
    clock.start();
    do {
        const int rc = sqlite3_backup_step(m_backup, std::max(1, pages));
        if (rc == SQLITE_DONE) {
            finish();
            return true;
        }
        // Another program holds the notebook: the next slice tries again.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            return false;
        if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)
            throw NotebookDamaged(tr("笔记本文件已损坏（%1），这次没有备份；以前的备份都还在。")
                                      .arg(QString::fromUtf8(sqlite3_errstr(rc))));
        if (rc != SQLITE_OK) {
            const QString detail = (rc & 0xff) == SQLITE_FULL
                                       ? tr("磁盘空间不足")
                                       : QString::fromUtf8(sqlite3_errstr(rc));
            fail(tr("无法备份笔记本：%1").arg(detail));
        }
        // A write through another connection makes the copy start over: a
        // step that ends with no more done than before has started over.
        const int now = done();
        if (m_copied >= 0 && now <= m_copied && ++m_restarts > m_maxRestarts)
            throw SnapshotBusy(tr("笔记本一直在改动，这次没有备份"));
        m_copied = now;
    } while (clock.elapsed() < budgetMs);
    return false;
}

void SnapshotCopy::finish() {
    m_copied = total();
    const int rc = sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    if (rc != SQLITE_OK)
        fail(tr("无法备份笔记本：%1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    if (sqlite3_close(m_target) != SQLITE_OK)
        fail(tr("无法写入备份文件"));
    m_target = nullptr;
    sqlite3_close(m_own);
    m_own = nullptr;
    m_done = true;
}
