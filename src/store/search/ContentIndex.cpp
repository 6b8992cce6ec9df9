// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentIndex.h"

#include "ContentCache.h"
#include "RawStatement.h"

#include "store/CaseFold.h"
#include "store/NoteColumns.h"
#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <memory>
#include <sqlite3.h>

namespace ContentIndex {
namespace {

namespace C = NoteColumns;

const QString Table = QStringLiteral("quillbox_content");
const QString Terms = QStringLiteral("quillbox_content_terms");
// In the cache file: where the log was read up to, and the next slot.
const QString State = QStringLiteral("quillbox_state");
// Slots whose rows were indexed again or deleted after the build.
const QString Dead = QStringLiteral("quillbox_dead");
// Slots of rows indexed after the build, with their keys.
const QString Moved = QStringLiteral("quillbox_moved");
// The keys the index was built with.
const QString Keys = QStringLiteral("quillbox_keys");

// Set when a statement of the index fails other than by a passing lock.
thread_local bool t_damaged = false;

// Notes a failed statement of the index. SQLite's busy, locked and
// interrupted mean "not now"; anything else means the cache cannot be
// trusted.
void noteFailure(const QSqlQuery &q) {
    const QSqlError e = q.lastError();
    if (!e.isValid())
        return;
    const int primary = e.nativeErrorCode().toInt() & 0xff;
    if (primary != 5 && primary != 6 && primary != 9)
        t_damaged = true;
}

// What the slots the index answers with stand for: dead ones are left out,
// moved ones name their key, and every other slot is its row's key.
struct Slots {
    std::vector<qint64> dead; // ascending
    QHash<qint64, qint64> moved;
};

std::optional<Slots> loadSlots(const QSqlDatabase &db) {
    Slots s;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT slot FROM %1 ORDER BY slot").arg(Dead))) {
        noteFailure(q);
        return std::nullopt;
    }
    while (q.next())
        s.dead.push_back(q.value(0).toLongLong());
    if (!q.exec(QStringLiteral("SELECT slot, key FROM %1").arg(Moved))) {
        noteFailure(q);
        return std::nullopt;
    }
    while (q.next())
        s.moved.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
    return s;
}

// The keys of the rows that ascending `numbers` stand for, ascending.
std::vector<qint64> keysOfSlots(const Slots &map, std::vector<qint64> numbers) {
    if (map.dead.empty() && map.moved.isEmpty())
        return numbers;
    std::vector<qint64> keys;
    keys.reserve(numbers.size());
    auto dead = map.dead.begin();
    bool sorted = true;
    for (qint64 slot : numbers) {
        while (dead != map.dead.end() && *dead < slot)
            ++dead;
        if (dead != map.dead.end() && *dead == slot)
            continue;
        qint64 key = slot;
        if (slot < 0) {
            const auto it = map.moved.constFind(slot);
            if (it == map.moved.constEnd())
                continue;
            key = it.value();
        }
        sorted = sorted && (keys.empty() || keys.back() < key);
        keys.push_back(key);
    }
    if (!sorted) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    return keys;
}

// Separates the texts of a row in the index, and two of them end it, so
// that every character of every text begins a trigram: a keyword of one or
// two characters is then found through the trigrams it begins. A keyword
// never holds it at either end (the search box trims such characters).
constexpr char16_t Separator = 0x01;

// Rows read per statement when candidates are confirmed.
constexpr int KeyBatch = 400;
// Trigrams of a long keyword put to the index; the texts confirm the rest.
constexpr int MaxWindows = 16;
// Trigrams asked for in one statement for a keyword of one or two characters.
constexpr qsizetype TermsPerStatement = 48;
// Letter-case spellings of one trigram or prefix put to the index.
constexpr int MaxSpellings = 64;

QString tr(const char *text) {
    return QCoreApplication::translate("ContentIndex", text);
}

using SqlText::quoteIdentifier;

// The indexed text of a row, as SQL over the row `alias` (new, old or the table).
QString bodyOf(const QString &alias) {
    QStringList parts;
    for (const QString &c : {C::Title, C::Info, C::DemoInfo, C::RichInfo})
        parts << QStringLiteral("coalesce(%1.%2,'')").arg(alias, quoteIdentifier(c));
    return parts.join(QStringLiteral("||char(1)||")) + QStringLiteral("||char(1,1)");
}

QString errorText(const QSqlQuery &q) {
    return q.lastError().text();
}

void run(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql))
        throw StoreError(tr("无法建立全文索引：%1").arg(errorText(q)));
}

