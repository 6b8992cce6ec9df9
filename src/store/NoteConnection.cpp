// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteConnection.h"

#include "RowIdentity.h"
#include "StoreError.h"
#include "StoreLog.h"
#include "search/ContentLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
QString newConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("quillbox-%1").arg(++counter);
}

// Whether this process may change the file: the file itself, and its folder,
// where SQLite makes the journal of every write. access() asks the system
// the way a write would (immutable files and read-only mounts included, which
// file mode bits alone would not show).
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
} // namespace

NoteConnection::NoteConnection() : m_connectionName(newConnectionName()) {}

NoteConnection::~NoteConnection() {
    Disconnect();
}

void NoteConnection::Disconnect() {
    m_readOnly = false;
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void NoteConnection::Connect() {
    Disconnect();
    if (m_path.isEmpty()) {
        qCWarning(lcStore) << "no notebook file given";
        throw StoreError(QCoreApplication::translate("TDM", "没有指定数据库文件"));
    }
    const QString absolute = QDir::cleanPath(QFileInfo(m_path).absoluteFilePath());
    // A file this process may not change is opened for reading only, and
    // says so: otherwise it would open as if writable and refuse every write.
    // A missing file is left to the read-write open, which reports it.
    m_readOnly = m_forceReadOnly || (QFileInfo::exists(absolute) && !canWrite(absolute));
    open(absolute, m_readOnly);
    if (!m_readOnly) {
        // With the rollback journal a saved change is only safe once the
        // journal's deletion has reached the disk too; EXTRA syncs the
        // folder after it, so a power cut cannot bring the journal back and
        // roll the save back.
        QSqlQuery pragma(db());
        if (!pragma.exec(QStringLiteral("PRAGMA synchronous=EXTRA"))) {
            const QString detail = pragma.lastError().text();
            pragma = QSqlQuery();
            Disconnect();
            throw StoreError(QCoreApplication::translate("TDM", "无法打开数据库 %1：%2")
                                 .arg(QDir::toNativeSeparators(m_path), detail));
        }
        ContentLog::tidy(db(), absolute);
        // What other programs did to keys while the notebook was closed.
        try {
            RowIdentity::follow(db());
        } catch (const StoreError &e) {
            qCWarning(lcStore).noquote() << "identities not brought up to date:" << e.message();
        }
    }
}

void NoteConnection::open(const QString &absolutePath, bool readOnly) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // The URI form with mode=rw opens an existing file only: a missing
    // notebook is reported, never silently created empty. QUrl encodes
    // "?", "#" and "%" in folder names, which a hand-made "file:" text would not.
    QUrl url = QUrl::fromLocalFile(absolutePath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"),
                       readOnly ? QStringLiteral("ro") : QStringLiteral("rw"));
    url.setQuery(query);
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        const QString detail = db.lastError().text();
        qCWarning(lcStore).noquote() << "cannot open" << m_path << "- SQLite error"
                                     << db.lastError().nativeErrorCode() << detail;
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw StoreError(QCoreApplication::translate("TDM", "无法打开数据库 %1：%2")
                             .arg(QDir::toNativeSeparators(m_path), detail));
    }
}

bool NoteConnection::connected() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase NoteConnection::db() const {
    return QSqlDatabase::database(m_connectionName, false);
}
