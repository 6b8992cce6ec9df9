// SPDX-License-Identifier: GPL-3.0-or-later
// Content search against its floor: a plain SQLite scan with instr() over the
// title, code, example and notes of the same notebook, run in the same
// process and interleaved with ours. The floor is case-sensitive and knows
// nothing of Unicode case folding, so it does less than ours; it is the
// least any scan of the file costs. Ours goes through the content index of
// a copy of the notebook (built once and kept beside it), and for 10 000
// articles also through the scanning fallback that a notebook without an
// index uses.
//
//   bm_content [--benchmark_filter=REGEX]
//
// Notebooks come from BenchNotebook: QUILLBOX_BENCH_DIR, generated when missing.

#include "BenchCommon.h"
#include "BenchContent.h"
#include "BenchNotebook.h"
#include "store/search/ContentCache.h"
#include "store/search/ContentIndex.h"
#include "store/search/ContentSearch.h"
#include "store/search/SearchKeyword.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BenchCommon;
using BenchContent::floorScan;
using BenchContent::ReadOnlyDb;

// What the index build cost, per notebook size, when this run made it.
struct BuildFigures {
    double ms = std::nan("");
    double originalMB = 0, indexedMB = 0;
};
std::map<int, BuildFigures> g_builds;

double fileMB(const QString &path) {
    return double(QFileInfo(path).size()) / 1e6;
}

// The indexed notebook, with what its making cost when this run made it.
QString indexedPath(int articles) {
    BuildFigures &fig = g_builds[articles];
    const QString file = BenchContent::indexedPath(articles, &fig.ms);
    fig.originalMB = fileMB(BenchNotebook::path(articles));
    // The notebook itself no longer grows: the index is a cache file beside it.
    fig.indexedMB = fileMB(file) + fileMB(ContentCache::pathFor(file));
    return file;
}

enum class Way { Index, Scan };

// The first search after a pause, per notebook size and keyword.
std::map<std::string, double> g_afterPause;

// The most steps of SQLite's machine an answer of the index took, per
// notebook size, beside the bound past which a search takes the index for
// damaged.
std::map<int, std::pair<qint64, qint64>> g_mostSteps; // used, bound

void noteSteps(int articles, const QSqlDatabase &db, const ContentIndex::WorkLimit &limit) {
    auto &[used, bound] = g_mostSteps[articles];
    used = std::max(used, limit.used());
    bound = ContentIndex::mostSteps(db);
}

void BM_ContentSearch(benchmark::State &state, int articles, std::string needle, Way way) {
    std::unique_ptr<ReadOnlyDb> ours;
    std::unique_ptr<PlainDb> plain;
    const SearchKeyword keyword(QString::fromStdString(needle));
    const auto never = [] { return false; };
    // Mapped as the search thread keeps the file while the user types.
    std::optional<MappedReads> session;
    std::size_t found = 0;
    auto search = [&] {
        std::optional<ContentIndex::WorkLimit> limit;
        if (way == Way::Index)
            limit.emplace(ours->db(), ContentIndex::mostSteps(ours->db()), never);
        const auto keys = way == Way::Index ? ContentIndex::find(ours->db(), keyword, never)
                                            : ContentIndex::scan(ours->db(), keyword, never);
        if (limit)
            noteSteps(articles, ours->db(), *limit);
        if (!keys)
            throw std::runtime_error("the search gave no answer");
        found = keys->size();
    };
    if (!guarded(state, [&] {
            const QString original = BenchNotebook::path(articles);
            const QString indexed = indexedPath(articles);
            BenchNotebook::warmPageCache(original);
            BenchNotebook::warmPageCache(indexed);
            ours = std::make_unique<ReadOnlyDb>(way == Way::Index ? indexed : original);
            session.emplace(ours->db());
            plain = std::make_unique<PlainDb>(original);
            search(); // untimed: caches, and the folding table
            floorScan(*plain, needle);
        }))
        return;
    std::vector<double> mine, floor, quick, afterPause;
    qint64 floorRows = 0;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            auto t = Clock::now();
            search();
            const double ms = msSince(t);
            mine.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
            if (way == Way::Index) {
                // The index's own answer, which the tree shows first for a
                // long keyword while the texts confirm it.
                bool exact = false;
                t = Clock::now();
                ContentIndex::candidates(ours->db(), keyword, never, &exact);
                quick.push_back(msSince(t));
                // After a pause in typing the search thread lets the mapping
                // go; the next search maps the file again.
                session.reset();
                session.emplace(ours->db());
                t = Clock::now();
                search();
                afterPause.push_back(msSince(t));
            }
            t = Clock::now();
            floorRows = floorScan(*plain, needle);
            floor.push_back(msSince(t));
        });
        if (!ok)
            break;
    }
    state.counters["found"] = double(found);
    state.counters["floorRows"] = double(floorRows);
    state.counters["ms"] = median(mine);
    state.counters["floor_ms"] = median(floor);
    state.counters["x_floor"] = median(mine) / median(floor);
    keep((way == Way::Index ? "index " : "scan ") + std::to_string(articles) + " " + needle, mine,
         floor, quick);
    if (!afterPause.empty())
        g_afterPause[std::to_string(articles) + " " + needle] = median(afterPause);
}

