// SPDX-License-Identifier: GPL-3.0-or-later
// Moving rows by hand against its floor: 1 000 selected articles dropped
// onto a folder in the main window at 100 000 articles, up to the repainted
// tree, and Ctrl+Z of that move, against one plain
// UPDATE … SET ParentId … WHERE NodeId IN (…) of the same rows on the same
// file at synchronous=EXTRA; and the check a drag makes on every move of
// the pointer over a folder. And the article dialog's folder picker at
// 100 000 articles (2 000+ folders): its list opened, and narrowed by a
// typed letter, each up to the painted popup, against reading the folders'
// NodeId, ParentId and Title with one plain SELECT.
//
//   bm_tree [--benchmark_filter=REGEX]
//
// Notebooks come from BenchNotebook: QUILLBOX_BENCH_DIR, generated when missing.

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UAddF.h"
#include "ui/UDM.h"
#include "ui/UFrmain.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/safety/TreeUndo.h"
#include "ui/tree/FolderPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BenchCommon;
namespace C = NoteColumns;

constexpr int kRows = 1000;

struct MoveBench {
    std::unique_ptr<BenchNotebook::WorkCopy> copy;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrmain> w;
    std::unique_ptr<PlainDb> plain;
    std::vector<qint64> keys; // the moved articles
    qint64 folder = 0;        // where they go

    explicit MoveBench(int articles) {
        copy = std::make_unique<BenchNotebook::WorkCopy>(BenchNotebook::path(articles));
        plain = std::make_unique<PlainDb>(copy->path());
        if (sqlite3_exec(plain->handle(), "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("PRAGMA synchronous=EXTRA failed");
        dm = openNotebook(copy->path());
        w = std::make_unique<TFrmain>();
        Frmain = w.get();
        w->show();
        QApplication::processEvents();
        NoteQuery &q = dm->FDQuery1;
        for (NoteRow *row : q.visibleRows()) {
            const bool article = q.value(row, C::Type).toInt() == 1;
            if (article && int(keys.size()) < kRows)
                keys.push_back(q.table()->key(row));
            else if (!article && !folder)
                folder = q.table()->key(row);
        }
        if (int(keys.size()) != kRows || !folder)
            throw std::runtime_error("the notebook has too few rows");
        // Keep the target's own rows out of the moved ones.
        std::erase_if(keys, [&](qint64 k) {
            return q.table()
                       ->value(q.table()->findByKey(k), q.table()->columnIndex(C::ParentId))
                       .toLongLong() == folder;
        });
    }
    ~MoveBench() {
        Frmain = nullptr;
        w.reset();
    }
    std::unique_ptr<QMimeData> dragged() const {
        NoteTreeModel *model = w->folderModel();
        QModelIndexList indexes;
        for (qint64 k : keys)
            indexes << model->indexOfNodeId(k);
        return std::unique_ptr<QMimeData>(model->mimeData(indexes));
    }
    double floorMs() const {
        std::string in;
        for (qint64 k : keys)
            in += (in.empty() ? "" : ",") + std::to_string(k);
        const std::string sql = "UPDATE delphi SET ParentId=" + std::to_string(folder + 0) +
                                " WHERE NodeId IN (" + in + ")";
        Lap lap;
        if (sqlite3_exec(plain->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(plain->handle()));
        return lap.wallMs();
    }
};

void BM_MoveAndUndo(benchmark::State &state, int articles) {
    std::unique_ptr<MoveBench> b;
    if (!guarded(state, [&] { b = std::make_unique<MoveBench>(articles); }))
        return;
    std::vector<double> moves, undos, floor;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                NoteTreeModel *model = b->w->folderModel();
                const auto data = b->dragged();
                const QModelIndex onto = model->indexOfNodeId(b->folder);
                Lap lap;
                if (!model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, onto))
                    throw std::runtime_error("the drop was refused");
                QApplication::processEvents();
                b->w->cxDBTreeList1->viewport()->repaint();
                moves.push_back(lap.wallMs());
                state.SetIterationTime(moves.back() / 1000.0);
                lap = Lap();
                b->w->safety()->undo()->undo();
                QApplication::processEvents();
                b->w->cxDBTreeList1->viewport()->repaint();
                undos.push_back(lap.wallMs());
                // The same rows with one plain statement, there and back.
                const qint64 keepFolder = b->folder;
                floor.push_back(b->floorMs());
                b->folder = 0;
                b->floorMs();
                b->folder = keepFolder;
            }))
            break;
    }
    state.counters["move_ms"] = median(moves);
    state.counters["undo_ms"] = median(undos);
    state.counters["floor_ms"] = median(floor);
    keep("move", moves, floor);
    keep("undo", undos, floor);
}

