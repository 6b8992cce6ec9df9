// SPDX-License-Identifier: GPL-3.0-or-later
//
// The code editor with a large text, against its floor: the same setText on
// a bare QsciScintilla (no highlighting, no wrapping, no gutter), shown at
// the same size. Ours is the program's whole path: setWholeText, then the
// event loop run until the editor has painted and has nothing left to do.
//
//   - time to show a 1 MB and a 50 MB code text;
//   - memory: resident memory a 50 MB text adds to the process once shown
//     and idle (beyond the caller's own copy of the text), and the peak on
//     the way, each measured in a fresh process (this
//     program started again with --rss-probe) so earlier runs do not blur it.
//
//   bm_editor [--benchmark_filter=REGEX]

#include "BenchCommon.h"
#include "BenchNotebook.h"
#include "ui/CodeEditor.h"
#include "ui/QuillboxApplication.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BenchCommon;

// Object Pascal of about `megabytes` MB (10^6 bytes): a unit's worth of
// routines, comments, strings and numbers, numbered so no two are alike.
QString pascalText(double megabytes) {
    const qsizetype wanted = qsizetype(megabytes * 1e6);
    QString text;
    text.reserve(wanted + 4096);
    for (int n = 0; text.size() < wanted; ++n) {
        text += QStringLiteral(
                    "{ Routine %1: reads the list and sums what it holds }\n"
                    "function TForm1.Sum%1(const Items: TList; Limit: Integer): Int64;\n"
                    "var\n"
                    "  I: Integer; // the place in the list\n"
                    "  S: string;\n"
                    "begin\n"
                    "  Result := 0;\n"
                    "  S := 'item %1 of the list';\n"
                    "  for I := 0 to Items.Count - 1 do\n"
                    "    if Integer(Items[I]) < Limit then\n"
                    "      Result := Result + Integer(Items[I]) * $%2 + %1;\n"
                    "  (* a longer comment on a line of its own, as code often has, long enough "
                    "for the window to wrap it at the usual width of the editor pane *)\n"
                    "end;\n\n")
                    .arg(n)
                    .arg(n % 0xffff, 4, 16, QLatin1Char('0'));
    }
    return text;
}

const QString &textOf(int megabytes) {
    static std::vector<std::pair<int, QString>> made;
    for (const auto &m : made)
        if (m.first == megabytes)
            return m.second;
    made.emplace_back(megabytes, pascalText(megabytes));
    return made.back().second;
}

// Runs the event loop until nothing is left to do: Scintilla wraps and
// styles what is not on screen in idle time, in slices of a few ms. Gives up
// after a minute (the figure then shows the minute).
void runUntilIdle() {
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const auto start = Clock::now();
    while (dispatcher->processEvents(QEventLoop::AllEvents) && msSince(start) < 60000) {
    }
}

// Shows `text` in the editor, paints it, and returns the ms until it was on
// screen; the event loop then runs until the editor is idle.
template <typename Editor> double showIn(Editor &editor, const QString &text) {
    Lap lap;
    if constexpr (std::is_same_v<Editor, CodeEditor>)
        editor.setWholeText(text);
    else
        editor.setText(text);
    editor.repaint();
    const double painted = lap.wallMs();
    runUntilIdle();
    return painted;
}

template <typename Editor> std::unique_ptr<Editor> shownEditor() {
    auto editor = std::make_unique<Editor>();
    editor->resize(800, 600);
    editor->show();
    QApplication::processEvents();
    return editor;
}

void BM_ShowCode(benchmark::State &state, int megabytes) {
    const QString &text = textOf(megabytes);
    std::vector<double> ours, floor, oursPainted;
    for (auto _ : state) {
        const bool ok = guarded(state, [&] {
            {
                auto editor = shownEditor<CodeEditor>();
                Lap lap;
                oursPainted.push_back(showIn(*editor, text));
                ours.push_back(lap.wallMs());
                state.SetIterationTime(ours.back() / 1000.0);
            }
            {
                auto bare = shownEditor<QsciScintilla>();
                Lap lap;
                showIn(*bare, text);
                floor.push_back(lap.wallMs());
            }
        });
        if (!ok)
            break;
    }
    const double o = median(ours), f = median(floor);
    state.counters["ours_ms"] = o;
    state.counters["floor_ms"] = f;
    state.counters["x_floor"] = o / f;
    state.counters["oursPainted_ms"] = median(oursPainted);
    keep("show" + std::to_string(megabytes), ours, floor, oursPainted);
}

