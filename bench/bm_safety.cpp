// SPDX-License-Identifier: GPL-3.0-or-later
// The trash, Ctrl+Z and the history against their floors: a save that keeps
// the text it replaces against a plain UPDATE, a delete to the trash
// against a plain DELETE (both at the notebook's synchronous=EXTRA, on the
// same copy, in alternating blocks), Ctrl+Z of a 1 000-row subtree delete
// in the main window, opening a history of 500 versions, the line diff of
// two 1 MB texts, and what 10 000 saves add to the file.
//
//   bm_safety [--benchmark_filter=REGEX]
//
// Notebooks come from BenchNotebook: QUILLBOX_BENCH_DIR, generated when missing.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/safety/LineDiff.h"
#include "store/safety/Trash.h"
#include "ui/MsgBox.h"
#include "ui/UDM.h"
#include "ui/UFrmain.h"
#include "ui/safety/HistoryWindow.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/safety/TreeUndo.h"

#include <QApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BenchCommon;
namespace C = NoteColumns;

void extra(const PlainDb &db) {
    if (sqlite3_exec(db.handle(), "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("PRAGMA synchronous=EXTRA failed");
}

// Gathers the keys of the visible rows whose Type column holds 1. It throws on an empty result, so
// callers can take front() or index modulo keys.size() without dividing by zero.
std::vector<qint64> articleKeys(TDM &dm) {
    std::vector<qint64> keys;
    for (NoteRow *row : dm.FDQuery1.visibleRows())
        if (dm.FDQuery1.value(row, C::Type).toInt() == 1)
            keys.push_back(dm.FDQuery1.table()->key(row));
    if (keys.empty())
        throw std::runtime_error("the notebook has no articles");
    return keys;
}

// A code text of about `bytes` bytes, different for each `n`.
QString codeText(int n, int bytes) {
    // Appends numbered lines until the text reaches `bytes`, then cuts it back to exactly `bytes`
    // QChars. All of it is ASCII, so 2048 QChars are also 2048 UTF-8 bytes. Each line carries n,
    // which makes texts for different n differ.
    QString text;
    for (int line = 0; text.size() < bytes; ++line)
        text +=
            QStringLiteral("  Items[%1] := Compute(%2, '%3');\n").arg(line).arg(n).arg(line * n);
    text.truncate(bytes);
    return text;
}

// ---------------------------------------------------------------------------
// 1. A save of an article's code, whose old text goes to the history in the
//    same transaction, against a plain UPDATE of the same column.

void BM_SaveWithHistory(benchmark::State &state, int articles) {
    // Ten operations form one block; each sample is the block's time divided by ten, the mean cost
    // of one save.
    constexpr int kBlock = 10;
    std::unique_ptr<BenchNotebook::WorkCopy> copy;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<PlainDb> plain;
    std::unique_ptr<Statement> update;
    std::vector<qint64> keys;
    // Untimed setup. The notebook model and the plain connection both open the same work copy, so
    // the generated notebook is never changed and both sides write to one file.
    if (!guarded(state, [&] {
            copy = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(articles));
            BenchNotebook::warmPageCache(copy->path());
            dm = openNotebook(copy->path());
            plain = std::make_unique<PlainDb>(copy->path());
            extra(*plain);
            update = std::make_unique<Statement>(*plain, "UPDATE delphi SET info=? WHERE NodeId=?");
            keys = articleKeys(*dm);
        }))
        return;
    NoteQuery &query = dm->FDQuery1;
    int n = 0;
    // The program's own path: locate the row, edit, set the code field, post. Each call raises n,
    // so every save writes a new text.
    auto save = [&](qint64 key) {
        if (!query.locate(C::NodeId, QString::number(key)))
            throw std::runtime_error("locate found no row");
        query.edit();
        query.setField(C::Info, codeText(++n, 2048));
        query.post();
    };
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, because `text` dies when the
    // lambda returns. The reset lets the one prepared statement run again on the next call.
    auto plainSave = [&](qint64 key) {
        const QByteArray text = codeText(++n, 2048).toUtf8();
        sqlite3_stmt *stmt = update->handle();
        sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, key);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            update->fail();
        sqlite3_reset(stmt);
    };
    // The stride spreads successive saves across the notebook. It falls back to 1 only when 7919
    // is a multiple of the key count (a count of 1 or 7919), where every index would land on
    // keys[0]. With 5000 keys, keyAt(1) is keys[2919] and keyAt(2) is keys[838] (15838 mod 5000).
    const std::size_t stride = 7919 % keys.size() ? 7919 : 1;
    std::size_t next = 0;
    auto keyAt = [&](std::size_t i) { return keys[(i * stride) % keys.size()]; };
    // Untimed first runs. The first save creates the history table, and the plain statement takes
    // its first step, so neither one-off cost lands in a sample.
    if (!guarded(state, [&] {
            save(keyAt(0)); // makes the history table
            plainSave(keyAt(1));
        }))
        return;
    std::vector<double> ours, floor, oursCpu, floorCpu;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                // Ours writes keys next to next+9 and the floor writes next+10 to next+19. The two
                // sides never touch the same row in one iteration, and next moves on by 20
                // afterwards.
                Lap lap;
                for (int i = 0; i < kBlock; ++i)
                    save(keyAt(next + i));
                ours.push_back(lap.wallMs() / kBlock);
                oursCpu.push_back(lap.cpuMs() / kBlock);
                // Only our per-save wall time becomes the iteration time; the floor goes to the
                // counters and the summary.
                state.SetIterationTime(ours.back() / 1000.0);
                lap = Lap();
                for (int i = 0; i < kBlock; ++i)
                    plainSave(keyAt(next + kBlock + i));
                floor.push_back(lap.wallMs() / kBlock);
                floorCpu.push_back(lap.cpuMs() / kBlock);
                next += 2 * kBlock;
            }))
            break;
    }
    keep("saveCpu", oursCpu, floorCpu);
    state.counters["ours_ms"] = median(ours);
    state.counters["floor_ms"] = median(floor);
    state.counters["x_floor"] = median(ours) / median(floor);
    keep("save", ours, floor);
}

