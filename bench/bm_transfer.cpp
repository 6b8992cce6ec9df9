// SPDX-License-Identifier: GPL-3.0-or-later
// Export and import as files, against their floors in the same run:
//  - export of a whole notebook beside writing the very same bytes to the
//    very same paths with plain fopen/fwrite (directories made with mkdir),
//    also for a folder of 20000 articles that share one title;
//  - import of a directory of small files beside a plain SQLite bulk insert
//    of the same rows in one transaction (the texts already in memory).
// The two alternate within every iteration, so a busy machine slows both.
//
//   bm_transfer [--benchmark_filter=REGEX]
//
// Notebooks come from BenchNotebook: QUILLBOX_BENCH_DIR, generated when missing.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "store/transfer/NoteTransfer.h"
#include "ui/NoteTreeModel.h"
#include "ui/UDM.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BenchCommon;

// One file of an export as read back: its path under the export root and its whole content held in
// memory, so the floor can write exactly the same bytes to exactly the same place.
struct OutFile {
    std::string path; // relative, '/' separated
    QByteArray bytes;
};

// What an export wrote: directories (parents first) and files with their bytes.
void collect(const QString &root, std::vector<std::string> &dirs, std::vector<OutFile> &files) {
    // Hidden keeps dot-files in the replay and NoDotAndDotDot keeps "." and ".." out; the iterator
    // walks every level but promises no parent-first order, hence the sort below.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path relative to the export root, converted to UTF-8 for the plain C calls in
        // plainWrite.
        const std::string rel = QDir(root).relativeFilePath(path).toStdString();
        if (it.fileInfo().isDir()) {
            dirs.push_back(rel);
        } else {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read back " + rel);
            // Every file is read whole into memory, so at 100000 articles the entire export is
            // held at once.
            files.push_back({rel, f.readAll()});
        }
    }
    // A parent's path is a strict prefix of its child's ("a" before "a/b"), so ordering by length
    // puts every directory after its parent; entries of equal length are never parent and child,
    // so the unstable sort is enough.
    std::sort(dirs.begin(), dirs.end(), [](const std::string &a, const std::string &b) {
        return a.size() < b.size(); // a parent is shorter than its children
    });
}

// The floor for an export: root must exist and be empty and dirs must be parent-first, because
// each mkdir fails on an existing or missing parent and throws; the mode is then reduced by the
// process umask.
void plainWrite(const std::string &root, const std::vector<std::string> &dirs,
                const std::vector<OutFile> &files) {
    for (const std::string &d : dirs)
        if (::mkdir((root + '/' + d).c_str(), 0777) != 0)
            throw std::runtime_error("mkdir failed: " + d);
    for (const OutFile &f : files) {
        // The "x" flag creates the file exclusively, so a duplicate path or a root that already
        // holds the file makes fopen fail and throw rather than overwrite.
        FILE *out = std::fopen((root + '/' + f.path).c_str(), "wbx");
        if (!out)
            throw std::runtime_error("fopen failed: " + f.path);
        // The write's result is taken before closing so the file is closed even on a short write;
        // fclose is checked too because buffered bytes are only flushed there.
        const bool ok = std::fwrite(f.bytes.constData(), 1, std::size_t(f.bytes.size()), out) ==
                        std::size_t(f.bytes.size());
        if (std::fclose(out) != 0 || !ok)
            throw std::runtime_error("fwrite failed: " + f.path);
    }
}

// ---------------------------------------------------------------------------
// 1. Export of the whole notebook.

