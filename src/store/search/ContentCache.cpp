// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentCache.h"

#include "store/StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace ContentCache {
namespace {

QString uriOf(const QString &path, const QString &mode) {
    QUrl url = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), mode);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// Whether the schema of the cache file can be read at all.
bool readable(const QSqlDatabase &db) {
    QSqlQuery q(db);
    // A failed query or no row both count as unreadable, so a truncated or overwritten file is
    // treated as damaged.
    return q.exec(QStringLiteral("SELECT count(*) FROM main.sqlite_master")) && q.next();
}

} // namespace

QString pathFor(const QString &notebookPath) {
    // A relative path is made absolute and cleaned first, so "./x/../book.qb" and "book.qb" name
    // the same cache.
    return QDir::cleanPath(QFileInfo(notebookPath).absoluteFilePath()) + QStringLiteral("-index");
}

bool open(const QString &name, const QString &notebookPath, Mode mode) {
    const QString cache = pathFor(notebookPath);
    // Create always uses the file, which "rwc" makes when missing; Existing falls back to memory
    // when there is no file.
    const bool onFile = mode == Mode::Create || QFileInfo::exists(cache);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(
        onFile ? uriOf(cache, mode == Mode::Create ? QStringLiteral("rwc") : QStringLiteral("rw"))
               : QStringLiteral(":memory:"));
    // QSQLITE_OPEN_URI is what makes the driver read the mode from the URI; the timeout waits up
    // to 2000 ms on a locked file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
    bool ok = db.open();
    if (!ok && onFile && mode == Mode::Existing) {
        // A cache that cannot be opened for writing (a read-only folder) is
        // no use: the note table is searched by reading it.
        db.setDatabaseName(QStringLiteral(":memory:"));
        ok = db.open();
    }
    // Only an existing file can be damaged: a memory database or a file just created needs no
    // check.
    if (ok && onFile && mode == Mode::Existing && !readable(db)) {
        // Not a database any more (cut short, overwritten): a cache that
        // cannot even be read goes, and the notebook is searched by reading.
        qCWarning(lcStore) << "the content index of" << notebookPath << "is damaged; dropped";
        db.close();
        // The connection is closed before discard, since the files may not be removed while a
        // connection holds them.
        discard(notebookPath);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ok = db.open();
    }
    QSqlQuery q(db);
    // The notebook is only ever read through this connection.
    ok = ok && q.prepare(QStringLiteral("ATTACH DATABASE ? AS note"));
    if (ok) {
        q.addBindValue(uriOf(notebookPath, QStringLiteral("ro")));
        ok = q.exec();
    }
    if (!ok) {
        qCWarning(lcStore) << "cannot open the content search of" << notebookPath
                           << (q.lastError().isValid() ? q.lastError().text()
                                                       : db.lastError().text());
        // The query and the handle are released before removeDatabase, as Qt requires no live use
        // of a connection it forgets.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return ok;
}

void close(const QString &name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool onFile(const QSqlDatabase &db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA database_list")))
        return false;
    // Column 1 is the schema name and column 2 its file, which is empty for an in-memory main
    // database.
    while (q.next())
        if (q.value(1).toString() == QStringLiteral("main"))
            return !q.value(2).toString().isEmpty();
    return false;
}

bool discard(const QString &notebookPath) {
    const QString cache = pathFor(notebookPath);
    bool ok = true;
    for (const QString &f : {cache, cache + QStringLiteral("-journal")})
        if (QFileInfo::exists(f) && !QFile::remove(f))
            ok = false;
    return ok;
}

std::optional<ContentLog::Anchor> anchorOf(const QString &notebookPath) {
    const QString cache = pathFor(notebookPath);
    if (!QFileInfo::exists(cache))
        return std::nullopt;
    // Each call gets its own connection name, and the atomic counter keeps names distinct across
    // threads.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("quillbox-cache-anchor-%1").arg(++counter);
    std::optional<ContentLog::Anchor> anchor;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(uriOf(cache, QStringLiteral("ro")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            // A missing state table makes exec fail, and a missing "seq" row gives null; both
            // return nothing.
            if (q.exec(QStringLiteral("SELECT (SELECT value FROM quillbox_state WHERE "
                                      "name='seq'), (SELECT value FROM quillbox_state WHERE "
                                      "name='stamp')")) &&
                q.next() && !q.value(0).isNull())
                anchor = ContentLog::Anchor{q.value(0).toLongLong(), q.value(1).toByteArray()};
        }
        db.close();
    }
    // Runs after the scope, when no handle or query still uses the connection.
    QSqlDatabase::removeDatabase(name);
    return anchor;
}

} // namespace ContentCache