// ---------------------------------------------------------------------------
// 2. A delete of one article to the trash against a plain DELETE of another.

void BM_DeleteToTrash(benchmark::State &state, int articles) {
    // Same block size as the save benchmark, for the same per-operation averaging.
    constexpr int kBlock = 10;
    std::unique_ptr<BenchNotebook::WorkCopy> copy;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<PlainDb> plain;
    std::unique_ptr<Statement> remove;
    std::vector<qint64> keys;
    if (!guarded(state, [&] {
            copy = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(articles));
            BenchNotebook::warmPageCache(copy->path());
            dm = openNotebook(copy->path());
            plain = std::make_unique<PlainDb>(copy->path());
            extra(*plain);
            remove = std::make_unique<Statement>(*plain, "DELETE FROM delphi WHERE NodeId=?");
            keys = articleKeys(*dm);
        }))
        return;
    NoteTable &table = *dm->FDQuery1.table();
    std::size_t next = 0;
    // Both lambdas draw from the shared `next`, so every delete takes a key no earlier call has
    // removed. keys.at() throws once the keys run out; the registered 20 iterations use 2 + 20×20
    // = 402 of them.
    auto trash = [&] {
        NoteRow *row = table.findByKey(keys.at(next++));
        if (!row)
            throw std::runtime_error("row not found");
        // The move goes through Trash on the model's table, the program's delete path, not a raw
        // DELETE.
        Trash(table).moveToTrash(row);
    };
    auto plainDelete = [&] {
        sqlite3_stmt *stmt = remove->handle();
        sqlite3_bind_int64(stmt, 1, keys.at(next++));
        if (sqlite3_step(stmt) != SQLITE_DONE)
            remove->fail();
        sqlite3_reset(stmt);
    };
    // The first trash call creates the trash tables (see the call's comment); the first plain
    // delete is kept out of the timing likewise.
    if (!guarded(state, [&] {
            trash(); // makes the trash tables
            plainDelete();
        }))
        return;
    std::vector<double> ours, floor, oursCpu, floorCpu;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                Lap lap;
                for (int i = 0; i < kBlock; ++i)
                    trash();
                ours.push_back(lap.wallMs() / kBlock);
                oursCpu.push_back(lap.cpuMs() / kBlock);
                state.SetIterationTime(ours.back() / 1000.0);
                lap = Lap();
                for (int i = 0; i < kBlock; ++i)
                    plainDelete();
                floor.push_back(lap.wallMs() / kBlock);
                floorCpu.push_back(lap.cpuMs() / kBlock);
            }))
            break;
    }
    keep("deleteCpu", oursCpu, floorCpu);
    state.counters["ours_ms"] = median(ours);
    state.counters["floor_ms"] = median(floor);
    state.counters["x_floor"] = median(ours) / median(floor);
    keep("delete", ours, floor);
}