// Every spelling of a run of folded code points, or none when there are
// more than MaxSpellings.
QStringList spellings(const char32_t *codes, int count) {
    std::vector<std::vector<char32_t>> sets;
    std::size_t product = 1;
    for (int i = 0; i < count; ++i) {
        sets.push_back(CaseFold::spellings(codes[i]));
        product *= sets.back().size();
        if (product > MaxSpellings)
            return {};
    }
    QStringList out;
    std::vector<std::size_t> at(count, 0);
    for (;;) {
        std::u32string s;
        for (int i = 0; i < count; ++i)
            s.push_back(sets[i][at[i]]);
        out << QString::fromUcs4(s.data(), qsizetype(s.size()));
        int i = count - 1;
        while (i >= 0 && ++at[i] == sets[i].size())
            at[i--] = 0;
        if (i < 0)
            break;
    }
    return out;
}

QString phrase(const QString &text) {
    QString q = text;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// The first text after every text that begins with `prefix`.
QString pastPrefix(const QString &prefix) {
    std::u32string codes = prefix.toStdU32String();
    char32_t &last = codes.back();
    last = (last == 0xD7FF) ? 0xE000 : last + 1;
    return QString::fromStdU32String(codes);
}

// The indexed trigrams that begin with one of the spellings of a keyword of
// one or two characters. Nullopt on error.
std::optional<QStringList> termsBeginning(const QSqlDatabase &db, const SearchKeyword &keyword,
                                          const std::function<bool()> &stop) {
    const QStringList prefixes = spellings(keyword.codes().data(), int(keyword.codes().size()));
    if (prefixes.isEmpty())
        return std::nullopt;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.%1 "
                               "USING fts5vocab(main, %2, 'row')")
                    .arg(Terms, Table))) {
        noteFailure(q);
        return std::nullopt;
    }
    QStringList terms;
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT term FROM temp.%1 WHERE term >= ? AND term < ?").arg(Terms)))
        return std::nullopt;
    for (const QString &prefix : prefixes) {
        if (stop())
            return std::nullopt;
        q.addBindValue(prefix);
        q.addBindValue(pastPrefix(prefix));
        if (!q.exec()) {
            noteFailure(q);
            return std::nullopt;
        }
        while (q.next())
            terms << q.value(0).toString();
    }
    return terms;
}

// Runs `sql`, a "SELECT CAST(group_concat(key) AS BLOB) ..." over keys, and
// returns them ascending. One text of keys costs far less than a step of
// the statement for each.
std::optional<std::vector<qint64>> keysOf(QSqlQuery &q) {
    if (!q.exec() || !q.next())
        return std::nullopt;
    const QByteArray list = q.value(0).toByteArray();
    q.finish();
    std::vector<qint64> keys;
    keys.reserve(std::size_t(list.size() / 6 + 1));
    const char *p = list.constData();
    const char *end = p + list.size();
    while (p < end) {
        qint64 key = 0;
        const auto [next, ec] = std::from_chars(p, end, key);
        if (ec != std::errc())
            return std::nullopt;
        keys.push_back(key);
        p = next < end && *next == ',' ? next + 1 : next;
        if (p == next && p < end)
            return std::nullopt;
    }
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    return keys;
}

const QString MatchingKeys =
    QStringLiteral("SELECT CAST(group_concat(rowid) AS BLOB) FROM %1 WHERE %1 MATCH ?");

// The keys of the rows the index names for any of `terms`, ascending.
std::optional<std::vector<qint64>> rowsHolding(const QSqlDatabase &db, const Slots &map,
                                               const QStringList &terms,
                                               const std::function<bool()> &stop) {
    std::vector<qint64> keys, merged;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(MatchingKeys.arg(Table)))
        return std::nullopt;
    // One statement per slice of terms: a newer keyword can stop this one
    // between them.
    for (qsizetype from = 0; from < terms.size(); from += TermsPerStatement) {
        if (stop())
            return std::nullopt;
        QStringList quoted;
        for (const QString &t : terms.mid(from, TermsPerStatement))
            quoted << phrase(t);
        q.addBindValue(quoted.join(QStringLiteral(" OR ")));
        auto found = keysOf(q);
        if (!found) {
            noteFailure(q);
            return std::nullopt;
        }
        const auto part = keysOfSlots(map, std::move(*found));
        merged.clear();
        std::set_union(keys.begin(), keys.end(), part.begin(), part.end(),
                       std::back_inserter(merged));
        keys.swap(merged);
    }
    return keys;
}