// --rss-probe <code|bare> <megabytes>: prints the resident memory before the
// text is handed over, once it is shown, and the peak.
int rssProbe(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QuillboxApplication app(argc, argv);
    const bool ours = std::strcmp(argv[2], "code") == 0;
    const int megabytes = std::atoi(argv[3]);
    std::unique_ptr<QsciScintilla> editor;
    if (ours)
        editor = shownEditor<CodeEditor>();
    else
        editor = shownEditor<QsciScintilla>();
    // The text is the caller's (the record set's): there before, and after.
    const QString text = pascalText(megabytes);
    const double before = BenchNotebook::residentMB();
    if (ours)
        showIn(static_cast<CodeEditor &>(*editor), text);
    else
        showIn(*editor, text);
    const double after = BenchNotebook::residentMB();
    std::printf("%.3f %.3f %.3f\n", before, after, BenchNotebook::peakResidentMB());
    return 0;
}

struct Rss {
    double before = 0, after = 0, peak = 0;
};

Rss probe(const char *kind, int megabytes) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--rss-probe"), QLatin1String(kind), QString::number(megabytes)});
    Rss r;
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        std::sscanf(p.readAllStandardOutput().constData(), "%lf %lf %lf", &r.before, &r.after,
                    &r.peak) != 3)
        throw std::runtime_error("the memory probe failed");
    return r;
}

void BM_CodeMemory(benchmark::State &state, int megabytes) {
    Rss ours, bare;
    for (auto _ : state) {
        if (!guarded(state, [&] {
                ours = probe("code", megabytes);
                bare = probe("bare", megabytes);
            }))
            return;
    }
    state.counters["ours_MB"] = ours.after - ours.before;
    state.counters["oursPeak_MB"] = ours.peak - ours.before;
    state.counters["floor_MB"] = bare.after - bare.before;
    state.counters["floorPeak_MB"] = bare.peak - bare.before;
    keep("memory" + std::to_string(megabytes), {ours.after - ours.before},
         {bare.after - bare.before}, {ours.peak - ours.before, bare.peak - bare.before});
}

void registerBenchmarks() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("ShowCode/MB:1", BM_ShowCode, 1)
        ->Iterations(15)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("ShowCode/MB:50", BM_ShowCode, 50)
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("CodeMemory/MB:50", BM_CodeMemory, 50)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void printSummary(FILE *out) {
    const SummaryTable table(out,
                             "medians of every timed sample; the floor is the same setText on a "
                             "bare QsciScintilla of the same size.",
                             44, 18, 30);
    const double none = std::nan("");
    for (int mb : {1, 50}) {
        if (const Samples *s = kept("show" + std::to_string(mb))) {
            const double o = median(s->ours), f = median(s->floor);
            const double goal = mb == 1 ? 50.0 : 2000.0;
            table.line("Code text of " + std::to_string(mb) + " MB shown", figure(o, "ms"),
                       figure(f, "ms", "bare setText"), o / f, mb == 1 ? "<= 50 ms" : "<= 2 s",
                       o <= goal);
            table.line("  same, until first painted", figure(median(s->extra), "ms"), "-", none,
                       "-", -1);
        }
    }
    if (const Samples *m = kept("memory50")) {
        const double o = m->ours.front(), f = m->floor.front();
        table.line("Memory a 50 MB code text adds, shown", figure(o, "MB"),
                   figure(f, "MB", "bare setText"), o / f, "<= 300 MB", o <= 300.0);
        table.line("  peak on the way", figure(m->extra[0], "MB"),
                   figure(m->extra[1], "MB", "bare setText"), m->extra[0] / m->extra[1], "-", -1);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--rss-probe") == 0)
        return rssProbe(argc, argv);
    return runMain<QuillboxApplication>(argc, argv, registerBenchmarks, printSummary);
}
