// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentSearch.h"

#include "ContentCache.h"
#include "ContentIndex.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreLog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace C = NoteColumns;

// ---------------------------------------------------------------- ContentHits

ContentHits::ContentHits(const SearchKeyword &keyword, std::vector<qint64> keys)
    : m_keyword(keyword), m_keys(std::move(keys)) {}

bool ContentHits::holds(const NoteTable &table, const NoteRow *row) const {
    return std::binary_search(m_keys.begin(), m_keys.end(), table.key(row));
}

std::optional<std::vector<NoteRow *>> ContentHits::rowsIn(const NoteTable &table) const {
    std::vector<NoteRow *> rows;
    rows.reserve(m_keys.size());
    const auto &all = table.rows();
    if (m_keys.size() * 2 <= all.size()) {
        // Looking up a few keys beats reading the key of every row.
        for (qint64 key : m_keys)
            if (NoteRow *row = table.findByKey(key))
                rows.push_back(row);
        const auto bySeq = [](const NoteRow *a, const NoteRow *b) { return a->seq < b->seq; };
        if (!std::is_sorted(rows.begin(), rows.end(), bySeq))
            std::sort(rows.begin(), rows.end(), bySeq);
        return rows;
    }
    // Most of the table: keys mostly rise with record order, so each is
    // looked for from where the one before was found.
    auto from = m_keys.begin();
    qint64 previous = std::numeric_limits<qint64>::min();
    for (NoteRow *row : all) {
        const qint64 key = table.key(row);
        if (key < previous)
            from = m_keys.begin();
        previous = key;
        std::size_t step = 1;
        auto hi = from;
        while (hi != m_keys.end() && *hi < key) {
            from = hi;
            hi = std::size_t(m_keys.end() - hi) > step ? hi + step : m_keys.end();
            step *= 2;
        }
        from = std::lower_bound(from, hi, key);
        if (from != m_keys.end() && *from == key)
            rows.push_back(row);
    }
    return rows;
}

bool ContentHits::rowMatches(const NoteTable &table, const NoteRow *row) const {
    for (const QString &name : {C::Title, C::Info, C::DemoInfo, C::RichInfo}) {
        const int c = table.columnIndex(name);
        if (c >= 0 && m_keyword.foundIn(NoteCursor::textOf(table.value(row, c))))
            return true;
    }
    return false;
}

void ContentHits::recheck(const NoteTable &table, const NoteRow *row, const QList<int> &columns) {
    if (!columns.isEmpty()) {
        // A write of the read counter or the bookmark flag changes nothing here.
        bool relevant = false;
        for (const QString &name : {C::NodeId, C::Title, C::Info, C::DemoInfo, C::RichInfo})
            relevant = relevant || columns.contains(table.columnIndex(name));
        if (!relevant)
            return;
    }
    const qint64 key = table.key(row);
    const bool matches = rowMatches(table, row);
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    const bool held = it != m_keys.end() && *it == key;
    if (matches && !held)
        m_keys.insert(it, key);
    else if (!matches && held)
        m_keys.erase(it);
}

// ---------------------------------------------------------------- MappedReads

MappedReads::MappedReads(const QSqlDatabase &db) : m_db(db) {
    // SQLite caps the size at what it was built to allow, and reads the rest
    // of a larger file as usual.
    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA main.mmap_size=2147418112"));
    // The notebook's first pages too, up to a bound: all of a small one,
    // where its whole size is little memory, and the start of a large one.
    pragma.exec(QStringLiteral("PRAGMA note.mmap_size=%1").arg(NotebookBytes));
}

MappedReads::~MappedReads() {
    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA main.mmap_size=0"));
    pragma.exec(QStringLiteral("PRAGMA note.mmap_size=0"));
}

// ---------------------------------------------------------------- the worker

class ContentSearch::Worker : public QObject {
public:
    explicit Worker(std::atomic<int> *latest) : m_latest(latest) {}

    void open(const QString &path) {
        close();
        if (path.isEmpty())
            return;
        static std::atomic<int> counter{0};
        m_name = QStringLiteral("quillbox-search-%1").arg(++counter);
        m_path = path;
        if (!openReader(m_name, path))
            m_name.clear();
        m_fileBytes = QFileInfo(ContentCache::pathFor(path)).size();
        if (!m_release) {
            m_release = new QTimer(this);
            m_release->setSingleShot(true);
            m_release->setInterval(ReleaseAfterMs);
            connect(m_release, &QTimer::timeout, this, [this] { m_mapped.reset(); });
        }
    }

    void close() {
        if (m_release)
            m_release->stop();
        m_mapped.reset();
        if (m_name.isEmpty())
            return;
        ContentCache::close(m_name);
        m_name.clear();
    }

    // The index failed other than by a passing lock: it goes, and searches
    // read every row until it is built again.
    void dropIndex() {
        const QString path = m_path;
        close();
        ContentCache::discard(path);
        open(path);
    }

    // Whether the connection can still read its own schema: a cache file
    // overwritten under it makes every statement fail, those of the notebook
    // too.
    bool healthy() const {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(QStringLiteral("SELECT count(*) FROM main.sqlite_master")) && q.next();
    }

    // A cache file that shrank under the mapping of its pages (cut short or
    // emptied by another program) would fault on the next read: the
    // connection lets go of it first.
    void checkCacheFile() {
        const qint64 bytes = QFileInfo(ContentCache::pathFor(m_path)).size();
        if (bytes < m_fileBytes)
            open(m_path);
        m_fileBytes = bytes;
    }

