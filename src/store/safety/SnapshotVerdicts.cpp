// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotVerdicts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Size, modification and change time to the nanosecond, and the inode: a
// byte changed in place moves the change time, which no tool sets back.
QString stampOf(const QString &path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2.%3:%4.%5:%6")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec))
        .arg(quint64(st.st_ino));
#else
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return QStringLiteral("%1:%2:%3")
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.metadataChangeTime().toMSecsSinceEpoch());
#endif
}

} // namespace

SnapshotVerdicts::SnapshotVerdicts(const QString &folder, const QString &baseName)
    : m_file(folder + QLatin1Char('/') + baseName + QStringLiteral(".verified")) {
    QFile in(m_file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!in.atEnd()) {
        const QList<QByteArray> parts = in.readLine().trimmed().split('\t');
        if (parts.size() == 3 && (parts[2] == "1" || parts[2] == "0"))
            m_verdicts.insert(QString::fromUtf8(parts[0]),
                              {QString::fromLatin1(parts[1]), parts[2] == "1"});
    }
}

std::optional<bool> SnapshotVerdicts::lookup(const QString &path) const {
    const auto it = m_verdicts.constFind(QFileInfo(path).fileName());
    const QString stamp = stampOf(path);
    if (it == m_verdicts.cend() || stamp.isEmpty() || it->stamp != stamp)
        return std::nullopt;
    return it->sound;
}

void SnapshotVerdicts::record(const QString &path, bool sound) {
    const QString stamp = stampOf(path);
    if (stamp.isEmpty())
        return;
    m_verdicts.insert(QFileInfo(path).fileName(), {stamp, sound});
    m_changed = true;
}

void SnapshotVerdicts::save(const std::optional<QStringList> &present) {
    if (present) {
        for (auto it = m_verdicts.begin(); it != m_verdicts.end();)
            if (!present->contains(it.key())) {
                it = m_verdicts.erase(it);
                m_changed = true;
            } else {
                ++it;
            }
    }
    if (!m_changed)
        return;
    // A temporary name of this writer's own (two may write at once: the
    // window and a snapshot's thread, or the tool), of a form the sweep at
    // start knows, then one rename over the old file.
    static std::atomic<int> counter{0};
    const QString temp =
        m_file +
        QStringLiteral(".%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(++counter);
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (auto it = m_verdicts.cbegin(); it != m_verdicts.cend(); ++it)
        out.write(it.key().toUtf8() + '\t' + it->stamp.toLatin1() + '\t' + (it->sound ? "1" : "0") +
                  '\n');
    if (!out.flush()) {
        out.close();
        QFile::remove(temp);
        return;
    }
    out.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_file).constData()) ==
        0)
        m_changed = false;
    else
        QFile::remove(temp);
}