void BM_Export(benchmark::State &state, int articles) {
    // The notebook is opened once in setup, outside any timed round, and reused by every round.
    std::unique_ptr<TDM> dm;
    QString path;
    // A false from guarded ends the benchmark before any timed round.
    if (!guarded(state, [&] {
            path = BenchNotebook::path(articles);
            BenchNotebook::warmPageCache(path);
            dm = openNotebook(path);
        }))
        return;
    std::vector<double> ours, floor, oursCpu, floorCpu;
    qint64 fileCount = 0, bytes = 0;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            // Two fresh directories each round, a for ours and b for the floor; both are removed
            // when the round's scope ends, after both laps, so removal is never timed and the
            // exclusive create in plainWrite never meets an old file.
            QTemporaryDir a, b;
            Lap lap;
            // The second argument picks what is exported: 0 here, and 1 in the same-titles case,
            // where 1 is the folder inserted with NodeId 1.
            const ExportSummary s = exportNotes(*dm->FDQuery1.table(), 0, a.path());
            ours.push_back(lap.wallMs());
            oursCpu.push_back(lap.cpuMs());
            // Only our export counts as the benchmark's time; the floor is timed separately and
            // kept for the ratio.
            state.SetIterationTime(ours.back() / 1000.0);
            if (s.articles != articles)
                throw std::runtime_error("the export holds a different number of articles");

            std::vector<std::string> dirs;
            std::vector<OutFile> files;
            // Reading the export back is untimed: it lies between our lap and the floor's fresh
            // lap.
            collect(a.path(), dirs, files);
            // Overwritten each round, so the counters report the last round's file count and size.
            fileCount = qint64(files.size());
            bytes = 0;
            for (const OutFile &f : files)
                bytes += f.bytes.size();
            lap = Lap();
            plainWrite(b.path().toStdString(), dirs, files);
            floor.push_back(lap.wallMs());
            floorCpu.push_back(lap.cpuMs());
        });
        if (!ok)
            break;
    }
    // The ratio compares medians: for example 300 ms against a 150 ms floor gives x_fwrite 2.0,
    // which the summary checks against its "<= 2x" goal.
    const double o = median(ours), f = median(floor);
    state.counters["files"] = double(fileCount);
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["ours_ms"] = o;
    state.counters["fwrite_ms"] = f;
    state.counters["x_fwrite"] = o / f;
    // The names built here must match the ones printSummary looks up; only 100000 articles is
    // registered, giving "export100000".
    keep("export" + std::to_string(articles), ours, floor);
    keep("exportCpu" + std::to_string(articles), oursCpu, floorCpu);
}

// ---------------------------------------------------------------------------
// 1b. Export of one folder whose 20000 articles share one title: each name
//     is found once, not by trying " (2)", " (3)"... from the start.

constexpr int kSameTitles = 20000;

void BM_ExportSameTitles(benchmark::State &state) {
    std::unique_ptr<BenchNotebook::WorkCopy> copy;
    std::unique_ptr<TDM> dm;
    if (!guarded(state, [&] {
            // A scratch copy of the 1000-article notebook whose rows are replaced wholesale below.
            copy = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(1000));
            sqlite3 *db = nullptr;
            if (sqlite3_open(copy->path().toUtf8().constData(), &db) != SQLITE_OK)
                throw std::runtime_error("cannot open the copy");
            // In one transaction: every row deleted, one folder with NodeId 1 under ParentId 0,
            // then a recursive count from 1 to kSameTitles inserting that many articles under it,
            // all titled alike but with code texts "code 1", "code 2" and so on.
            const std::string sql =
                "BEGIN; DELETE FROM delphi;"
                "INSERT INTO delphi (NodeId, ParentId, Title, type) VALUES (1, 0, 'folder', 0);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kSameTitles) +
                ") INSERT INTO delphi (ParentId, Title, type, info, CreateTime) "
                "SELECT 1, 'same title', 1, 'code ' || i, '2024-01-01' FROM n; COMMIT;";
            // sqlite3_exec runs the statements in turn and stops at the first error; the raw
            // connection is closed before any throw and before the program opens the file.
            const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            if (!ok)
                throw std::runtime_error("cannot fill the copy");
            dm = openNotebook(copy->path());
        }))
        return;
    std::vector<double> ours, floor;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            QTemporaryDir a, b;
            Lap lap;
            // Only folder 1 is exported, the one holding the 20000 articles.
            const ExportSummary s = exportNotes(*dm->FDQuery1.table(), 1, a.path());
            ours.push_back(lap.wallMs());
            state.SetIterationTime(ours.back() / 1000.0);
            if (s.articles != kSameTitles)
                throw std::runtime_error("the export holds a different number of articles");
            std::vector<std::string> dirs;
            std::vector<OutFile> files;
            collect(a.path(), dirs, files);
            lap = Lap();
            plainWrite(b.path().toStdString(), dirs, files);
            floor.push_back(lap.wallMs());
        });
        if (!ok)
            break;
    }
    const double o = median(ours), f = median(floor);
    state.counters["ours_ms"] = o;
    state.counters["fwrite_ms"] = f;
    state.counters["x_fwrite"] = o / f;
    keep("exportSameTitles", ours, floor);
    dm.reset();
}

// ---------------------------------------------------------------------------
// 2. Import of a directory of small files into a notebook that is open in
//    the program (its tree model listening, as the folder tree does).

struct SmallFile {
    QString path, title;
    QByteArray bytes;
};