    void search(int generation, const QString &keyword,
                const std::function<void(Result)> &deliver) {
        auto stale = [this, generation] { return m_latest->load() != generation; };
        if (stale())
            return;
        Result r;
        r.generation = generation;
        r.keyword = SearchKeyword(keyword);
        if (r.keyword.isEmpty())
            return;
        if (m_name.isEmpty())
            open(m_path); // a connection that failed earlier gets another chance
        else
            checkCacheFile();
        bool exact = false;
        std::optional<std::vector<qint64>> keys;
        if (!m_name.isEmpty())
            keys = throughIndex(r.keyword, stale, &exact);
        if (ContentIndex::takeDamage() || (!keys && !stale() && !m_name.isEmpty() && !healthy())) {
            dropIndex();
            r.indexLost = true;
            keys.reset();
        }
        if (stale())
            return;
        if (keys) {
            const QSqlDatabase db = QSqlDatabase::database(m_name, false);
            r.indexed = true;
            if (!exact) {
                // The quick answer first, so the tree follows the typing.
                Result quick = r;
                quick.keys = *keys;
                quick.final = false;
                deliver(std::move(quick));
                keys = ContentIndex::confirm(db, r.keyword, *keys, stale);
                if (stale())
                    return;
                r.indexed = bool(keys);
            }
        }
        if (!keys)
            keys = scanned(r.keyword, stale);
        if (stale())
            return;
        // Never left waiting: a notebook that cannot be read at all finds nothing.
        r.keys = keys ? std::move(*keys) : std::vector<qint64>();
        deliver(std::move(r));
    }

private:
    // Every row read; once more through a connection opened afresh when the
    // first attempt failed other than by being stopped.
    std::optional<std::vector<qint64>> scanned(const SearchKeyword &keyword,
                                               const std::function<bool()> &stale) {
        for (int attempt = 0; attempt < 2 && !stale(); ++attempt) {
            if (attempt > 0)
                dropIndex(); // a cache that breaks every statement goes
            else if (m_name.isEmpty())
                open(m_path);
            if (m_name.isEmpty())
                continue;
            auto keys = ContentIndex::scan(QSqlDatabase::database(m_name, false), keyword, stale);
            if (keys)
                return keys;
        }
        return std::nullopt;
    }

    // The index's answer, once it has read the notebook's log; nothing when
    // there is no index or it cannot follow.
    std::optional<std::vector<qint64>>
    throughIndex(const SearchKeyword &keyword, const std::function<bool()> &stale, bool *exact) {
        const QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // The mapping stays while the user goes on typing, and goes after a
        // pause, with the memory its pages take; a small index's costs too
        // little to be worth mapping again.
        if (!m_mapped)
            m_mapped.emplace(db);
        if (m_fileBytes > KeepMappedBytes)
            m_release->start();
        ContentIndex::takeDamage();
        const ContentIndex::WorkLimit limit(db, ContentIndex::mostSteps(db), stale);
        if (!ContentIndex::catchUp(db))
            return std::nullopt;
        auto keys = ContentIndex::candidates(db, keyword, stale, exact);
        qCDebug(lcStore) << "the index answered" << keyword.text() << "in" << limit.used()
                         << "steps";
        return keys;
    }

    static constexpr int ReleaseAfterMs = 120000;
    static constexpr qint64 KeepMappedBytes = 128 << 20;

    std::atomic<int> *m_latest;
    QString m_name;
    QString m_path;
    std::optional<MappedReads> m_mapped;
    QTimer *m_release = nullptr;
    qint64 m_fileBytes = 0;
};

ContentSearch::ContentSearch(QObject *parent) : QObject(parent) {}

ContentSearch::~ContentSearch() {
    stop();
    if (m_thread) {
        Worker *worker = m_worker;
        QMetaObject::invokeMethod(
            worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_worker;
        delete m_thread;
    }
}

void ContentSearch::setDatabase(const QString &path) {
    m_path = path;
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("content search"));
        m_worker = new Worker(&m_latest);
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, path] { worker->open(path); }, Qt::QueuedConnection);
}

int ContentSearch::start(const QString &keyword) {
    const int generation = ++m_latest;
    if (!m_thread)
        return generation;
    Worker *worker = m_worker;
    QPointer<ContentSearch> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, generation, keyword] {
            worker->search(generation, keyword, [self](Result result) {
                // Back on the caller's thread; dropped there too when a newer
                // search began meanwhile or the receiver has gone.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, r = std::move(result)] {
                        if (self && self->m_latest.load() == r.generation && self->m_receiver)
                            self->m_receiver(r);
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
    return generation;
}

void ContentSearch::stop() {
    ++m_latest;
}

void ContentSearch::release() {
    stop();
    if (!m_thread)
        return;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
}

bool ContentSearch::openReader(const QString &name, const QString &path) {
    return ContentCache::open(name, path, ContentCache::Mode::Existing);
}

std::optional<std::vector<qint64>> ContentSearch::run(const QSqlDatabase &db,
                                                      const SearchKeyword &keyword,
                                                      const std::function<bool()> &stop,
                                                      bool *indexed) {
    if (indexed)
        *indexed = false;
    if (keyword.isEmpty())
        return std::nullopt;
    const MappedReads mapped(db);
    ContentIndex::catchUp(db);
    if (auto keys = ContentIndex::find(db, keyword, stop)) {
        if (indexed)
            *indexed = true;
        return keys;
    }
    if (stop())
        return std::nullopt;
    return ContentIndex::scan(db, keyword, stop);
}
