// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of an Access notebook of 100 000 articles into this program's
// notebook, beside mdb-export (mdbtools) reading the same table to
// /dev/null in the same run: the floor is reading alone, ours reads, writes
// a new SQLite file durably, reads it all back and compares it.
// The two alternate within every iteration, so a busy machine slows both.
//
//   bm_access [--benchmark_filter=REGEX]
//
// The Access file is written from the generated notebook by quillbox-mkaccess
// on first use, beside it in QUILLBOX_BENCH_DIR.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "store/access/AccessConversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <stdexcept>

namespace {

using namespace BenchCommon;

QString accessFile(int articles) {
    const QString notebook = BenchNotebook::path(articles);
    const QString access =
        BenchNotebook::directory() + QStringLiteral("/access-%1.mdb").arg(articles);
    if (QFileInfo::exists(access))
        return access;
    QProcess p;
    p.start(QStringLiteral(QUILLBOX_MKACCESS), {notebook, access + QStringLiteral(".part")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0 ||
        !QFile::rename(access + QStringLiteral(".part"), access))
        throw std::runtime_error("quillbox-mkaccess failed: " +
                                 p.readAllStandardError().toStdString());
    return access;
}

void mdbExport(const QString &file) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("mdb-export"), {file, QStringLiteral("delphi")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw std::runtime_error("mdb-export failed");
}

void BM_Convert(benchmark::State &state, int articles) {
    QString access;
    if (!guarded(state, [&] {
            access = accessFile(articles);
            BenchNotebook::warmPageCache(access);
        }))
        return;
    std::vector<double> ours, floor;
    int rows = 0;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            Lap lap;
            mdbExport(access);
            floor.push_back(lap.wallMs());

            // A second name for the same file: the conversion only reads it
            // and then renames that name.
            QTemporaryDir dir(BenchNotebook::directory() + QStringLiteral("/convert-XXXXXX"));
            const QString path = dir.path() + QStringLiteral("/code.mdb");
            if (::link(QFile::encodeName(access).constData(), QFile::encodeName(path).constData()))
                throw std::runtime_error("cannot link the Access file");
            lap = Lap();
            const ConversionSummary s = convertAccessNotebook(path);
            ours.push_back(lap.wallMs());
            state.SetIterationTime(ours.back() / 1000.0);
            rows = s.rows;
        });
        if (!ok)
            break;
    }
    const double o = median(ours), f = median(floor);
    state.counters["rows"] = rows;
    state.counters["ours_ms"] = o;
    state.counters["mdbExport_ms"] = f;
    state.counters["x_mdbExport"] = o / f;
    // Every row is held while it is written and compared.
    state.counters["peakRSS_MB"] = BenchNotebook::peakResidentMB();
    keep("convert", ours, floor);
}

void registerBenchmarks() {
    benchmark::RegisterBenchmark("Convert/articles:100000", BM_Convert, 100000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floor is mdb-export reading the "
                             "same table to /dev/null.",
                             40, 18, 30);
    if (const Samples *s = kept("convert")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Access conversion, 100000 articles", figure(o, "ms"),
                   figure(f, "ms", "mdb-export"), o / f, "<= 3x", o <= 3 * f);
    }
}

} // namespace

int main(int argc, char **argv) {
    return runMain<QCoreApplication>(argc, argv, registerBenchmarks, printSummary);
}