// Every key of the note table, ascending, as the index knows them: the keys
// it was built with, less those whose rows went or changed since, and the
// keys of rows indexed since. Reading them from the note table itself would
// read every page of it. A key whose row went meanwhile may be among them;
// the texts read later leave it out.
std::optional<std::vector<qint64>> allKeys(const QSqlDatabase &db, const Slots &map) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT CAST(group_concat(key) AS BLOB) FROM main.%1").arg(Keys)))
        return std::nullopt;
    auto built = keysOf(q);
    if (!built) {
        noteFailure(q);
        return std::nullopt;
    }
    std::vector<qint64> live, keys;
    std::set_difference(built->begin(), built->end(),
                        std::lower_bound(map.dead.begin(), map.dead.end(), 0), map.dead.end(),
                        std::back_inserter(live));
    std::vector<qint64> moved(map.moved.cbegin(), map.moved.cend());
    std::sort(moved.begin(), moved.end());
    std::set_union(live.begin(), live.end(), moved.begin(), moved.end(), std::back_inserter(keys));
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The first three code points of `text` from `at`, or nothing.
QString trigramAt(const QString &text, qsizetype at) {
    qsizetype end = at;
    for (int i = 0; i < 3; ++i) {
        if (end >= text.size())
            return {};
        CaseFold::codePointAt(text, end, &end);
    }
    return text.mid(at, end - at);
}

// A keyword of one or two characters that most rows hold (a common letter)
// begins thousands of trigrams: asking the index for all of them, or even
// listing them, costs more than reading texts. Rows spread over the table
// tell how common the keyword is and which few trigrams name most of the
// rows that hold it. The index is asked for those; the texts of the other
// rows are read, and those that hold the keyword through a rarer trigram
// join the answer, which is therefore exact whatever the rows read showed.
//
// Nullopt when asking for every trigram is the cheaper way, or on error
// (`failed` then set).
std::optional<std::vector<qint64>> commonKeyword(const QSqlDatabase &db, const Slots &map,
                                                 const SearchKeyword &keyword,
                                                 const std::function<bool()> &stop, bool *failed) {
    *failed = false;
    constexpr int SampleRows = 128;
    constexpr int FewestSampled = 32;
    QSqlQuery range(db);
    // Each in a query of its own, so that each is one step down the key.
    if (!range.exec(QStringLiteral("SELECT (SELECT min(%1) FROM %2), (SELECT max(%1) FROM %2)")
                        .arg(quoteIdentifier(C::NodeId), quoteIdentifier(C::Table))) ||
        !range.next())
        return std::nullopt;
    const qint64 lowest = range.value(0).toLongLong();
    const qint64 highest = range.value(1).toLongLong();
    if (highest - lowest < FewestSampled)
        return std::nullopt;

    // The trigrams that begin an occurrence, per sampled row that has one.
    std::vector<QSet<QString>> holding;
    int sampled = 0;
    qint64 trigrams = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT %1,%2,%3,%4,%5 FROM %6 WHERE %1>=? ORDER BY %1 "
                                      "LIMIT 1")
                           .arg(quoteIdentifier(C::NodeId), quoteIdentifier(C::Title),
                                quoteIdentifier(C::Info), quoteIdentifier(C::DemoInfo),
                                quoteIdentifier(C::RichInfo), quoteIdentifier(C::Table))))
            return std::nullopt;
        const long double span = (long double)highest - (long double)lowest;
        // Every fourth row first: a keyword that few of them hold is no
        // common one, and the rest need not be read.
        std::vector<int> order;
        for (int pass = 0; pass < 4; ++pass)
            for (int i = pass; i < SampleRows; i += 4)
                order.push_back(i);
        std::vector<qint64> seen;
        for (int i : order) {
            if (sampled == FewestSampled && holding.size() * 4 < std::size_t(sampled))
                return std::nullopt;
            q.bindValue(0, lowest + qint64(span * i / SampleRows));
            if (!q.exec())
                return std::nullopt;
            if (!q.next())
                continue;
            const qint64 key = q.value(0).toLongLong();
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                continue;
            seen.push_back(key);
            ++sampled;
            // The row's text as the index holds it.
            const QChar sep(Separator);
            const QString body = q.value(1).toString() + sep + q.value(2).toString() + sep +
                                 q.value(3).toString() + sep + q.value(4).toString() + sep + sep;
            QSet<QString> terms;
            for (const SearchKeyword::Span &at : keyword.find(body)) {
                const QString t = trigramAt(body, at.start);
                if (!t.isEmpty())
                    terms.insert(t);
            }
            trigrams += terms.size();
            if (!terms.isEmpty())
                holding.push_back(std::move(terms));
        }
    }
    if (sampled < FewestSampled || holding.empty())
        return std::nullopt;

    // Trigrams that together name the sampled rows holding the keyword,
    // chosen greedily, with how many of those rows each names.
    QStringList cover;
    std::vector<bool> named(holding.size(), false);
    std::size_t namedRows = 0;
    double coverRows = 0; // rows the chosen trigrams name in all, counted once per trigram
    while (namedRows < holding.size() && cover.size() < TermsPerStatement) {
        QHash<QString, int> gain;
        for (std::size_t r = 0; r < holding.size(); ++r)
            if (!named[r])
                for (const QString &t : holding[r])
                    ++gain[t];
        QString best;
        int bestGain = 0;
        for (auto it = gain.constBegin(); it != gain.constEnd(); ++it)
            if (it.value() > bestGain || (it.value() == bestGain && it.key() < best)) {
                best = it.key();
                bestGain = it.value();
            }
        cover << best;
        int heldBy = 0;
        for (std::size_t r = 0; r < holding.size(); ++r) {
            if (holding[r].contains(best)) {
                ++heldBy;
                if (!named[r]) {
                    named[r] = true;
                    ++namedRows;
                }
            }
        }
        coverRows += double(heldBy);
    }

    // Costs per sampled row, in the time the index takes to name one row
    // for one trigram.
    constexpr double ReadRow = 40;   // reading and testing a row's texts
    constexpr double ListRow = 2;    // listing a key of the table
    constexpr double ListTerm = 1.2; // listing every trigram, then asking for it
    const double everyTrigram = ListTerm * double(trigrams);
    const double throughCover =
        coverRows + ListRow * sampled + ReadRow * double(sampled - qint64(namedRows));
    if (throughCover >= everyTrigram)
        return std::nullopt;

    *failed = true;
    const auto covered = rowsHolding(db, map, cover, stop);
    if (!covered)
        return std::nullopt;
    const auto all = allKeys(db, map);
    if (!all || stop())
        return std::nullopt;
    std::vector<qint64> rest;
    std::set_difference(all->begin(), all->end(), covered->begin(), covered->end(),
                        std::back_inserter(rest));
    const auto confirmed = confirm(db, keyword, rest, stop);
    if (!confirmed)
        return std::nullopt;
    std::vector<qint64> keys;
    keys.reserve(covered->size() + confirmed->size());
    std::set_union(covered->begin(), covered->end(), confirmed->begin(), confirmed->end(),
                   std::back_inserter(keys));
    *failed = false;
    return keys;
}

