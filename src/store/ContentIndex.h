// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SearchKeyword.h"

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// The content index: a full-text table of trigrams over the title, code,
// example and notes of every row, kept in the notebook file beside the note
// table, which it never alters. Triggers on the note table keep it exact
// for every program that writes the file, not only for this one.
//
// The index holds no text of its own (only which rows hold which runs of
// three characters, letter case kept), so it grows the file by about a
// quarter. A keyword of three characters is answered by the index alone, a
// shorter one through the list of indexed trigrams that begin with it, and
// a longer one through the rows holding all of its trigrams, whose texts are
// then read to confirm it.
namespace ContentIndex {

enum class Status {
    Ready,      // built, with its triggers
    Missing,    // can be built
    Unavailable // this file or this SQLite cannot carry one: search by scanning
};

Status status(const QSqlDatabase &db);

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
// and offer to cancel. Everything happens in one transaction: a cancelled
// or failed build leaves the file as it was.
class Builder {
public:
    explicit Builder(const QSqlDatabase &db);
    ~Builder(); // cancels an unfinished build
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    // Starts the transaction and the table. Throws StoreError.
    void begin();
    int total() const { return int(m_keys.size()); }
    int done() const { return int(m_done); }
    // Indexes up to `rows` more rows; true once every row is in. Throws StoreError.
    bool step(int rows = 500);
    // Adds the triggers and commits. Throws StoreError.
    void finish();
    void cancel();

private:
    QSqlDatabase m_db;
    std::vector<qint64> m_keys;
    std::size_t m_done = 0;
    bool m_open = false;
};

// The names the index uses in the file.
QString tableName();
QStringList triggerNames();

} // namespace ContentIndex
