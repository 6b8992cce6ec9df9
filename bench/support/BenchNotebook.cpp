// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchNotebook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <stdexcept>

namespace BenchNotebook {

namespace {
[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}

// Returns -1 when the file cannot be read or the field is absent.
double statusMB(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The colon keeps the match to the exact field name. A line "VmRSS:   123456 kB" gives
    // "123456", and 123456 × 1024 / 1e6 = 126.42 MB.
    const QByteArray prefix = QByteArray(field) + ':';
    // /proc files report a size of 0: readAll reads on to the end regardless.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
            return parts.value(0).toDouble() * 1024.0 / 1e6; // its "kB" are KiB
        }
    }
    return -1;
}
} // namespace

QString directory() {
    // The environment variable comes first, then the default set at build time, then a folder
    // under the system's temporary path.
    QString dir = qEnvironmentVariable("QUILLBOX_BENCH_DIR");
    if (dir.isEmpty()) {
#ifdef QUILLBOX_BENCH_DEFAULT_DIR
        dir = QStringLiteral(QUILLBOX_BENCH_DEFAULT_DIR);
#else
        dir = QDir::tempPath() + QStringLiteral("/quillbox-bench");
#endif
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("cannot create the benchmark folder %1").arg(dir));
    // Made absolute so later paths do not depend on the current directory.
    return QDir(dir).absolutePath();
}

QString path(int articles) {
    const QString dir = directory();
    const QString file = dir + QStringLiteral("/notebook-%1.mdb").arg(articles);
    // A file already there is used as it stands; its contents are not checked.
    if (QFileInfo::exists(file))
        return file;

#ifdef QUILLBOX_GENNOTEBOOK
    const QString generator = QStringLiteral(QUILLBOX_GENNOTEBOOK);
#else
    const QString generator;
#endif
    if (generator.isEmpty() || !QFileInfo(generator).isExecutable())
        fail(QStringLiteral("%1 is missing and the notebook generator was not built").arg(file));

    // Written under another name and renamed at the end, so a run stopped
    // half-way never leaves a partial notebook that later runs would trust.
    const QString partial =
        file + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
    QFile::remove(partial);
    std::fprintf(stderr, "Generating %s (%d articles, once)...\n", qPrintable(file), articles);
    QProcess gen;
    // The generator's error output appears on this program's stderr.
    gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gen.start(generator, {QStringLiteral("--articles"), QString::number(articles),
                          QStringLiteral("--seed"), QStringLiteral("1"), partial});
    // -1: no time limit, so a hung generator hangs the run.
    const bool finished = gen.waitForFinished(-1);
    // A crash, a nonzero exit code or a failed wait all throw, after the partial file is removed.
    if (!finished || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0) {
        QFile::remove(partial);
        fail(QStringLiteral("the generator failed to write %1").arg(file));
    }
    // Another run may have finished the same notebook meanwhile; either is fine.
    if (!QFile::rename(partial, file)) {
        QFile::remove(partial);
        // The rename failed, but the file exists: another run finished it first, and that file is
        // used.
        if (!QFileInfo::exists(file))
            fail(QStringLiteral("cannot move the new notebook to %1").arg(file));
    }
    return file;
}

void warmPageCache(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(file));
    // Reads in 1 MiB chunks and discards the data. Only the reading matters.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (f.read(buffer.data(), buffer.size()) > 0) {
    }
}

double residentMB() {
    return statusMB("VmRSS");
}

double peakResidentMB() {
    return statusMB("VmHWM");
}

WorkCopy::WorkCopy(const QString &original) {
    const QFileInfo info(original);
    // For example notebook-1000.mdb in process 4242 gives work-notebook-1000-4242.mdb in the same
    // folder.
    m_path = info.absolutePath() + QStringLiteral("/work-%1-%2.mdb")
                                       .arg(info.completeBaseName())
                                       .arg(QCoreApplication::applicationPid());
    // QFile::copy does not overwrite, so a leftover copy with the same name is removed first.
    QFile::remove(m_path);
    if (!QFile::copy(original, m_path))
        fail(QStringLiteral("cannot copy %1 to %2").arg(original, m_path));
    // QFile::copy keeps the original's permissions; a read-only cache must
    // still give a writable copy.
    QFile::setPermissions(m_path, QFile::permissions(m_path) | QFile::WriteOwner);
}

WorkCopy::~WorkCopy() {
    // Removes the copy and SQLite's side files: the rollback journal, the WAL and its
    // shared-memory index.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(suffix));
}

} // namespace BenchNotebook