// ---------------------------------------------------------------------------
// 3. Ctrl+Z of a subtree delete of 1 000 rows in the main window, up to the
//    repainted tree. The floor: the same rows put back with one plain
//    INSERT … SELECT from a copy table (no trash, no window).

void BM_UndoSubtree(benchmark::State &state, int articles) {
    // The subtree size that the setup builds and then checks before any timing starts.
    constexpr int kRows = 1000;
    std::unique_ptr<BenchNotebook::WorkCopy> copy;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrmain> w;
    std::unique_ptr<PlainDb> plain;
    qint64 root = 0;
    if (!guarded(state, [&] {
            copy = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(articles));
            plain = std::make_unique<PlainDb>(copy->path());
            extra(*plain);
            // A folder of 9 folders of 110 articles: 1 000 rows.
            std::string sql = "BEGIN; INSERT INTO delphi (ParentId, Title, type) VALUES "
                              "(0, 'Bench subtree', 0);";
            // The new folder's id is held in a temp table, because last_insert_rowid() changes
            // with every later insert.
            sql += "CREATE TEMP TABLE f(id); INSERT INTO f VALUES (last_insert_rowid());";
            for (int i = 0; i < 9; ++i) {
                // s is emptied before each new subfolder id goes in, so the article inserts that
                // follow read only that subfolder's id.
                sql += "INSERT INTO delphi (ParentId, Title, type) SELECT id, 'Sub', 0 FROM f "
                       "LIMIT 1; CREATE TEMP TABLE IF NOT EXISTS s(id); DELETE FROM s; "
                       "INSERT INTO s VALUES (last_insert_rowid());";
                // 111 articles under each of the first eight subfolders and 102 under the ninth.
                // With the root and nine subfolders that makes 1 + 9 + 888 + 102 = 1000 rows,
                // which the check below demands.
                for (int a = 0; a < 111 - (i == 8 ? 9 : 0); ++a)
                    sql += "INSERT INTO delphi (ParentId, Title, type, info) SELECT id, "
                           "'Article', 1, 'code' FROM s;";
            }
            sql += "COMMIT;";
            // BEGIN and COMMIT inside the string make the whole build one transaction; any failing
            // statement throws with SQLite's message.
            if (sqlite3_exec(plain->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(plain->handle()));
            // The notebook is opened only after the plain inserts, so its model loads the new
            // subtree. The window goes into the global Frmain before it is shown.
            dm = openNotebook(copy->path());
            w = std::make_unique<TFrmain>();
            Frmain = w.get();
            w->show();
            QApplication::processEvents();
            // The root is found by its title among the visible rows; the setup inserts that title
            // once, as a top-level folder.
            for (NoteRow *row : dm->FDQuery1.visibleRows())
                if (dm->FDQuery1.value(row, C::Title).toString() == QStringLiteral("Bench subtree"))
                    root = dm->FDQuery1.table()->key(row);
            // Trash::subtree must count exactly 1000 rows from the root. Otherwise the figure
            // would not measure a 1000-row undo, and the benchmark aborts.
            if (int(Trash(*dm->FDQuery1.table())
                        .subtree(dm->FDQuery1.table()->findByKey(root))
                        .size()) != kRows)
                throw std::runtime_error("the subtree is not 1000 rows");
        }))
        return;
    std::vector<double> ours, floor;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                NoteTable &table = *dm->FDQuery1.table();
                // The delete and the events it posts happen before the lap starts, so only the
                // undo is timed.
                w->safety()->trashRow(table.findByKey(root));
                QApplication::processEvents();
                Lap lap;
                // The lap covers the undo, the queued events and a forced synchronous repaint of
                // the tree viewport, ending at the repainted tree.
                w->safety()->undo()->undo();
                QApplication::processEvents();
                w->cxDBTreeList1->viewport()->repaint();
                ours.push_back(lap.wallMs());
                state.SetIterationTime(ours.back() / 1000.0);
                // An undo that did not bring the root back fails the run rather than reporting a
                // time.
                if (!table.findByKey(root))
                    throw std::runtime_error("the subtree did not come back");

                // The floor, on a copy of the same rows.
                sqlite3_exec(plain->handle(),
                             "CREATE TEMP TABLE IF NOT EXISTS keep AS SELECT * FROM delphi "
                             "WHERE 0",
                             nullptr, nullptr, nullptr);
                // The rows three levels down from the root (root, subfolders, articles), the same
                // 1000 rows the undo restored. The subquery is evaluated separately in the INSERT
                // and the DELETE, both inside one transaction.
                const std::string ids =
                    "(SELECT NodeId FROM delphi WHERE NodeId=" + std::to_string(root) +
                    " OR ParentId=" + std::to_string(root) +
                    " OR ParentId IN (SELECT NodeId FROM delphi WHERE ParentId=" +
                    std::to_string(root) + "))";
                // Untimed. The rows are copied into `keep` and deleted, with `keep` emptied first
                // so repeated iterations never collect duplicates.
                const std::string move = "BEGIN; DELETE FROM keep; INSERT INTO keep SELECT * FROM "
                                         "delphi WHERE NodeId IN " +
                                         ids + "; DELETE FROM delphi WHERE NodeId IN " + ids +
                                         "; COMMIT;";
                if (sqlite3_exec(plain->handle(), move.c_str(), nullptr, nullptr, nullptr) !=
                    SQLITE_OK)
                    throw std::runtime_error(sqlite3_errmsg(plain->handle()));
                // Only the single INSERT…SELECT putting the rows back is timed. It also leaves the
                // subtree in place for the next iteration's delete.
                lap = Lap();
                if (sqlite3_exec(plain->handle(), "INSERT INTO delphi SELECT * FROM keep", nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
                    throw std::runtime_error(sqlite3_errmsg(plain->handle()));
                floor.push_back(lap.wallMs());
            }))
            break;
    }
    // Frmain is cleared before the window is destroyed, so the global never points at a freed
    // window.
    Frmain = nullptr;
    w.reset();
    state.counters["ours_ms"] = median(ours);
    state.counters["floor_ms"] = median(floor);
    keep("undo", ours, floor);
}

