// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContentLog.h"
#include "SearchKeyword.h"

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

// The content index: a full-text table of trigrams over the title, code,
// example and notes of every row, kept in a cache file beside the notebook
// (see ContentCache). The notebook keeps only a log of changed keys (see
// ContentLog), which every search reads first, so the index follows every
// program's writes while no write to the notebook depends on it.
//
// The index holds no text of its own (only which rows hold which runs of
// three characters, letter case kept). A keyword of three characters is
// answered by the index alone, a shorter one through the list of indexed
// trigrams that begin with it, and a longer one through the rows holding
// all of its trigrams, whose texts are then read to confirm it.
//
// A row written after the build is indexed again under a slot of its own
// (negative numbers); the slot it had is listed as dead and left out of
// every answer until the next build. Rows built in have their key as slot.
//
// Every function here takes a search connection (ContentCache::open).
namespace ContentIndex {

enum class Status {
    Ready,      // built, and it is this notebook's
    Missing,    // can be built (none yet, or one that is stale or not this notebook's)
    Unavailable // this notebook or this SQLite cannot carry one: search by scanning
};

Status status(const QSqlDatabase &db);

// Reads the notebook's log of changed rows and indexes them again. False
// when the index cannot follow (none, or too much changed, or a failure):
// the caller then scans, and the index wants a rebuild.
bool catchUp(const QSqlDatabase &db);
// Whether so much of the index is dead slots that a build would pay.
bool worthRebuilding(const QSqlDatabase &db);
// Whether a statement of the index failed on this thread since the last
// call in a way that says the cache is damaged (not a passing lock); clears it.
bool takeDamage();
// The most steps of SQLite's machine the index may take to catch up with
// the log and answer one keyword (WorkLimit) before it is taken for
// damaged: some thirty times what the commonest letters take, at any size.
qint64 mostSteps(const QSqlDatabase &db);

// Bounds the work of every statement on `db` while it lives. `stop` is asked
// every few thousand steps of SQLite's machine and interrupts the statement
// when it says so; past `steps` steps the statement is interrupted too, and
// the index is taken for damaged (takeDamage()): noise in its structure can
// otherwise turn a search into seconds of work instead of an error.
class WorkLimit {
public:
    WorkLimit(const QSqlDatabase &db, qint64 steps, std::function<bool()> stop);
    ~WorkLimit();
    WorkLimit(const WorkLimit &) = delete;
    WorkLimit &operator=(const WorkLimit &) = delete;
    qint64 used() const { return m_used; }

private:
    static int tick(void *self);
    sqlite3 *m_handle;
    qint64 m_steps;
    qint64 m_used = 0;
    std::function<bool()> m_stop;
};

// A few quick reads of the index that fail when its pages are damaged.
bool probe(const QSqlDatabase &db);
// Whether the notebook's cache file holds an index that searches can use
// as it is: this notebook's, undamaged as far as a quick look shows, up to
// date with the log, and not mostly dead slots.
bool usable(const QString &notebookPath);

// Keys (NodeId) of the rows whose title, code, example or notes hold the
// keyword, ascending. Uses the index; nullopt when `stop` said to stop or the
// index could not answer (the caller then scans). Throws nothing.
std::optional<std::vector<qint64>> find(const QSqlDatabase &db, const SearchKeyword &keyword,
                                        const std::function<bool()> &stop);

// The rows the index names for the keyword, without reading their texts.
// `exact` tells whether they all hold it; when not, confirm() weeds out the
// few that hold its trigrams apart.
std::optional<std::vector<qint64>> candidates(const QSqlDatabase &db, const SearchKeyword &keyword,
                                              const std::function<bool()> &stop, bool *exact);
// Keeps the candidate rows whose texts hold the keyword.
std::optional<std::vector<qint64>> confirm(const QSqlDatabase &db, const SearchKeyword &keyword,
                                           const std::vector<qint64> &candidates,
                                           const std::function<bool()> &stop);

// The same answer by reading every row. Nullopt when stopped or on error.
std::optional<std::vector<qint64>> scan(const QSqlDatabase &db, const SearchKeyword &keyword,
                                        const std::function<bool()> &stop);

// Builds the index a slice at a time, so that the caller can show progress
// and offer to cancel. The notebook gets its log first (the one write it
// sees), then the cache file is made afresh in one transaction: a cancelled
// or failed build leaves the notebook as it was and no cache behind.
class Builder {
public:
    // `notebook` is the program's own connection, which may write.
    Builder(const QSqlDatabase &notebook, const QString &notebookPath);
    ~Builder(); // cancels an unfinished build
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    // Adds the log to the notebook, starts the cache. Throws StoreError.
    void begin();
    int total() const { return int(m_keys.size()); }
    int done() const { return int(m_done); }
    // Indexes up to `rows` more rows; true once every row is in. Throws StoreError.
    bool step(int rows = 500);
    // Commits the cache. Throws StoreError.
    void finish();
    void cancel();

private:
    QSqlDatabase cache() const;

    QSqlDatabase m_notebook;
    QString m_path;
    QString m_name;
    ContentLog::Anchor m_anchor;
    bool m_createdLog = false;
    std::vector<qint64> m_keys;
    std::size_t m_done = 0;
    bool m_open = false;
};

// The name of the full-text table in the cache file.
QString tableName();

} // namespace ContentIndex
