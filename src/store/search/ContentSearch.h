// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SearchKeyword.h"
#include "store/NoteCursor.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class NoteTable;

// The rows a content search found, as a selection for the folder tree's
// cursor. A row written while it is shown is judged again by its own texts
// at once, so a save shows in the result without another search.
class ContentHits : public RowSelection {
public:
    ContentHits(const SearchKeyword &keyword, std::vector<qint64> keys);

    const SearchKeyword &keyword() const { return m_keyword; }
    const std::vector<qint64> &keys() const { return m_keys; } // ascending

    bool holds(const NoteTable &table, const NoteRow *row) const override;
    void recheck(const NoteTable &table, const NoteRow *row, const QList<int> &columns) override;
    std::optional<std::vector<NoteRow *>> rowsIn(const NoteTable &table) const override;
    // Whether the row's title, code, example or notes hold the keyword.
    bool rowMatches(const NoteTable &table, const NoteRow *row) const;

private:
    SearchKeyword m_keyword;
    std::vector<qint64> m_keys;
};

// Maps the index's cache file into memory for the span of one search, where
// mapped reads spare a copy of every page of the index it reads, and the
// notebook up to a bound. The rest of a large notebook is read as usual: its
// texts are most of its size, and a search that reads them all would
// otherwise leave them all counted as the program's own memory.
class MappedReads {
public:
    // How much of the notebook is mapped at most.
    static constexpr qint64 NotebookBytes = 48ll << 20;

    explicit MappedReads(const QSqlDatabase &db);
    ~MappedReads();
    MappedReads(const MappedReads &) = delete;
    MappedReads &operator=(const MappedReads &) = delete;

private:
    QSqlDatabase m_db;
};

// Content searches on a thread of their own, over a read-only connection of
// their own, so that typing never waits for one: a newer keyword makes the
// older search stop at its next check and its answer is never delivered.
// The record sets stay on the caller's thread; only keys come back.
class ContentSearch : public QObject {
    Q_OBJECT
public:
    struct Result {
        int generation = 0;
        SearchKeyword keyword;
        std::vector<qint64> keys; // ascending
        bool indexed = false;     // answered through the content index
        // False for the index's quick answer to a long keyword, which may
        // still hold a row whose texts have the keyword's trigrams apart;
        // the final answer follows at once.
        bool final = true;
        // The index failed and was let go; the search read every row.
        bool indexLost = false;
    };

    explicit ContentSearch(QObject *parent = nullptr);
    ~ContentSearch() override;

    void setDatabase(const QString &path);
    // Called on this object's thread with the answers to the newest search.
    void setReceiver(std::function<void(const Result &)> receiver) {
        m_receiver = std::move(receiver);
    }
    // Starts a search and returns its number; any older one is dropped.
    int start(const QString &keyword);
    // Drops whatever is running or waiting.
    void stop();
    // Closes the search connection and waits until it is closed, so that
    // the cache file can be built anew; setDatabase() opens it again.
    void release();
    int latest() const { return m_latest.load(); }

    // One search on the calling thread: through the index, brought up to
    // date first, where there is one, else by reading every row. Nullopt
    // when `stop` said so.
    static std::optional<std::vector<qint64>> run(const QSqlDatabase &db,
                                                  const SearchKeyword &keyword,
                                                  const std::function<bool()> &stop,
                                                  bool *indexed = nullptr);

    // Opens the connection `name` that searches go through, as the search
    // thread does: the index's cache (if any) with the notebook attached for
    // reading only. False when it cannot be opened.
    static bool openReader(const QString &name, const QString &path);

private:
    class Worker;

    std::atomic<int> m_latest{0};
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    QString m_path;
    std::function<void(const Result &)> m_receiver;
};