// The check of a drag hovering over a folder: what canDropMimeData costs
// with 1 000 rows dragged. The floor: decoding the dragged keys alone.
void BM_DragHover(benchmark::State &state, int articles) {
    std::unique_ptr<MoveBench> b;
    if (!guarded(state, [&] { b = std::make_unique<MoveBench>(articles); }))
        return;
    NoteTreeModel *model = b->w->folderModel();
    const auto data = b->dragged();
    const QModelIndex onto = model->indexOfNodeId(b->folder);
    std::vector<double> ours, floor;
    for (auto _ : state) {
        Lap lap;
        benchmark::DoNotOptimize(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, onto));
        ours.push_back(lap.wallMs());
        state.SetIterationTime(ours.back() / 1000.0);
        lap = Lap();
        benchmark::DoNotOptimize(data->data(NoteTreeModel::NodeIdsMime).split(','));
        floor.push_back(lap.wallMs());
    }
    keep("hover", ours, floor);
}

// The floor of the picker: every folder's key, parent and title read with
// one plain statement on the same file.
double folderReadMs(const PlainDb &db) {
    Lap lap;
    Statement read(db, "SELECT NodeId, ParentId, Title FROM delphi WHERE type=0");
    if (stepAll(read).rows < 2000)
        throw std::runtime_error("the notebook has too few folders");
    return lap.wallMs();
}

// A fresh article dialog each time, as every 新建文章 makes one: its folder
// list opened with the mouse (`typed` empty) or narrowed by typing, timed up
// to the popup painted.
void BM_FolderPicker(benchmark::State &state, int articles, QString typed) {
    std::unique_ptr<MoveBench> b;
    if (!guarded(state, [&] { b = std::make_unique<MoveBench>(articles); }))
        return;
    std::vector<double> ours, floor;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                auto *dlg = new TAddF(b->w.get());
                dlg->Tag = 0;
                dlg->show();
                QApplication::processEvents();
                QComboBox *picker = dlg->cxLookupComboBox1;
                picker->setFocus();
                QAbstractItemView *popup =
                    typed.isEmpty() ? picker->view()
                                    : dlg->findChild<FolderPicker *>()->completer()->popup();
                Lap lap;
                if (typed.isEmpty())
                    picker->showPopup();
                else
                    for (QChar c : typed) {
                        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                        QApplication::sendEvent(picker->lineEdit(), &press);
                    }
                popup->viewport()->repaint();
                ours.push_back(lap.wallMs());
                state.SetIterationTime(ours.back() / 1000.0);
                if (!popup->isVisible() || popup->model()->rowCount() == 0)
                    throw std::runtime_error("the picker shows no list");
                popup->hide();
                delete dlg;
                QApplication::processEvents();
                floor.push_back(folderReadMs(*b->plain));
            }))
            break;
    }
    keep(typed.isEmpty() ? "picker" : "narrow", ours, floor);
}

void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("MoveAndUndo/rows:1000/articles:100000", BM_MoveAndUndo, 100000)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("DragHover/rows:1000/articles:100000", BM_DragHover, 100000)
        ->Iterations(200)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("FolderPickerOpen/articles:100000", BM_FolderPicker, 100000, QString())
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("FolderPickerTyped/articles:100000", BM_FolderPicker, 100000,
                      QStringLiteral("a"))
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floor is plain SQLite (C API) on "
                             "the same file, or the part of the work named.",
                             44, 18, 30);
    if (const Samples *s = kept("move")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Drop of 1000 rows, 100000 art.", figure(o, "ms"),
                   figure(f, "ms", "UPDATE … IN (…)"), o / f, "<= 300 ms", o <= 300.0);
    }
    if (const Samples *s = kept("undo")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Ctrl+Z of that drop", figure(o, "ms"), figure(f, "ms", "UPDATE … IN (…)"),
                   o / f, "<= 300 ms", o <= 300.0);
    }
    if (const Samples *s = kept("hover")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Drag hover check, 1000 rows", figure(o, "ms"), figure(f, "ms", "decode keys"),
                   o / f, "<= 16 ms", o <= 16.0);
    }
    if (const Samples *s = kept("picker")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Folder picker opened, 100000 art.", figure(o, "ms"),
                   figure(f, "ms", "SELECT folders"), o / f, "<= 100 ms", o <= 100.0);
    }
    if (const Samples *s = kept("narrow")) {
        const double o = median(s->ours), f = median(s->floor);
        table.line("Folder picker narrowed by a letter", figure(o, "ms"),
                   figure(f, "ms", "SELECT folders"), o / f, "<= 100 ms", o <= 100.0);
    }
}

} // namespace

int main(int argc, char **argv) {
    return runMain<QApplication>(argc, argv, registerBenchmarks, printSummary);
}