// ---------------------------------------------------------------------------
// 4. Opening the history window of an article with 500 versions of 2 KB,
//    against reading the same versions with plain SQLite.

void BM_HistoryOpen(benchmark::State &state, int articles) {
    // 500 versions of 2 KB are made in setup for the first article found.
    constexpr int kVersions = 500;
    std::unique_ptr<BenchNotebook::WorkCopy> copy;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrmain> w;
    std::unique_ptr<PlainDb> plain;
    qint64 key = 0;
    if (!guarded(state, [&] {
            copy = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(articles));
            dm = openNotebook(copy->path());
            w = std::make_unique<TFrmain>();
            Frmain = w.get();
            key = articleKeys(*dm).front();
            NoteQuery &q = dm->FDQuery1;
            // Durability off and one explicit transaction, only to make the 500 untimed saves
            // quickly.
            QSqlQuery(dm->FDConnection1.db()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
            QSqlQuery(dm->FDConnection1.db()).exec(QStringLiteral("BEGIN"));
            // Each post replaces the article's code with a new text, and the replaced one is kept
            // as a version.
            for (int i = 0; i < kVersions; ++i) {
                q.locate(C::NodeId, QString::number(key));
                q.edit();
                q.setField(C::Info, codeText(i, 2048));
                q.post();
            }
            QSqlQuery(dm->FDConnection1.db()).exec(QStringLiteral("COMMIT"));
            // The plain connection opens after the COMMIT, so it sees every version.
            plain = std::make_unique<PlainDb>(copy->path());
        }))
        return;
    std::vector<double> ours, floor;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                Lap lap;
                // A fresh window each iteration, shown and given one pass of the event loop, then
                // deleted, so no sample reuses an open window.
                auto *window = new HistoryWindow(w.get(), key);
                window->show();
                QApplication::processEvents();
                ours.push_back(lap.wallMs());
                state.SetIterationTime(ours.back() / 1000.0);
                delete window;

                lap = Lap();
                // The statement is prepared inside the lap, so the floor includes preparing it, as
                // opening the window includes its own query.
                Statement read(*plain, "SELECT VersionId, Field, ReplacedAt, Size, Value FROM "
                                       "quillbox_history WHERE NodeId=? ORDER BY VersionId DESC");
                sqlite3_bind_int64(read.handle(), 1, key);
                // Fewer rows than versions saved means the history did not keep them all, and the
                // run fails.
                if (stepAll(read).rows < kVersions)
                    throw std::runtime_error("fewer versions than saved");
                floor.push_back(lap.wallMs());
            }))
            break;
    }
    // As in the undo benchmark, the global is cleared before the window goes.
    Frmain = nullptr;
    w.reset();
    keep("history", ours, floor);
}