// Keywords: a long word in about one article in twelve, a three-letter word
// in nearly all of them, three letters in none, a two-letter Chinese word,
// one Chinese character, two ASCII letters and one.
const std::vector<std::string> kNeedles = {"Synchronize", "end", "zqx", "常见", "线", "ab", "e"};

// Every letter from a to z, each the keyword alone: single common letters
// are the hardest keywords for a trigram index. Reports the slowest letter,
// beside the floor for that letter.
struct SlowestLetter {
    std::string letter;
    double ms = 0, floorMs = 0;
};
std::map<int, SlowestLetter> g_slowest;

void BM_EveryLetter(benchmark::State &state, int articles) {
    std::unique_ptr<ReadOnlyDb> ours;
    std::unique_ptr<PlainDb> plain;
    const auto never = [] { return false; };
    if (!guarded(state, [&] {
            const QString original = BenchNotebook::path(articles);
            const QString indexed = indexedPath(articles);
            BenchNotebook::warmPageCache(original);
            BenchNotebook::warmPageCache(indexed);
            ours = std::make_unique<ReadOnlyDb>(indexed);
            plain = std::make_unique<PlainDb>(original);
        }))
        return;
    const MappedReads session(ours->db());
    SlowestLetter worst;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            double total = 0;
            for (char c = 'a'; c <= 'z'; ++c) {
                const std::string needle(1, c);
                const SearchKeyword keyword(QString::fromStdString(needle));
                std::vector<double> mine;
                for (int round = 0; round < 3; ++round) {
                    const auto t = Clock::now();
                    const ContentIndex::WorkLimit limit(ours->db(),
                                                        ContentIndex::mostSteps(ours->db()), never);
                    if (!ContentIndex::find(ours->db(), keyword, never))
                        throw std::runtime_error("the search gave no answer");
                    mine.push_back(msSince(t));
                    noteSteps(articles, ours->db(), limit);
                }
                const double ms = median(mine);
                total += ms;
                if (ms > worst.ms) {
                    const auto t = Clock::now();
                    floorScan(*plain, needle);
                    worst = {needle, ms, msSince(t)};
                }
            }
            state.SetIterationTime(total / 1000.0);
        });
        if (!ok)
            break;
    }
    state.counters["slowest_ms"] = worst.ms;
    state.counters["floor_ms"] = worst.floorMs;
    g_slowest[articles] = worst;
    keep("letters " + std::to_string(articles), {worst.ms}, {worst.floorMs});
}

// A save of an article's code in a notebook whose changes the index follows
// (the log's trigger appends the key in the save's transaction) beside the
// same UPDATE in a copy of the notebook that has no index: both
// autocommitted, synced as the program syncs (synchronous=EXTRA), on the
// same rows, in alternating blocks.
void BM_SaveWithContentLog(benchmark::State &state, int articles) {
    constexpr int kBlock = 10;
    std::unique_ptr<BenchNotebook::WorkCopy> logged, bare;
    std::unique_ptr<PlainDb> withLog, without;
    std::unique_ptr<Statement> saveLogged, saveBare;
    if (!guarded(state, [&] {
            logged = std::make_unique<BenchNotebook::WorkCopy>(indexedPath(articles));
            bare = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(articles));
            withLog = std::make_unique<PlainDb>(logged->path());
            without = std::make_unique<PlainDb>(bare->path());
            for (const PlainDb *db : {withLog.get(), without.get()})
                if (sqlite3_exec(db->handle(), "PRAGMA synchronous=EXTRA", nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
                    throw std::runtime_error("PRAGMA synchronous=EXTRA failed");
            const char *sql = "UPDATE delphi SET info=?1 WHERE NodeId=?2";
            saveLogged = std::make_unique<Statement>(*withLog, sql);
            saveBare = std::make_unique<Statement>(*without, sql);
        }))
        return;
    const std::string code(2000, 'x');
    auto save = [&](const Statement &st, qint64 key) {
        sqlite3_stmt *stmt = st.handle();
        sqlite3_bind_text(stmt, 1, code.data(), int(code.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 2, key);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            st.fail();
        sqlite3_reset(stmt);
    };
    std::vector<double> ours, floor;
    qint64 key = 1;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            auto t = Clock::now();
            for (int i = 0; i < kBlock; ++i)
                save(*saveLogged, key + i * 97);
            ours.push_back(msSince(t) / kBlock);
            state.SetIterationTime(ours.back() / 1000.0);
            t = Clock::now();
            for (int i = 0; i < kBlock; ++i)
                save(*saveBare, key + i * 97);
            floor.push_back(msSince(t) / kBlock);
            key += 7;
        });
        if (!ok)
            break;
    }
    state.counters["ms"] = median(ours);
    state.counters["floor_ms"] = median(floor);
    keep("save " + std::to_string(articles), ours, floor);
}

