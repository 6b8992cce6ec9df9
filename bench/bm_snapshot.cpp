// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots of a whole notebook, taken as the program takes them (the copy in
// slices on the main thread between its events, through the connection it
// saves with; the check and compression on a thread of their own), against
// their floors in the same run:
//  - a quiet snapshot beside `cp` and beside `zstd -3 -T2` of the notebook
//    file (the snapshot also checks the copy and reads it back);
//  - a snapshot while the program saves every second, beside the same floors;
//  - the wait of each of those saves (how late its turn came plus the save
//    itself) beside the same saves with no snapshot running.
//
//   bm_snapshot [--benchmark_filter=REGEX]
//
// Notebooks come from BenchNotebook: QUILLBOX_BENCH_DIR, generated when missing.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "store/NoteConnection.h"
#include "store/safety/SnapshotRun.h"
#include "store/safety/Snapshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BenchCommon;

void removeSnapshots(const Snapshots &snapshots) {
    QDir(snapshots.folder()).removeRecursively();
}

double runMs(const QString &program, const QStringList &args) {
    const Lap lap;
    if (QProcess::execute(program, args) != 0)
        throw std::runtime_error((program + QStringLiteral(" failed")).toStdString());
    return lap.wallMs();
}

double cpMs(const QString &from) {
    const QString to = from + QStringLiteral(".cp");
    const double ms = runMs(QStringLiteral("cp"), {from, to});
    QFile::remove(to);
    return ms;
}

// The same compression the snapshot makes (level 3, two workers, a checksum).
double zstdMs(const QString &from) {
    const QString to = from + QStringLiteral(".zst");
    const double ms = runMs(QStringLiteral("zstd"),
                            {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-3"),
                             QStringLiteral("-T2"), from, QStringLiteral("-o"), to});
    QFile::remove(to);
    return ms;
}