// Writes count files, 100 per directory, before any timing; the returned bytes let the floor
// insert without reading the files back.
std::vector<SmallFile> makeSmallFiles(const QString &root, int count) {
    std::vector<SmallFile> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // The directory number is i/100 padded to three digits: for i = 1234 the file goes into
        // directory "012" with title "01234", each name carrying its Chinese prefix.
        const QString dir = root + QStringLiteral("/目录%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        // Called for every file; mkpath also succeeds when the directory already exists.
        QDir().mkpath(dir);
        SmallFile f;
        f.title = QStringLiteral("片段%1").arg(i, 5, 10, QLatin1Char('0'));
        f.path = dir + u'/' + f.title + QStringLiteral(".pas");
        // Each file holds four copies of a small UTF-8 Pascal snippet numbered by i.
        f.bytes = QStringLiteral("// 示例 %1\nprocedure P%1;\nbegin\n  Writeln('%1');\nend;\n")
                      .arg(i)
                      .toUtf8()
                      .repeated(4);
        QFile file(f.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(f.bytes) != f.bytes.size())
            throw std::runtime_error("cannot write the files to import");
        out.push_back(std::move(f));
    }
    return out;
}

// The floor: the same rows (one folder per hundred files) in one transaction.
// With `readFiles`, each file is first read with plain fopen/fread: the least
// any import from files does.
void plainInsert(const QString &path, const std::vector<SmallFile> &files, bool readFiles) {
    PlainDb db(path);
    auto exec = [&](const char *sql) {
        if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.handle()));
    };
    exec("BEGIN");
    // Both statements are prepared once and reused through reset for every row.
    Statement folder(db, "INSERT INTO delphi (ParentId, Title, type) VALUES (?, ?, 0)");
    Statement article(db, "INSERT INTO delphi (ParentId, Title, type, info, Demoinfo, Richinfo, "
                          "CreateTime, Read, shuqian) VALUES (?, ?, 1, ?, '', '', ?, 0, 0)");
    sqlite3_int64 parent = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Every hundredth file starts a new folder, mirroring the directory split, and the
        // folder's rowid becomes the parent of the next hundred articles; the folder title here is
        // the unpadded number.
        if (i % 100 == 0) {
            const QByteArray title = QStringLiteral("目录%1").arg(i / 100).toUtf8();
            // The literal outlives the step, so SQLITE_STATIC suffices; the title is copied with
            // SQLITE_TRANSIENT because its buffer is local to this block.
            sqlite3_bind_text(folder.handle(), 1, "0", -1, SQLITE_STATIC);
            sqlite3_bind_text(folder.handle(), 2, title.constData(), int(title.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(folder.handle()) != SQLITE_DONE)
                folder.fail();
            sqlite3_reset(folder.handle());
            parent = sqlite3_last_insert_rowid(db.handle());
        }
        QByteArray read;
        if (readFiles) {
            FILE *in = std::fopen(QFile::encodeName(files[i].path).constData(), "rb");
            if (!in)
                throw std::runtime_error("cannot read a file to import");
            char buffer[4096];
            // Reads in 4096-byte chunks until fread returns 0; end of file and a read error end
            // the loop alike.
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
                read.append(buffer, qsizetype(n));
            std::fclose(in);
        }
        // Either the bytes just read or the ones kept in memory; the reference stays valid until
        // the row's step and reset are done.
        const QByteArray &code = readFiles ? read : files[i].bytes;
        const QByteArray title = files[i].title.toUtf8();
        const std::string parentText = std::to_string(parent);
        sqlite3_bind_text(article.handle(), 1, parentText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(article.handle(), 2, title.constData(), int(title.size()),
                          SQLITE_TRANSIENT);
        // SQLITE_STATIC is enough because code outlives the step; the binding is replaced before
        // the next row steps.
        sqlite3_bind_text(article.handle(), 3, code.constData(), int(code.size()), SQLITE_STATIC);
        sqlite3_bind_text(article.handle(), 4, "2026-01-01", -1, SQLITE_STATIC);
        if (sqlite3_step(article.handle()) != SQLITE_DONE)
            article.fail();
        sqlite3_reset(article.handle());
    }
    // All rows become visible in this single commit; a failure throws.
    exec("COMMIT");
}

