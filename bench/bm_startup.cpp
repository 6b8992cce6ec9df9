// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the program on a large notebook, in a fresh process each time:
// from the data module's creation to the folder tree painted once, and the
// resident memory then. Beside it, in the same run, the floor: the tree's
// columns (NodeId, ParentId, Title, type, shuqian) stepped through with the
// sqlite3 C API, through the covering index the program keeps and through
// the table itself.
//
//   bm_startup [--benchmark_filter=REGEX]
//
// Sizes 10 000, 100 000 and 1 000 000 with a warm page cache; 100 000 also
// after the page cache was dropped (root only; skipped otherwise). The first
// untimed start on a notebook is the one that makes its covering index.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "PaintWatch.h"
#include "ui/MsgBox.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"
#include "ui/UFrmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchCommon;

// The covering index's name. It is checked in the schema after the first start, and BM_IndexCost
// spells it out again in its own DROP INDEX, so a rename must change both.
constexpr const char *kIndexName = "quillbox_tree_columns";

// The probe: this program started again with --startup-probe PATH. Prints
// "<ms to first paint> <resident MB after it> <peak MB> <resident MB before opening>".
int startupProbe(const QString &path) {
    // Resident memory before the data module exists, so the fourth printed number is the baseline
    // of the bare process with its application object.
    const double before = BenchNotebook::residentMB();
    QElapsedTimer clock;
    clock.start();
    // The clock starts before the data module is made, so the time includes opening the notebook
    // and its query. If FDQuery1 did not open, exit code 2 makes runProbe throw.
    auto dm = std::make_unique<TDM>(nullptr, path);
    if (!dm->FDQuery1.isOpen())
        return 2;
    auto w = std::make_unique<TFrmain>();
    Frmain = w.get();
    PaintWatch paints;
    // Only paints of the tree's viewport are watched, so the wait ends when the folder tree is
    // drawn, not at the first paint of the window frame.
    paints.watch(w->cxDBTreeList1->viewport());
    w->show();
    try {
        // A throw from the wait becomes exit code 3, which runProbe reports as a failed probe.
        pumpUntilPainted(paints, 0, 120000);
    } catch (const std::exception &) {
        return 3;
    }
    // Nanoseconds divided by 1e6 give milliseconds with fractions, e.g. 153 250 000 ns prints as
    // 153.250.
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%.3f %.3f %.3f %.3f\n", ms, BenchNotebook::residentMB(),
                BenchNotebook::peakResidentMB(), before);
    // _Exit does not flush stdio buffers, so without this flush the line could be lost and the
    // parent's sscanf would find fewer than four numbers.
    std::fflush(stdout);
    // The process ends here: tearing a million rows down is not part of starting.
    std::_Exit(0);
}

struct ProbeResult {
    double ms = 0, rss = 0, peak = 0, before = 0;
};

// Runs this same executable with --startup-probe, so each start is a fresh process. Its stderr is
// forwarded to ours, and its stdout is read for the four numbers.
ProbeResult runProbe(const QString &path) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-probe"), path});
    ProbeResult r;
    // Waits with no time limit. A crash, a nonzero exit code or fewer than four parsed numbers all
    // count as failure.
    const bool ok = probe.waitForFinished(-1) && probe.exitStatus() == QProcess::NormalExit &&
                    probe.exitCode() == 0 &&
                    std::sscanf(probe.readAllStandardOutput().constData(), "%lf %lf %lf %lf",
                                &r.ms, &r.rss, &r.peak, &r.before) == 4;
    if (!ok)
        throw std::runtime_error("the start-up probe failed on " + path.toStdString());
    return r;
}

// sync first so dirty pages reach the disk and can be dropped. Writing 3 drops the page cache plus
// dentries and inodes. Opening the file fails for anyone but root, which yields false.
bool dropPageCache() {
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2;
}