// The notebook opened as the program opens it; a save as the program makes
// one, on its connection. Without `flush` the save leaves its flush to the
// system, so its time is the wait for the notebook and nothing of the disk's.
struct Program {
    Program(const QString &path, bool flush) {
        connection.setDatabase(path);
        connection.Connect();
        if (!flush)
            QSqlQuery(connection.db()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }
    double save(int n) {
        const Lap lap;
        QSqlQuery q(connection.db());
        q.prepare(QStringLiteral("UPDATE delphi SET info = ? WHERE NodeId = ?"));
        q.addBindValue(QStringLiteral("begin writeln(%1); end;").arg(n));
        q.addBindValue(1000 + n % 100);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        return lap.wallMs();
    }
    NoteConnection connection;
    int saves = 0;
};

struct Turns {
    double snapshotMs = 0;
    std::vector<double> waits; // each save: its turn's lateness plus its own time
    double sizeMB = 0;
};

// Runs the event loop for one snapshot (or, with `snapshots` null, for
// `alone` saves), saving every `everyMs` (0: never) through the program's
// connection.
Turns run(Program &program, const Snapshots *snapshots, int everyMs, int alone = 0) {
    Turns turns;
    QEventLoop loop;
    QElapsedTimer clock;
    QTimer saver;
    saver.setTimerType(Qt::PreciseTimer);
    saver.setInterval(everyMs);
    qint64 due = everyMs;
    QObject::connect(&saver, &QTimer::timeout, [&] {
        const double late = double(clock.elapsed() - due);
        due += everyMs;
        turns.waits.push_back(std::max(0.0, late) + program.save(program.saves++));
        if (!snapshots && int(turns.waits.size()) >= alone)
            loop.quit();
    });
    std::unique_ptr<SnapshotRun> snapshot;
    if (snapshots) {
        snapshot =
            std::make_unique<SnapshotRun>(*snapshots, Snapshots::handleOf(program.connection.db()));
        QObject::connect(snapshot.get(), &SnapshotRun::finished, &loop, &QEventLoop::quit);
    }
    clock.start();
    if (everyMs > 0)
        saver.start();
    if (snapshot)
        snapshot->start();
    loop.exec();
    turns.snapshotMs = double(clock.elapsed());
    if (snapshot) {
        if (!snapshot->result().ok)
            throw std::runtime_error(snapshot->result().error.toStdString());
        turns.sizeMB = double(snapshot->result().entry.size) / 1e6;
    }
    return turns;
}

void BM_Snapshot(benchmark::State &state, int articles, int saveEveryMs, bool flush) {
    std::vector<double> ours, cp, zstd, during, alone;
    double sizeMB = 0, fileMB = 0;
    guarded(state, [&] {
        const BenchNotebook::WorkCopy copy(BenchNotebook::path(articles));
        BenchNotebook::warmPageCache(copy.path());
        const Snapshots snapshots(copy.path());
        removeSnapshots(snapshots);
        Program program(copy.path(), flush);
        fileMB = double(QFileInfo(copy.path()).size()) / 1e6;
        for (auto _ : state) {
            const Turns t = run(program, &snapshots, saveEveryMs);
            state.SetIterationTime(t.snapshotMs / 1000);
            ours.push_back(t.snapshotMs);
            during.insert(during.end(), t.waits.begin(), t.waits.end());
            sizeMB = t.sizeMB;
            removeSnapshots(snapshots);
            cp.push_back(cpMs(copy.path()));
            zstd.push_back(zstdMs(copy.path()));
            if (saveEveryMs > 0) {
                const Turns quiet = run(program, nullptr, 200, 8);
                alone.insert(alone.end(), quiet.waits.begin(), quiet.waits.end());
            }
        }
    });
    const std::string key =
        (saveEveryMs ? (flush ? "saving" : "saving-noflush") : "quiet") + std::to_string(articles);
    keep(key, ours, cp, zstd);
    keep(key + "-size", {sizeMB}, {fileMB});
    if (!during.empty())
        keep(key + "-waits", during, alone);
    state.counters["MB"] = sizeMB;
    state.counters["notebook_MB"] = fileMB;
    state.counters["x_cp"] = median(ours) / median(cp);
    state.counters["saves"] = double(during.size());
}

void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    for (int articles : {10000, 100000}) {
        const std::string tag = "articles:" + std::to_string(articles);
        RegisterBenchmark(("Snapshot/" + tag).c_str(), BM_Snapshot, articles, 0, true)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (bool flush : {true, false})
            RegisterBenchmark(
                ((flush ? "SnapshotWhileSaving/" : "SnapshotWhileSaving/noflush/") + tag).c_str(),
                BM_Snapshot, articles, 1000, flush)
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
}

double worst(const std::vector<double> &v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floors are cp and zstd -3 -T2 "
                             "of the notebook file, and the same saves with no snapshot running.",
                             46, 24, 30);
    for (int articles : {10000, 100000}) {
        const std::string n = std::to_string(articles);
        const bool goal = articles >= 100000;
        auto snapshotLines = [&](const std::string &key, const std::string &title, bool limited) {
            const Samples *s = kept(key + n);
            if (!s)
                return;
            const double o = median(s->ours), c = median(s->floor), z = median(s->extra);
            table.line(title + ", " + n + " articles", figure(o, "ms"), figure(c, "ms", "cp"),
                       o / c, limited ? "<= 15 s" : "-",
                       limited && goal ? int(worst(s->ours) <= 15000) : -1);
            table.line("  beside zstd", figure(o, "ms"), figure(z, "ms", "zstd"), o / z, "-", -1);
            if (const Samples *size = kept(key + n + "-size"))
                table.line("  its size", figure(size->ours[0], "MB"),
                           figure(size->floor[0], "MB", "notebook"), size->ours[0] / size->floor[0],
                           "<= 0.25x", goal ? int(size->ours[0] <= size->floor[0] / 4) : -1);
        };
        snapshotLines("quiet", "Snapshot", false);
        snapshotLines("saving", "Snapshot, saving every second", true);
        for (const char *variant : {"saving", "saving-noflush"}) {
            const Samples *s = kept(variant + n + "-waits");
            if (!s)
                continue;
            const bool noflush = std::string(variant) == "saving-noflush";
            const std::string what = noflush ? "  a save's wait, without its flush"
                                             : "  a save's wait during the snapshot";
            table.line(what, figure(median(s->ours), "ms"),
                       figure(median(s->floor), "ms", "no snapshot"),
                       median(s->ours) / median(s->floor), "-", -1);
            const double extra = worst(s->ours) - worst(s->floor);
            table.line("    the slowest", figure(worst(s->ours), "ms"),
                       figure(worst(s->floor), "ms", "no snapshot"),
                       worst(s->ours) / worst(s->floor), "<= +50 ms",
                       goal && noflush ? int(extra <= 50) : -1);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    return runMain<QCoreApplication>(argc, argv, registerBenchmarks, printSummary);
}