// The searched texts of a row as SQL, each as the bytes the file holds:
// turning them into UTF-16 would cost more than the search itself.
QString textsAsBytes(const QStringList &columns) {
    QStringList out;
    for (const QString &c : columns)
        out << QStringLiteral("CAST(%1 AS BLOB)").arg(quoteIdentifier(c));
    return out.join(u',');
}

} // namespace

std::optional<std::vector<qint64>> confirm(const QSqlDatabase &db, const SearchKeyword &keyword,
                                           const std::vector<qint64> &candidates,
                                           const std::function<bool()> &stop) {
    std::vector<qint64> found;
    const QStringList texts{C::Title, C::Info, C::DemoInfo, C::RichInfo};
    const QString select =
        QStringLiteral("SELECT %1,%2 FROM %3 WHERE %1 IN (%4)")
            .arg(quoteIdentifier(C::NodeId), textsAsBytes(texts), quoteIdentifier(C::Table));
    std::unique_ptr<RawStatement> q;
    std::size_t prepared = 0;
    for (std::size_t from = 0; from < candidates.size(); from += KeyBatch) {
        if (stop())
            return std::nullopt;
        const std::size_t n = std::min<std::size_t>(KeyBatch, candidates.size() - from);
        if (n != prepared) {
            q = std::make_unique<RawStatement>(db, select.arg(SqlText::placeholders(n)));
            if (!q->ok())
                return std::nullopt;
            prepared = n;
        }
        q->reset();
        for (std::size_t i = 0; i < n; ++i)
            q->bind(int(i + 1), candidates[from + i]);
        while (q->next()) {
            for (int c = 1; c <= int(texts.size()); ++c) {
                if (!q->isNull(c) && keyword.foundInUtf8(q->bytes(c))) {
                    found.push_back(q->integer(0));
                    break;
                }
            }
        }
        if (q->failed())
            return std::nullopt;
    }
    std::sort(found.begin(), found.end());
    return found;
}

namespace {

bool hasTable(const QSqlDatabase &db, const QString &type, const QString &name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type=? AND name=?"));
    q.addBindValue(type);
    q.addBindValue(name);
    return q.exec() && q.next();
}

std::optional<QVariant> stateValue(const QSqlDatabase &db, const QString &name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM main.%1 WHERE name=?").arg(State));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0);
}

bool setState(QSqlQuery &q, const QString &name, const QVariant &value) {
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO main.%1(name, value) VALUES(?, ?)").arg(State));
    q.addBindValue(name);
    q.addBindValue(value);
    return q.exec();
}

// Whether the note table can be indexed at all: keyed by NodeId as the
// row's own key, with the four texts, and no negative keys (those number
// the slots of rows indexed again).
bool indexable(const QSqlDatabase &db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(C::Table))))
        return false;
    bool keyIsRowid = false;
    int texts = 0;
    int keys = 0;
    while (q.next()) {
        const QString name = q.value(1).toString();
        const bool pk = q.value(5).toInt() > 0;
        keys += pk ? 1 : 0;
        if (name.compare(C::NodeId, Qt::CaseInsensitive) == 0)
            keyIsRowid = pk && q.value(2).toString().compare(QStringLiteral("INTEGER"),
                                                             Qt::CaseInsensitive) == 0;
        for (const QString &c : {C::Title, C::Info, C::DemoInfo, C::RichInfo})
            if (name.compare(c, Qt::CaseInsensitive) == 0)
                ++texts;
    }
    if (!keyIsRowid || keys != 1 || texts != 4)
        return false;
    return q.exec(QStringLiteral("SELECT min(%1) FROM %2")
                      .arg(quoteIdentifier(C::NodeId), quoteIdentifier(C::Table))) &&
           q.next() && q.value(0).toLongLong() >= 0;
}