// ---------------------------------------------------------------------------
// 5. The line diff of two 1 MB texts a few lines apart. The floor: cutting
//    both into lines, which any line diff does first.

void BM_Diff(benchmark::State &state) {
    QString before;
    // Lines of about 40 characters are appended until the text holds at least 1 000 000 QChars.
    for (int i = 0; before.size() < 1000000; ++i)
        before += QStringLiteral("    Result := Result + Items[%1] * %2;\n").arg(i).arg(i % 97);
    QStringList lines = before.split(u'\n');
    for (int i = 100; i < lines.size(); i += 997)
        lines[i] += QStringLiteral(" // changed");
    const QString after = lines.join(u'\n');
    std::vector<double> ours, floor;
    int changed = 0;
    for (auto _ : state) {
        Lap lap;
        const LineDiff d = LineDiff::compare(before, after);
        ours.push_back(lap.wallMs());
        state.SetIterationTime(ours.back() / 1000.0);
        // The changedLines counter reports the diff's addedCount.
        changed = d.addedCount;
        lap = Lap();
        // DoNotOptimize keeps the two splits from being discarded as unused work.
        benchmark::DoNotOptimize(before.split(u'\n').size() + after.split(u'\n').size());
        floor.push_back(lap.wallMs());
    }
    state.counters["changedLines"] = changed;
    keep("diff", ours, floor);
}

// ---------------------------------------------------------------------------
// 6. What 10 000 saves of 2 KB texts add to the file, against the size of
//    the texts saved. The saves are not timed (the durability setting is
//    off for them): only the size counts here.