bool hasIndex(const PlainDb &db) {
    // The name is bound SQLITE_STATIC because kIndexName is a string literal that outlives the
    // statement. A returned row means the index exists.
    Statement s(db, "SELECT 1 FROM sqlite_schema WHERE type='index' AND name=?");
    sqlite3_bind_text(s.handle(), 1, kIndexName, -1, SQLITE_STATIC);
    return sqlite3_step(s.handle()) == SQLITE_ROW;
}

// The floor: the tree's columns read row by row, each value touched.
double floorMs(const PlainDb &db, bool throughIndex, qint64 *rows) {
    // INDEXED BY makes SQLite refuse the query if the covering index cannot serve it, and NOT
    // INDEXED forces a scan of the table. The two floors therefore read different structures.
    const std::string sql = std::string("SELECT NodeId, ParentId, Title, type, shuqian FROM delphi ") +
                            (throughIndex ? std::string("INDEXED BY ") + kIndexName
                                          : std::string("NOT INDEXED"));
    // The clock starts before the Statement is built, so preparing the query counts toward the
    // floor, as opening counts toward the program's time.
    const auto start = Clock::now();
    Statement s(db, sql.c_str());
    const ScanResult r = stepAll(s);
    const double ms = msSince(start);
    if (rows)
        *rows = r.rows;
    return ms;
}

void BM_Startup(benchmark::State &state, int articles, bool cold) {
    QString path;
    std::vector<double> ours, rss, peak, floorIndexed, floorTable;
    double before = 0;
    // If setup fails, the function returns before any timed iteration, so no samples are kept
    // under this key.
    if (!guarded(state, [&] {
            path = BenchNotebook::path(articles);
            if (cold && !dropPageCache())
                throw std::runtime_error("dropping the page cache is not permitted here");
            if (!cold)
                BenchNotebook::warmPageCache(path);
            // Untimed: the first start ever makes the covering index.
            runProbe(path);
            PlainDb db(path);
            if (!hasIndex(db))
                throw std::runtime_error("the first start made no covering index");
        }))
        return;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            // In cold runs the cache is dropped before the probe and before each floor scan, so
            // all three reads start from disk. Warm runs read with whatever the previous step left
            // cached.
            if (cold)
                dropPageCache();
            const ProbeResult r = runProbe(path);
            ours.push_back(r.ms);
            rss.push_back(r.rss);
            peak.push_back(r.peak);
            // Overwritten on each iteration, so the last probe's baseline is the one kept.
            before = r.before;
            // The manual iteration time is the probe's own first-paint time, not the time to spawn
            // the child process.
            state.SetIterationTime(r.ms / 1000.0);
            PlainDb db(path);
            if (cold)
                dropPageCache();
            floorIndexed.push_back(floorMs(db, true, nullptr));
            if (cold)
                dropPageCache();
            floorTable.push_back(floorMs(db, false, nullptr));
        });
        // A failure stops the loop but keeps the samples gathered so far.
        if (!ok)
            break;
    }
    state.counters["paint_ms"] = median(ours);
    state.counters["floorIndex_ms"] = median(floorIndexed);
    state.counters["floorTable_ms"] = median(floorTable);
    state.counters["rss_MB"] = median(rss);
    state.counters["peak_MB"] = median(peak);
    state.counters["rssBeforeOpen_MB"] = before;
    // Keys such as "100000 cold" or "10000" are rebuilt from the same parts in printSummary.
    const std::string key = std::to_string(articles) + (cold ? " cold" : "");
    keep("start " + key, ours, floorIndexed, floorTable);
    // ours holds resident memory after paint, floor holds the single baseline, and extra holds the
    // peaks.
    keep("rss " + key, rss, {before}, peak);
}