// Whether this SQLite has the full-text module with trigrams.
bool fullTextAvailable(const QSqlDatabase &db) {
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral(
            "CREATE VIRTUAL TABLE temp.quillbox_probe USING fts5(x, tokenize='trigram')")))
        return false;
    probe.exec(QStringLiteral("DROP TABLE temp.quillbox_probe"));
    return true;
}

// The log row the cache has read up to, when it is still in the notebook
// with the same stamp: only then does the cache describe this notebook.
bool anchorHolds(const QSqlDatabase &db) {
    const auto seq = stateValue(db, QStringLiteral("seq"));
    const auto stamp = stateValue(db, QStringLiteral("stamp"));
    if (!seq || !stamp || !ContentLog::installed(db, QStringLiteral("note")))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT stamp FROM note.%1 WHERE seq=?").arg(ContentLog::tableName()));
    q.addBindValue(seq->toLongLong());
    return q.exec() && q.next() && q.value(0).toByteArray() == stamp->toByteArray() &&
           !stamp->toByteArray().isEmpty();
}

} // namespace

QString tableName() {
    return Table;
}

Status status(const QSqlDatabase &db) {
    if (!db.isOpen() || !indexable(db))
        return Status::Unavailable;
    if (ContentCache::onFile(db) && hasTable(db, QStringLiteral("table"), Table) &&
        hasTable(db, QStringLiteral("table"), Keys) && anchorHolds(db))
        return Status::Ready;
    return fullTextAvailable(db) ? Status::Missing : Status::Unavailable;
}

namespace {
constexpr int StepsPerTick = 4096;
} // namespace

qint64 mostSteps(const QSqlDatabase &db) {
    constexpr qint64 Least = 20'000'000, PerRow = 200;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT max(%1) FROM %2")
                    .arg(quoteIdentifier(C::NodeId), quoteIdentifier(C::Table))) ||
        !q.next())
        return Least;
    return std::max(Least, PerRow * q.value(0).toLongLong());
}

WorkLimit::WorkLimit(const QSqlDatabase &db, qint64 steps, std::function<bool()> stop)
    : m_handle(RawStatement::handleOf(db)), m_steps(steps), m_stop(std::move(stop)) {
    if (m_handle)
        sqlite3_progress_handler(m_handle, StepsPerTick, &WorkLimit::tick, this);
}

WorkLimit::~WorkLimit() {
    if (m_handle)
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
}

int WorkLimit::tick(void *self) {
    auto *limit = static_cast<WorkLimit *>(self);
    limit->m_used += StepsPerTick;
    if (limit->m_used > limit->m_steps) {
        t_damaged = true;
        return 1;
    }
    return limit->m_stop && limit->m_stop() ? 1 : 0;
}

bool takeDamage() {
    const bool damaged = t_damaged;
    t_damaged = false;
    return damaged;
}