void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    for (int articles : {10000, 100000})
        for (const std::string &needle : kNeedles)
            RegisterBenchmark(
                ("ContentIndex/articles:" + std::to_string(articles) + "/text:" + needle).c_str(),
                BM_ContentSearch, articles, needle, Way::Index)
                ->Iterations(articles == 100000 ? 3 : 10)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    for (int articles : {10000, 100000})
        RegisterBenchmark(
            ("ContentIndex/articles:" + std::to_string(articles) + "/everyLetter").c_str(),
            BM_EveryLetter, articles)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("SaveWithContentLog/articles:10000", BM_SaveWithContentLog, 10000)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const std::string &needle : {std::string("Synchronize"), std::string("线")})
        RegisterBenchmark(("ContentScan/articles:10000/text:" + needle).c_str(), BM_ContentSearch,
                          10000, needle, Way::Scan)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floor is a plain SQLite instr() "
                             "scan of the same four columns, in the same run.",
                             44, 14, 26);
    const double none = std::nan("");
    for (int articles : {10000, 100000}) {
        const std::string n = std::to_string(articles);
        const bool big = articles == 100000;
        for (const std::string &needle : kNeedles) {
            const Samples *s = kept("index " + n + " " + needle);
            if (!s)
                continue;
            const double o = median(s->ours), f = median(s->floor);
            const bool shortWord = SearchKeyword(QString::fromStdString(needle)).codes().size() < 3;
            const double goal = !big ? 30.0 : shortWord ? 300.0 : 50.0;
            const std::string goalText = "<= " + std::to_string(int(goal)) + " ms";
            table.line("Indexed '" + needle + "', " + n, figure(o, "ms"),
                       figure(f, "ms", "instr scan"), o / f, goalText.c_str(), o <= goal);
            if (SearchKeyword(QString::fromStdString(needle)).codes().size() > 3) {
                const double q = median(s->extra);
                table.line("  first answer, before the texts confirm it", figure(q, "ms"),
                           figure(f, "ms", "instr scan"), q / f, goalText.c_str(), q <= goal);
            }
            const auto p = g_afterPause.find(n + " " + needle);
            if (p != g_afterPause.end())
                table.line("  first search after a pause in typing", figure(p->second, "ms"),
                           figure(f, "ms", "instr scan"), p->second / f, "-", -1);
        }
        const auto w = g_slowest.find(articles);
        if (w != g_slowest.end()) {
            const SlowestLetter &l = w->second;
            const double goal = big ? 300.0 : 30.0;
            table.line("Slowest of 'a' to 'z' ('" + l.letter + "'), " + n, figure(l.ms, "ms"),
                       figure(l.floorMs, "ms", "instr scan"), l.ms / l.floorMs,
                       big ? "<= 300 ms" : "<= 30 ms", l.ms <= goal);
        }
        if (const auto m = g_mostSteps.find(articles); m != g_mostSteps.end()) {
            const auto [used, bound] = m->second;
            table.line("  most steps an index answer took, " + n, figure(double(used), "steps"),
                       figure(double(bound), "steps", "bound for damage"),
                       double(used) / double(bound), "<= 0.1x", used * 10 <= bound);
        }
        const auto b = g_builds.find(articles);
        if (b != g_builds.end() && b->second.indexedMB > 0) {
            const double growth = 100.0 * (b->second.indexedMB / b->second.originalMB - 1.0);
            table.line("  notebook and index cache, " + n, figure(b->second.indexedMB, "MB"),
                       figure(b->second.originalMB, "MB", "notebook alone"), none, "<= 35 %",
                       growth <= 35.0);
            table.line("  growth", figure(growth, "%"), "-", none, "-", -1);
            if (!std::isnan(b->second.ms))
                table.line("  index built in", figure(b->second.ms, "ms"), "-", none, "-", -1);
        }
    }
    for (const std::string needle : {"Synchronize", "线"}) {
        if (const Samples *s = kept("scan 10000 " + needle)) {
            const double o = median(s->ours), f = median(s->floor);
            table.line("Scanned (no index) '" + needle + "', 10000", figure(o, "ms"),
                       figure(f, "ms", "instr scan"), o / f, "-", -1);
        }
    }
    if (const Samples *s = kept("save 10000")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Save of a 2 KB code, index following, 10000", figure(o, "ms"),
                   figure(f, "ms", "same UPDATE, no index"), o / f, "-", -1);
    }
}

} // namespace

int main(int argc, char **argv) {
    return runMain<QCoreApplication>(argc, argv, registerBenchmarks, printSummary);
}