// What the index costs: the file's growth, and a save of an article's title
// and code (the shape of the program's own save), autocommitted with
// synchronous=EXTRA as the program writes, on a copy with the index beside a
// copy without it.
void BM_IndexCost(benchmark::State &state, int articles) {
    std::unique_ptr<BenchNotebook::WorkCopy> with, without;
    double indexMB = 0, fileMB = 0;
    if (!guarded(state, [&] {
            const QString path = BenchNotebook::path(articles);
            // Probing first makes sure the index exists in the source before both copies are taken
            // from it.
            runProbe(path); // the first start makes the index
            with = std::make_unique<BenchNotebook::WorkCopy>(path);
            without = std::make_unique<BenchNotebook::WorkCopy>(path);
            PlainDb db(without->path());
            if (sqlite3_exec(db.handle(), "DROP INDEX quillbox_tree_columns", nullptr, nullptr,
                             nullptr) != SQLITE_OK)
                throw std::runtime_error("the copy has no index to drop");
            // After the drop, the free pages stand for the index's size, e.g. 1200 free pages of
            // 4096 bytes give 4.9 MB. page_count × page_size is the whole file.
            Statement pages(db, "PRAGMA freelist_count");
            Statement size(db, "PRAGMA page_size");
            Statement count(db, "PRAGMA page_count");
            sqlite3_step(pages.handle());
            sqlite3_step(size.handle());
            sqlite3_step(count.handle());
            const double page = double(sqlite3_column_int64(size.handle(), 0));
            indexMB = double(sqlite3_column_int64(pages.handle(), 0)) * page / 1e6;
            fileMB = double(sqlite3_column_int64(count.handle(), 0)) * page / 1e6;
        }))
        return;
    PlainDb a(with->path()), b(without->path());
    // Both copies write with synchronous=EXTRA, so both pay the same syncs and differ only by the
    // index.
    for (sqlite3 *db : {a.handle(), b.handle()})
        sqlite3_exec(db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
    Statement saveA(a, "UPDATE delphi SET Title=?, info=? WHERE NodeId=?");
    Statement saveB(b, "UPDATE delphi SET Title=?, info=? WHERE NodeId=?");
    // The code stays alive through every step, so it is bound SQLITE_STATIC. The title is a loop
    // temporary and is bound SQLITE_TRANSIENT, which copies it.
    const std::string code(2048, 'x');
    std::vector<double> withIndex, withoutIndex;
    int round = 0;
    auto save = [&](const Statement &s) {
        const std::string title = "saved title " + std::to_string(++round);
        sqlite3_bind_text(s.handle(), 1, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.handle(), 2, code.c_str(), int(code.size()), SQLITE_STATIC);
        // round is shared by both copies, so each pair updates neighbouring rows. For example,
        // round 1 updates NodeId 1001 on the indexed copy and round 2 updates 1002 on the other.
        // The ids cycle through 1000..5999.
        sqlite3_bind_int64(s.handle(), 3, 1000 + round % 5000);
        const auto start = Clock::now();
        // Each step autocommits, so every sample includes its own commit. reset lets the statement
        // run again.
        if (sqlite3_step(s.handle()) != SQLITE_DONE)
            s.fail();
        const double ms = msSince(start);
        sqlite3_reset(s.handle());
        return ms;
    };
    for (auto _ : state) {
        // Ten alternating saves per copy are averaged to smooth single-commit noise. The iteration
        // time is the indexed copy's mean.
        constexpr int Block = 10;
        double ta = 0, tb = 0;
        for (int i = 0; i < Block; ++i) {
            ta += save(saveA);
            tb += save(saveB);
        }
        withIndex.push_back(ta / Block);
        withoutIndex.push_back(tb / Block);
        state.SetIterationTime(ta / Block / 1000.0);
    }
    state.counters["save_ms"] = median(withIndex);
    state.counters["saveNoIndex_ms"] = median(withoutIndex);
    state.counters["index_MB"] = indexMB;
    state.counters["file_MB"] = fileMB;
    keep("indexSave " + std::to_string(articles), withIndex, withoutIndex);
    keep("indexSize " + std::to_string(articles), {indexMB}, {fileMB});
}

void registerBenchmarks() {
    benchmark::RegisterBenchmark("IndexCost/articles:100000", BM_IndexCost, 100000)
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // The million-article start runs only 3 iterations and the others 5. The cold start is
    // registered only at 100 000.
    for (int articles : {10000, 100000, 1000000})
        benchmark::RegisterBenchmark(("Startup/articles:" + std::to_string(articles)).c_str(),
                                     BM_Startup, articles, false)
            ->Iterations(articles == 1000000 ? 3 : 5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartupCold/articles:100000", BM_Startup, 100000, true)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// NaN in ms or rssMB means no goal: the goal is printed as "-" and the pass flag is -1.
struct Goal {
    int articles;
    bool cold;
    double ms;   // NaN: none
    double rssMB;
};

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "fresh process per start; floors in the same run. Floor: the tree's "
                             "columns stepped with the sqlite3 C API through the covering index "
                             "(and, in brackets, through the table).",
                             40, 14, 40);
    // NaN is also passed as the ratio on memory lines, where no ratio applies.
    const double none = std::nan("");
    const Goal goals[] = {{10000, false, none, none},
                          {100000, false, 250, 80},
                          {1000000, false, 1000, 300},
                          {100000, true, none, none}};
    if (const Samples *size = kept("indexSize 100000")) {
        const double i = median(size->ours), f = median(size->floor);
        table.line("Covering index, 100000", figure(i, "MB"), figure(f, "MB", "the file without it"),
                   i / f, "-", -1);
    }
    if (const Samples *save = kept("indexSave 100000")) {
        const double o = median(save->ours), f = median(save->floor);
        table.line("  save of title + 2 KB code, with it", figure(o, "ms"),
                   figure(f, "ms", "same save, no index"), o / f, "-", -1);
    }
    for (const Goal &g : goals) {
        const std::string key = std::to_string(g.articles) + (g.cold ? " cold" : "");
        const Samples *start = kept("start " + key);
        const Samples *mem = kept("rss " + key);
        if (!start || !mem)
            continue;
        const double o = median(start->ours), fi = median(start->floor),
                     ft = median(start->extra);
        char floorText[96];
        std::snprintf(floorText, sizeof floorText, "%.1f ms (table %.1f ms)", fi, ft);
        char goal[32] = "-";
        if (!std::isnan(g.ms))
            std::snprintf(goal, sizeof goal, "<= %.0f ms", g.ms);
        // The ratio is taken against the indexed floor. The pass flag is -1 without a goal and
        // otherwise whether the median meets it.
        table.line("First paint, " + key, figure(o, "ms"), floorText, o / fi, goal,
                   std::isnan(g.ms) ? -1 : o <= g.ms);
        const double r = median(mem->ours), b = median(mem->floor);
        char rssGoal[32] = "-";
        if (!std::isnan(g.rssMB))
            std::snprintf(rssGoal, sizeof rssGoal, "<= %.0f MB", g.rssMB);
        table.line("  resident after it", figure(r, "MB"),
                   figure(b, "MB", "before opening"), none, rssGoal,
                   std::isnan(g.rssMB) ? -1 : r <= g.rssMB);
        table.line("  peak of the process", figure(median(mem->extra), "MB"), "-", none, "-",
                   -1);
    }
}

} // namespace

int main(int argc, char **argv) {
    // Probe mode needs exactly two arguments. The offscreen platform is set before the application
    // is built so no display is needed. Every message box is answered No so none can block the
    // start.
    if (argc == 3 && std::strcmp(argv[1], "--startup-probe") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QuillboxApplication app(argc, argv);
        MsgBox::setResponder([](const MsgBox::Request &) { return QMessageBox::No; });
        return startupProbe(QString::fromLocal8Bit(argv[2]));
    }
    return runMain<QuillboxApplication>(argc, argv, registerBenchmarks, printSummary);
}