bool catchUp(const QSqlDatabase &db) {
    if (status(db) != Status::Ready)
        return false;
    const qint64 from = stateValue(db, QStringLiteral("seq"))->toLongLong();
    const auto nextSlot = stateValue(db, QStringLiteral("slot"));
    if (!nextSlot)
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT seq, key, stamp FROM note.%1 WHERE seq > ? ORDER BY seq")
                  .arg(ContentLog::tableName()));
    q.addBindValue(from);
    if (!q.exec())
        return false;
    std::vector<qint64> changed;
    qint64 lastSeq = from;
    QByteArray lastStamp;
    while (q.next()) {
        lastSeq = q.value(0).toLongLong();
        lastStamp = q.value(2).toByteArray();
        if (!q.value(1).isNull())
            changed.push_back(q.value(1).toLongLong());
    }
    if (lastSeq == from)
        return true;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // Past this many rows a build (with its progress dialog) is the quicker way.
    constexpr std::size_t MostToFollow = 5000;
    if (changed.size() > MostToFollow)
        return false;

    qint64 slot = nextSlot->toLongLong();
    if (!q.exec(QStringLiteral("BEGIN"))) {
        noteFailure(q);
        return false;
    }
    QSqlQuery findMoved(db), kill(db), forget(db), add(db), remember(db);
    bool ok =
        findMoved.prepare(QStringLiteral("SELECT slot FROM main.%1 WHERE key=?").arg(Moved)) &&
        kill.prepare(QStringLiteral("INSERT OR IGNORE INTO main.%1(slot) VALUES(?)").arg(Dead)) &&
        forget.prepare(QStringLiteral("DELETE FROM main.%1 WHERE key=?").arg(Moved)) &&
        add.prepare(QStringLiteral("INSERT INTO main.%1(rowid, body) SELECT ?, %2 FROM %3 "
                                   "WHERE %4=?")
                        .arg(Table, bodyOf(quoteIdentifier(C::Table)), quoteIdentifier(C::Table),
                             quoteIdentifier(C::NodeId))) &&
        remember.prepare(QStringLiteral("INSERT INTO main.%1(slot, key) VALUES(?, ?)").arg(Moved));
    for (std::size_t i = 0; ok && i < changed.size(); ++i) {
        const qint64 key = changed[i];
        // The slot that holds the row's old text is dead from now on.
        findMoved.bindValue(0, key);
        ok = findMoved.exec();
        const bool moved = ok && findMoved.next();
        const qint64 old = moved ? findMoved.value(0).toLongLong() : key;
        findMoved.finish();
        if (ok && (moved || key >= 0)) {
            kill.bindValue(0, old);
            ok = kill.exec();
        }
        forget.bindValue(0, key);
        ok = ok && forget.exec();
        // A row still there gets a new slot with its text as it is now.
        add.bindValue(0, slot);
        add.bindValue(1, key);
        ok = ok && add.exec();
        if (ok && add.numRowsAffected() > 0) {
            remember.bindValue(0, slot);
            remember.bindValue(1, key);
            ok = remember.exec();
            --slot;
        }
        if (!ok) {
            for (const QSqlQuery *failed : {&findMoved, &kill, &forget, &add, &remember})
                noteFailure(*failed);
        }
    }
    ok = ok && setState(q, QStringLiteral("seq"), lastSeq) &&
         setState(q, QStringLiteral("stamp"), lastStamp) &&
         setState(q, QStringLiteral("slot"), slot);
    if (!ok || !q.exec(QStringLiteral("COMMIT"))) {
        noteFailure(q);
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

bool worthRebuilding(const QSqlDatabase &db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT (SELECT count(*) FROM main.%1), (SELECT count(*) FROM %2)")
                    .arg(Dead, quoteIdentifier(C::Table))) ||
        !q.next())
        return false;
    const qint64 dead = q.value(0).toLongLong();
    return dead > 1000 && dead * 4 > q.value(1).toLongLong();
}

bool probe(const QSqlDatabase &db) {
    if (status(db) != Status::Ready)
        return false;
    // Rows spread over the table: each must be found by a trigram of its own
    // text in the slot it was built in (or moved to).
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT min(%1), max(%1) FROM %2")
                    .arg(quoteIdentifier(C::NodeId), quoteIdentifier(C::Table))) ||
        !q.next())
        return false;
    const qint64 lowest = q.value(0).toLongLong(), highest = q.value(1).toLongLong();
    if (q.value(0).isNull())
        return true;
    const auto map = loadSlots(db);
    if (!map)
        return false;
    QHash<qint64, qint64> slotOf;
    for (auto it = map->moved.constBegin(); it != map->moved.constEnd(); ++it)
        slotOf.insert(it.value(), it.key());
    QSqlQuery row(db), match(db);
    row.setForwardOnly(true);
    if (!row.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1>=? ORDER BY %1 LIMIT 1")
                         .arg(quoteIdentifier(C::NodeId), bodyOf(quoteIdentifier(C::Table)),
                              quoteIdentifier(C::Table))) ||
        !match.prepare(
            QStringLiteral("SELECT 1 FROM main.%1 WHERE %1 MATCH ? AND rowid=?").arg(Table)))
        return false;
    constexpr int Probes = 12;
    for (int i = 0; i < Probes; ++i) {
        row.bindValue(0, lowest + qint64((long double)(highest - lowest) * i / (Probes - 1)));
        if (!row.exec())
            return false;
        if (!row.next())
            continue;
        const qint64 key = row.value(0).toLongLong();
        const QString body = row.value(1).toString();
        const qint64 slot = slotOf.value(key, key);
        if (std::binary_search(map->dead.begin(), map->dead.end(), slot))
            continue;
        // Trigrams from the start, the middle and the end of the row's text.
        for (qsizetype at : {qsizetype(0), body.size() / 2, body.size() - 3}) {
            const QString t = trigramAt(body, std::max<qsizetype>(at, 0));
            if (t.isEmpty() || t.contains(QChar(Separator)))
                continue;
            match.bindValue(0, phrase(t));
            match.bindValue(1, slot);
            if (!match.exec()) {
                noteFailure(match);
                return false;
            }
            if (!match.next())
                return false;
            match.finish();
        }
    }
    return true;
}