void BM_HistorySize(benchmark::State &state, int articles) {
    constexpr int kSaves = 10000;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                // A fresh work copy per iteration, so growth is measured from the notebook's
                // starting size.
                BenchNotebook::WorkCopy copy(BenchNotebook::path(articles));
                const double before = double(QFileInfo(copy.path()).size());
                qint64 texts = 0;
                {
                    // The inner scope ends the notebook model's life before the file size is read
                    // again.
                    auto dm = openNotebook(copy.path());
                    const std::vector<qint64> keys = articleKeys(*dm);
                    QSqlQuery(dm->FDConnection1.db())
                        .exec(QStringLiteral("PRAGMA synchronous=OFF"));
                    NoteQuery &q = dm->FDQuery1;
                    for (int i = 0; i < kSaves; ++i) {
                        const QString text = codeText(i, 2048);
                        // The UTF-8 size of each saved text. 2048 ASCII characters times 10 000
                        // saves is 20.48 MB.
                        texts += text.toUtf8().size();
                        // The keys are cycled modulo their count, so with fewer than 10 000
                        // articles some articles take several saves and collect several versions.
                        q.locate(C::NodeId, QString::number(keys[std::size_t(i) % keys.size()]));
                        q.edit();
                        q.setField(C::Info, text);
                        q.post();
                    }
                }
                // Growth is the file's size after minus its size before, set against the bytes of
                // text saved.
                const double grown = double(QFileInfo(copy.path()).size()) - before;
                state.counters["grown_MB"] = grown / 1e6;
                state.counters["texts_MB"] = double(texts) / 1e6;
                keep("size", {grown / 1e6}, {double(texts) / 1e6});
            }))
            break;
    }
}

// With UseManualTime, the times reported are those each benchmark passes to SetIterationTime.
// HistorySize has no manual time, since only its counters matter. HistoryOpen runs on the 10
// 000-article notebook.
void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("SaveWithHistory/articles:10000", BM_SaveWithHistory, 10000)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("DeleteToTrash/articles:10000", BM_DeleteToTrash, 10000)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("UndoSubtreeDelete/rows:1000/articles:100000", BM_UndoSubtree, 100000)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("HistoryOpen/versions:500", BM_HistoryOpen, 10000)
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("LineDiff/bytes:1M", BM_Diff)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("HistorySize/saves:10000/articles:10000", BM_HistorySize, 10000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

// Each line is printed only if its benchmark ran and kept samples. Save, delete and file growth
// are judged against 1.2 times their floor; undo, history and diff are judged against fixed
// milliseconds.
void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floor is plain SQLite (C API) on "
                             "the same file, or the part of the work named.",
                             44, 18, 30);
    if (const Samples *s = kept("save")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Save of 2 KB code with its history", figure(o, "ms"),
                   figure(f, "ms", "UPDATE, EXTRA"), o / f, "<= 1.2x", o <= 1.2 * f);
    }
    // CPU-time lines carry no goal (-1); they separate our own work from the time spent waiting on
    // syncs.
    if (const Samples *s = kept("saveCpu")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("  same, thread CPU time", figure(o, "ms"), figure(f, "ms", "UPDATE"), o / f,
                   "-", -1);
    }
    if (const Samples *s = kept("delete")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Delete of an article to the trash", figure(o, "ms"),
                   figure(f, "ms", "DELETE, EXTRA"), o / f, "<= 1.2x", o <= 1.2 * f);
    }
    if (const Samples *s = kept("deleteCpu")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("  same, thread CPU time", figure(o, "ms"), figure(f, "ms", "DELETE"), o / f,
                   "-", -1);
    }
    if (const Samples *s = kept("undo")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Ctrl+Z of a 1000-row delete, 100000 art.", figure(o, "ms"),
                   figure(f, "ms", "INSERT…SELECT"), o / f, "<= 200 ms", o <= 200.0);
    }
    if (const Samples *s = kept("history")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("History window, 500 versions", figure(o, "ms"),
                   figure(f, "ms", "SELECT versions"), o / f, "<= 100 ms", o <= 100.0);
    }
    if (const Samples *s = kept("diff")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Line diff of two 1 MB texts", figure(o, "ms"),
                   figure(f, "ms", "split into lines"), o / f, "<= 300 ms", o <= 300.0);
    }
    // For example, 24 MB of growth over 20.48 MB of text gives a ratio of about 1.17, which meets
    // the 1.2x goal.
    if (const Samples *s = kept("size")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("File growth, 10000 saves of 2 KB", figure(o, "MB"),
                   figure(f, "MB", "texts saved"), o / f, "<= 1.2x", o <= 1.2 * f);
    }
}

} // namespace

// A QApplication and not a QCoreApplication, because the undo and history benchmarks create
// widgets.
int main(int argc, char **argv) {
    return runMain<QApplication>(argc, argv, registerBenchmarks, printSummary);
}
