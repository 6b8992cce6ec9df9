// SPDX-License-Identifier: GPL-3.0-or-later
// Takes one verified snapshot of a notebook into the folder "backups" beside
// it, as the program does when it closes after changes, and prints its path.
// --block-delay-ms slows every step down, so that a test can stop the process
// half-way and look at what it leaves.
#include "store/StoreError.h"
#include "store/safety/Snapshots.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Takes a snapshot of a Quillbox notebook."));
    parser.addHelpOption();
    const QCommandLineOption stepOption(QStringLiteral("step-pages"),
                                        QStringLiteral("Pages copied per step."),
                                        QStringLiteral("N"), QStringLiteral("256"));
    const QCommandLineOption delayOption(QStringLiteral("block-delay-ms"),
                                         QStringLiteral("Pause after every step."),
                                         QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOption(stepOption);
    parser.addOption(delayOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The notebook."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        std::fprintf(stderr,
                     "usage: quillbox-snapshot [--step-pages N] [--block-delay-ms MS] FILE\n");
        return 2;
    }
    // Said plainly, before anything is made anywhere.
    if (args.first().trimmed().isEmpty()) {
        std::fprintf(stderr, "quillbox-snapshot: %s\n",
                     qPrintable(QStringLiteral("没有给出笔记本文件")));
        return 2;
    }
    Snapshots snapshots(args.first());
    Snapshots::Options options;
    options.stepPages = std::max(1, parser.value(stepOption).toInt());
    options.sliceMs = 0;
    snapshots.setOptions(options);
    const int delay = parser.value(delayOption).toInt();
    if (delay > 0)
        SnapshotFile::blockPause = [delay] { QThread::msleep(delay); };
    snapshots.removeStrayTemporaries();
    try {
        const Snapshots::Entry e = snapshots.take();
        std::printf("%s\n", qPrintable(e.path));
    } catch (const StoreError &e) {
        std::fprintf(stderr, "quillbox-snapshot: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