std::optional<std::vector<qint64>> candidates(const QSqlDatabase &db, const SearchKeyword &keyword,
                                              const std::function<bool()> &stop, bool *exact) {
    *exact = false;
    const std::vector<char32_t> &codes = keyword.codes();
    if (codes.empty() || status(db) != Status::Ready)
        return std::nullopt;
    const auto map = loadSlots(db);
    if (!map)
        return std::nullopt;
    const int n = int(codes.size());
    const bool plain = std::find(codes.begin(), codes.end(), char32_t(Separator)) == codes.end();
    if (n <= 2) {
        if (plain) {
            bool failed = false;
            auto keys = commonKeyword(db, *map, keyword, stop, &failed);
            if (keys || failed) {
                *exact = bool(keys);
                return keys;
            }
        }
        const auto terms = termsBeginning(db, keyword, stop);
        if (!terms)
            return std::nullopt;
        *exact = plain;
        return rowsHolding(db, *map, *terms, stop);
    }
    // Trigrams spread over the keyword narrow the rows enough; each is asked
    // for in every letter-case spelling.
    std::vector<int> windows;
    const int last = n - 3;
    const int count = std::min(last + 1, MaxWindows);
    for (int i = 0; i < count; ++i) {
        const int at = count == 1 ? 0 : int((qint64(i) * last + (count - 1) / 2) / (count - 1));
        if (windows.empty() || windows.back() != at)
            windows.push_back(at);
    }
    QStringList groups;
    for (int at : windows) {
        const QStringList spelled = spellings(codes.data() + at, 3);
        if (spelled.isEmpty())
            continue;
        QStringList quoted;
        for (const QString &s : spelled)
            quoted << phrase(s);
        groups << u'(' + quoted.join(QStringLiteral(" OR ")) + u')';
    }
    if (groups.isEmpty() || stop())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(MatchingKeys.arg(Table)))
        return std::nullopt;
    q.addBindValue(groups.join(QStringLiteral(" AND ")));
    auto numbers = keysOf(q);
    if (!numbers) {
        noteFailure(q);
        return std::nullopt;
    }
    *exact = n == 3 && plain && groups.size() == 1;
    return keysOfSlots(*map, std::move(*numbers));
}

std::optional<std::vector<qint64>> find(const QSqlDatabase &db, const SearchKeyword &keyword,
                                        const std::function<bool()> &stop) {
    bool exact = false;
    auto keys = candidates(db, keyword, stop, &exact);
    if (!keys || exact)
        return keys;
    return confirm(db, keyword, *keys, stop);
}

std::optional<std::vector<qint64>> scan(const QSqlDatabase &db, const SearchKeyword &keyword,
                                        const std::function<bool()> &stop) {
    if (!db.isOpen())
        return std::nullopt;
    // Whichever of the searched texts the table has.
    QStringList columns;
    {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(C::Table))))
            return std::nullopt;
        while (info.next()) {
            const QString name = info.value(1).toString();
            for (const QString &c : {C::Title, C::Info, C::DemoInfo, C::RichInfo})
                if (name.compare(c, Qt::CaseInsensitive) == 0)
                    columns << name;
        }
    }
    const QString list = columns.isEmpty() ? QString() : u',' + textsAsBytes(columns);
    RawStatement q(db, QStringLiteral("SELECT %1%2 FROM %3")
                           .arg(quoteIdentifier(C::NodeId), list, quoteIdentifier(C::Table)));
    if (!q.ok())
        return std::nullopt;
    std::vector<qint64> found;
    int seen = 0;
    while (q.next()) {
        if ((++seen & 127) == 0 && stop())
            return std::nullopt;
        for (int c = 1; c <= int(columns.size()); ++c) {
            if (!q.isNull(c) && keyword.foundInUtf8(q.bytes(c))) {
                found.push_back(q.integer(0));
                break;
            }
        }
    }
    if (q.failed())
        return std::nullopt;
    std::sort(found.begin(), found.end());
    return found;
}

bool usable(const QString &notebookPath) {
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("quillbox-index-check-%1").arg(++counter);
    if (!ContentCache::open(name, notebookPath, ContentCache::Mode::Existing))
        return false;
    bool ok = false;
    {
        const QSqlDatabase db = QSqlDatabase::database(name, false);
        ok = catchUp(db) && !worthRebuilding(db) && probe(db);
    }
    takeDamage();
    ContentCache::close(name);
    return ok;
}