void BM_Import(benchmark::State &state, int articles, int files) {
    std::unique_ptr<QTemporaryDir> source;
    std::vector<SmallFile> small;
    if (!guarded(state, [&] {
            source = std::make_unique<QTemporaryDir>();
            small = makeSmallFiles(source->path(), files);
            // Makes sure the notebook exists before timing, so generating it never lands in a
            // timed round.
            BenchNotebook::path(articles);
        }))
        return;
    std::vector<double> ours, floor, withReads, oursCpu, floorCpu;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            // Three separate copies each round, so every side inserts into the same starting
            // notebook and never meets rows another side added.
            BenchNotebook::WorkCopy mine(BenchNotebook::path(articles));
            BenchNotebook::WorkCopy plain(BenchNotebook::path(articles));
            BenchNotebook::WorkCopy plainReading(BenchNotebook::path(articles));
            BenchNotebook::warmPageCache(mine.path());
            BenchNotebook::warmPageCache(plain.path());
            BenchNotebook::warmPageCache(plainReading.path());
            auto dm = openNotebook(mine.path());
            IconList icons(QStringLiteral("img16"), 16);
            // A tree model on the cursor, so our import also pays for the tree's updates.
            NoteTreeModel model(&dm->FDMemReg, &icons);

            // All three run every round: the plain insert, the plain insert that reads the files,
            // then our import.
            Lap lap;
            plainInsert(plain.path(), small, false);
            floor.push_back(lap.wallMs());
            floorCpu.push_back(lap.cpuMs());

            lap = Lap();
            plainInsert(plainReading.path(), small, true);
            withReads.push_back(lap.wallMs());

            lap = Lap();
            const ImportSummary s = importNotes(*dm->FDQuery1.table(), 0, source->path());
            ours.push_back(lap.wallMs());
            oursCpu.push_back(lap.cpuMs());
            state.SetIterationTime(ours.back() / 1000.0);
            // Both the article count and a non-empty tree are checked; either failing fails the
            // round.
            if (s.articles != files || model.rowCount() == 0)
                throw std::runtime_error("the import holds a different number of articles");
        });
        if (!ok)
            break;
    }
    const double o = median(ours), f = median(floor);
    state.counters["ours_ms"] = o;
    state.counters["bulkInsert_ms"] = f;
    state.counters["x_bulkInsert"] = o / f;
    state.counters["readAndInsert_ms"] = median(withReads);
    state.counters["x_readAndInsert"] = o / median(withReads);
    // The third series, the floor that also reads the files, is what printSummary reads back as
    // extra.
    keep("import", ours, floor, withReads);
    keep("importCpu", oursCpu, floorCpu);
}

// ---------------------------------------------------------------------------

void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    // Fixed iteration counts, with the benchmark's time taken from SetIterationTime rather than
    // the whole loop.
    RegisterBenchmark("Export/articles:100000", BM_Export, 100000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Export/sameTitle:20000", BM_ExportSameTitles)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Import/files:10000/into:10000", BM_Import, 10000, 10000)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Each row appears only when its samples were kept, so a filtered run prints just the benchmarks
// it ran; rows without a goal pass "-" and -1.
void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floors are fwrite of the same "
                             "bytes and a plain SQLite bulk insert of the same rows.",
                             44, 18, 30);
    // The export goal is relative: our median at most twice the fwrite floor.
    if (const Samples *s = kept("export100000")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Export, 100000 articles", figure(o, "ms"), figure(f, "ms", "fwrite"), o / f,
                   "<= 2x", o <= 2 * f);
    }
    if (const Samples *s = kept("exportCpu100000")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("  same, thread CPU time", figure(o, "ms"), figure(f, "ms", "fwrite"), o / f,
                   "-", -1);
    }
    if (const Samples *s = kept("exportSameTitles")) {
        const double o = median(s->ours), f = median(s->floor);
        // This goal is absolute, 2000 ms, rather than a ratio to the floor.
        table.line("Export, 20000 articles of one title", figure(o, "ms"),
                   figure(f, "ms", "fwrite"), o / f, "<= 2000 ms", o <= 2000);
    }
    if (const Samples *s = kept("import")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Import of 10000 small files", figure(o, "ms"), figure(f, "ms", "bulk insert"),
                   o / f, "<= 2x", o <= 2 * f);
        // The median of the floor that also reads the files, for the second import row.
        const double r = median(s->extra);
        table.line("  same, floor reading the files too", figure(o, "ms"),
                   figure(r, "ms", "fread + bulk insert"), o / r, "-", -1);
    }
    if (const Samples *s = kept("importCpu")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("  same, thread CPU time", figure(o, "ms"), figure(f, "ms", "bulk insert"),
                   o / f, "-", -1);
    }
}

} // namespace

// Runs the registered benchmarks under a QApplication and prints the summary table at the end.
int main(int argc, char **argv) {
    return runMain<QApplication>(argc, argv, registerBenchmarks, printSummary);
}
