// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots of a whole notebook, against their floors in the same run:
//  - a verified, compressed snapshot beside `cp` of the notebook file
//    (the time of the plain copy, the snapshot's size beside the file's);
//  - a save made while a snapshot runs beside the same save with none.
//
//   bm_snapshot [--benchmark_filter=REGEX]
//
// Notebooks come from BenchNotebook: QUILLBOX_BENCH_DIR, generated when missing.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "store/safety/Snapshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace BenchCommon;

void removeSnapshots(const Snapshots &snapshots) {
    for (const auto &e : snapshots.list()) {
        QFile::remove(e.path);
        QFile::remove(e.path + QStringLiteral(".restored"));
    }
    QDir().rmdir(snapshots.folder());
}

double cpMs(const QString &from) {
    const QString to = from + QStringLiteral(".cp");
    const Lap lap;
    if (QProcess::execute(QStringLiteral("cp"), {from, to}) != 0)
        throw std::runtime_error("cp failed");
    const double ms = lap.wallMs();
    QFile::remove(to);
    return ms;
}

void BM_Snapshot(benchmark::State &state, int articles) {
    std::vector<double> ours, floor, ratio;
    double sizeMB = 0, fileMB = 0;
    guarded(state, [&] {
        const BenchNotebook::WorkCopy copy(BenchNotebook::path(articles));
        BenchNotebook::warmPageCache(copy.path());
        Snapshots snapshots(copy.path());
        removeSnapshots(snapshots);
        fileMB = double(QFileInfo(copy.path()).size()) / 1e6;
        for (auto _ : state) {
            const Lap lap;
            const Snapshots::Entry e = snapshots.take();
            const double ms = lap.wallMs();
            state.SetIterationTime(ms / 1000);
            ours.push_back(ms);
            sizeMB = double(e.size) / 1e6;
            removeSnapshots(snapshots);
            floor.push_back(cpMs(copy.path()));
        }
    });
    keep("snapshot" + std::to_string(articles), ours, floor, {sizeMB, fileMB});
    state.counters["MB"] = sizeMB;
    state.counters["notebook_MB"] = fileMB;
    state.counters["x_cp"] = median(ours) / median(floor);
}

// One save as the program makes it: one row's code, synchronous=EXTRA. With
// `flush` false the save leaves its flush to the system, so its time is the
// wait for the notebook and nothing of the disk's.
struct Saver {
    Saver(const QString &path, bool flush)
        : db(path), update(db, "UPDATE delphi SET info = ? WHERE NodeId = ?") {
        sqlite3_busy_timeout(db.handle(), 2000);
        sqlite3_exec(db.handle(), flush ? "PRAGMA synchronous=EXTRA" : "PRAGMA synchronous=OFF",
                     nullptr, nullptr, nullptr);
    }
    double save(int n) {
        const std::string text = "begin writeln(" + std::to_string(n) + "); end;";
        const Lap lap;
        sqlite3_bind_text(update.handle(), 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update.handle(), 2, 1000 + n % 100);
        if (sqlite3_step(update.handle()) != SQLITE_DONE)
            update.fail();
        sqlite3_reset(update.handle());
        return lap.wallMs();
    }
    PlainDb db;
    Statement update;
};

void BM_SaveDuringSnapshot(benchmark::State &state, int articles, bool flush) {
    std::vector<double> during, alone;
    guarded(state, [&] {
        const BenchNotebook::WorkCopy copy(BenchNotebook::path(articles));
        BenchNotebook::warmPageCache(copy.path());
        Snapshots snapshots(copy.path());
        Saver saver(copy.path(), flush);
        int n = 0;
        for (auto _ : state) {
            std::atomic<bool> done{false};
            std::string error;
            std::thread worker([&] {
                try {
                    snapshots.take();
                } catch (const std::exception &e) {
                    error = e.what();
                }
                done = true;
            });
            // A save every second, as long as the snapshot runs (each one
            // makes the copy start over).
            while (!done) {
                during.push_back(saver.save(n++));
                for (int i = 0; i < 100 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            worker.join();
            if (!error.empty())
                throw std::runtime_error(error);
            removeSnapshots(snapshots);
            for (int i = 0; i < 8; ++i) {
                alone.push_back(saver.save(n++));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            state.SetIterationTime(0.001);
        }
    });
    if (during.empty() || alone.empty())
        return;
    const double worst = *std::max_element(during.begin(), during.end());
    keep((flush ? "save" : "wait") + std::to_string(articles), during, alone,
         {worst, *std::max_element(alone.begin(), alone.end())});
    state.counters["saves"] = double(during.size());
    state.counters["max_ms"] = worst;
}

void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    for (int articles : {10000, 100000}) {
        const std::string tag = "articles:" + std::to_string(articles);
        RegisterBenchmark(("Snapshot/" + tag).c_str(), BM_Snapshot, articles)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (bool flush : {true, false})
            RegisterBenchmark(
                ((flush ? "SaveDuringSnapshot/" : "SaveDuringSnapshot/noflush/") + tag).c_str(),
                BM_SaveDuringSnapshot, articles, flush)
                ->Iterations(2)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
}

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floors are cp of the notebook "
                             "file and the same save with no snapshot running.",
                             44, 24, 30);
    for (int articles : {10000, 100000}) {
        const std::string n = std::to_string(articles);
        if (const Samples *s = kept("snapshot" + n)) {
            const double o = median(s->ours), f = median(s->floor);
            table.line("Snapshot, " + n + " articles", figure(o, "ms"), figure(f, "ms", "cp"),
                       o / f, "<= 15 s", articles < 100000 ? -1 : int(o <= 15000));
            const double size = s->extra[0], file = s->extra[1];
            table.line("  its size", figure(size, "MB"), figure(file, "MB", "notebook"),
                       size / file, "<= 0.25x", articles < 100000 ? -1 : int(size <= file / 4));
        }
        if (const Samples *s = kept("save" + n)) {
            const double o = median(s->ours), f = median(s->floor);
            table.line("Save during a snapshot, " + n, figure(o, "ms"),
                       figure(f, "ms", "no snapshot"), o / f, "-", -1);
            const double worst = s->extra[0], worstAlone = s->extra[1];
            table.line("  the slowest save", figure(worst, "ms"),
                       figure(worstAlone, "ms", "no snapshot"), worst / worstAlone, "-", -1);
        }
        if (const Samples *s = kept("wait" + n)) {
            // Without the flush a save's time is its wait for the notebook.
            const double worst = s->extra[0], worstAlone = s->extra[1];
            table.line("  the slowest, without its flush", figure(worst, "ms"),
                       figure(worstAlone, "ms", "no snapshot"), worst / worstAlone, "<= 50 ms",
                       articles < 100000 ? -1 : int(worst <= 50));
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    return runMain<QCoreApplication>(argc, argv, registerBenchmarks, printSummary);
}