// ---------------------------------------------------------------- building

Builder::Builder(const QSqlDatabase &notebook, const QString &notebookPath)
    : m_notebook(notebook), m_path(notebookPath) {
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("quillbox-index-build-%1").arg(++counter);
}

Builder::~Builder() {
    cancel();
}

QSqlDatabase Builder::cache() const {
    return QSqlDatabase::database(m_name, false);
}

void Builder::begin() {
    cancel();
    m_anchor = ContentLog::mark(m_notebook, &m_createdLog);
    m_open = true;
    try {
        // A build starts from nothing: whatever cache was there is stale or
        // damaged, or it would not be built again.
        ContentCache::discard(m_path);
        if (!ContentCache::open(m_name, m_path, ContentCache::Mode::Create))
            throw StoreError(tr("无法建立全文索引：%1").arg(tr("无法创建索引文件")));
        QSqlQuery q(cache());
        if (!indexable(cache()))
            throw StoreError(tr("无法建立全文索引：%1").arg(tr("这个笔记本不能建立索引")));
        run(q, QStringLiteral("BEGIN"));
        run(q, QStringLiteral("CREATE VIRTUAL TABLE main.%1 USING fts5(body, content='', "
                              "detail='none', columnsize=0, tokenize='trigram case_sensitive 1')")
                   .arg(Table));
        run(q, QStringLiteral("CREATE TABLE main.%1(name TEXT PRIMARY KEY, value)").arg(State));
        run(q, QStringLiteral("CREATE TABLE main.%1(slot INTEGER PRIMARY KEY)").arg(Dead));
        run(q, QStringLiteral("CREATE TABLE main.%1(slot INTEGER PRIMARY KEY, key INTEGER NOT "
                              "NULL UNIQUE)")
                   .arg(Moved));
        run(q, QStringLiteral("CREATE TABLE main.%1(key INTEGER PRIMARY KEY)").arg(Keys));
        run(q, QStringLiteral("INSERT INTO main.%1(key) SELECT %2 FROM %3")
                   .arg(Keys, quoteIdentifier(C::NodeId), quoteIdentifier(C::Table)));
        q.setForwardOnly(true);
        run(q, QStringLiteral("SELECT key FROM main.%1 ORDER BY key").arg(Keys));
        m_keys.clear();
        while (q.next())
            m_keys.push_back(q.value(0).toLongLong());
        m_done = 0;
    } catch (...) {
        cancel();
        throw;
    }
}

bool Builder::step(int rows) {
    if (!m_open)
        throw StoreError(tr("全文索引没有在建立中"));
    if (m_done >= m_keys.size())
        return true;
    const std::size_t end = std::min(m_keys.size(), m_done + std::size_t(std::max(rows, 1)));
    QSqlQuery q(cache());
    q.prepare(QStringLiteral("INSERT INTO main.%1(rowid, body) SELECT %2, %3 FROM %4 "
                             "WHERE %2 BETWEEN ? AND ?")
                  .arg(Table, quoteIdentifier(C::NodeId), bodyOf(quoteIdentifier(C::Table)),
                       quoteIdentifier(C::Table)));
    q.addBindValue(m_keys[m_done]);
    q.addBindValue(m_keys[end - 1]);
    if (!q.exec()) {
        const QString detail = errorText(q);
        cancel();
        throw StoreError(tr("无法建立全文索引：%1").arg(detail));
    }
    m_done = end;
    return m_done >= m_keys.size();
}

void Builder::finish() {
    if (!m_open)
        throw StoreError(tr("全文索引没有在建立中"));
    try {
        QSqlQuery q(cache());
        // Rows written since the marker are in the log after it, and are
        // read again by the first search.
        if (!setState(q, QStringLiteral("seq"), m_anchor.seq) ||
            !setState(q, QStringLiteral("stamp"), m_anchor.stamp) ||
            !setState(q, QStringLiteral("slot"), qint64(-1)))
            throw StoreError(tr("无法建立全文索引：%1").arg(errorText(q)));
        run(q, QStringLiteral("COMMIT"));
        q = QSqlQuery();
        m_open = false;
        ContentCache::close(m_name);
    } catch (...) {
        cancel();
        throw;
    }
}

void Builder::cancel() {
    if (!m_open)
        return;
    m_open = false;
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlQuery q(cache());
            q.exec(QStringLiteral("ROLLBACK"));
        }
        ContentCache::close(m_name);
    }
    ContentCache::discard(m_path);
    // The notebook goes back to how it was.
    if (m_createdLog && !ContentLog::hasReaders(m_notebook))
        ContentLog::remove(m_notebook);
    m_createdLog = false;
}

} // namespace ContentIndex
