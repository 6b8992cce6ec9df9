// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchContent.h"

#include "BenchNotebook.h"
#include "store/NoteConnection.h"
#include "store/search/ContentCache.h"
#include "store/search/ContentIndex.h"
#include "store/search/ContentSearch.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace BenchContent {

using namespace BenchCommon;

namespace {

bool indexReady(const QString &file) {
    // The reader connection lives until the status has been read and is closed when the function
    // returns.
    const ReadOnlyDb db(file);
    return ContentIndex::status(db.db()) == ContentIndex::Status::Ready;
}

} // namespace

QString indexedPath(int articles, double *buildMs) {
    const QString original = BenchNotebook::path(articles);
    const QString file =
        BenchNotebook::directory() + QStringLiteral("/notebook-%1-content.mdb").arg(articles);
    // A file left by an older build whose index this one does not know would
    // make the program offer to build it again, over the shared file.
    if (QFileInfo::exists(file) && indexReady(file))
        return file;
    // The build works under a ".making" name, so a stopped build never leaves a file at the final
    // name. Leftovers of an earlier stopped build, its cache included, are cleared first.
    const QString making = file + QStringLiteral(".making");
    QFile::remove(making);
    ContentCache::discard(making);
    if (!QFile::copy(original, making))
        throw std::runtime_error("cannot copy the notebook");
    // The copy keeps the original's permissions, so write permission is added for the build.
    QFile::setPermissions(making, QFile::permissions(making) | QFile::WriteOwner);
    {
        // The connection lives only in this block, so it is closed before the file is renamed.
        NoteConnection c;
        c.setDatabase(making);
        c.Connect();
        // The clock starts after the connection is made, so buildMs covers begin, the steps and
        // finish only.
        const auto t = Clock::now();
        ContentIndex::Builder b(c.db(), making);
        b.begin();
        // step(2000) is called again until it returns true.
        while (!b.step(2000)) {
        }
        b.finish();
        if (buildMs)
            *buildMs = msSince(t);
    }
    // QFile::rename does not overwrite an existing file, so the old notebook and its cache go
    // first.
    QFile::remove(file);
    ContentCache::discard(file);
    // The cache goes with its notebook: the log rows it was built against
    // are in the notebook file.
    if (!QFile::rename(making, file) ||
        !QFile::rename(ContentCache::pathFor(making), ContentCache::pathFor(file)))
        throw std::runtime_error("cannot keep the indexed notebook");
    return file;
}

ReadOnlyDb::ReadOnlyDb(const QString &path) {
    // Each reader gets its own Qt connection name, for example "bench-content-1" and then
    // "bench-content-2".
    static int n = 0;
    m_name = QStringLiteral("bench-content-%1").arg(++n);
    if (!ContentSearch::openReader(m_name, path)) {
        // Unregisters the name so a failed open leaves no connection behind.
        QSqlDatabase::removeDatabase(m_name);
        throw std::runtime_error("cannot open the notebook");
    }
}

ReadOnlyDb::~ReadOnlyDb() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase ReadOnlyDb::db() const {
    // false: an existing connection is returned without being reopened.
    return QSqlDatabase::database(m_name, false);
}

qint64 floorScan(const PlainDb &db, const std::string &needle) {
    // ?1 appears four times, so the one bound needle is searched for in all four columns.
    Statement stmt(db, "SELECT NodeId FROM delphi WHERE instr(Title,?1)>0 OR instr(info,?1)>0 "
                       "OR instr(Demoinfo,?1)>0 OR instr(Richinfo,?1)>0");
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The length is given in bytes.
    sqlite3_bind_text(stmt.handle(), 1, needle.c_str(), int(needle.size()), SQLITE_TRANSIENT);
    qint64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.handle())) == SQLITE_ROW)
        ++rows;
    if (rc != SQLITE_DONE)
        stmt.fail();
    return rows;
}

} // namespace BenchContent
