// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImportScan.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kFolderFile = QByteArrayLiteral(".folder.yml");
// A folder file holds a few short lines.
constexpr qint64 kFolderFileLimit = 64 * 1024;
// The front matter's first lines, where an exported file keeps its place.
constexpr qint64 kHeadBytes = 4096;

QString decodedName(const QByteArray &name, bool *valid) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(name);
    *valid = !utf8.hasError();
    return s;
}

QString shown(const QByteArray &path) {
    return QString::fromUtf8(path); // replacement characters where it is not UTF-8
}

struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId &o) const { return dev == o.dev && ino == o.ino; }
};
size_t qHash(const DirId &d, size_t seed = 0) {
    return ::qHash(quint64(d.ino), seed) ^ ::qHash(quint64(d.dev), seed);
}

// The first bytes of a regular file, read as safely as the whole file is.
std::optional<QString> head(const QByteArray &path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(kHeadBytes);
        ssize_t n;
        do
            n = ::read(fd, bytes.data(), std::size_t(bytes.size()));
        while (n < 0 && errno == EINTR);
        bytes.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    // A cut in the middle of a character is left to the decoder.
    return QString::fromUtf8(bytes);
}

class Walker {
public:
    Walker(const TransferProgress &progress, ScanResult &out) : m_progress(progress), m_out(out) {
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

    void walkRoot(const QByteArray &root) {
        char *real = ::realpath(root.constData(), nullptr);
        if (real) {
            m_root = QByteArray(real);
            std::free(real);
        } else {
            m_root = root;
        }
        struct stat st;
        if (::stat(root.constData(), &st) == 0)
            m_walked.insert({st.st_dev, st.st_ino});
        walk(root, -1, false);
    }

private:
    struct Child {
        QByteArray path;
        QString title;
        bool folder = false;
        bool outward = false; // reached through a link that leads out of the root
        std::optional<NoteFile> fields;
        std::optional<qint64> order;
        std::optional<QCollatorSortKey> base, name;

        bool holdsRowsOfFile() const { return folder && fields && !fields->rowsOf.isEmpty(); }
        int rank() const { return !folder ? 1 : holdsRowsOfFile() ? 2 : 0; }
    };

    void skip(const QByteArray &path, SkipReason why) {
        m_out.skipped.push_back({shown(path), why});
        tick();
    }

    void tick() {
        if ((++m_steps & 255) == 0 && m_progress && !m_progress(0, 0))
            m_out.cancelled = true;
    }

    bool inside(const QByteArray &real) const {
        return m_root == "/" || real == m_root || real.startsWith(m_root + '/');
    }

    // Takes in a directory's entries, then walks its sub-directories.
    // `outward` says the walk came here through a link out of the root.
    void walk(const QByteArray &dirPath, int parent, bool outward) {
        DIR *dir = ::opendir(dirPath.constData());
        if (!dir) {
            // Its folder is already taken (it could be opened a moment ago).
            skip(dirPath, SkipReason::Unreadable);
            return;
        }
        std::vector<Child> children;
        struct DirCloser {
            DIR *d;
            ~DirCloser() { ::closedir(d); }
        } closer{dir};
        for (;;) {
            errno = 0;
            const dirent *d = ::readdir(dir);
            if (!d) {
                if (errno != 0)
                    skip(dirPath, SkipReason::Unreadable);
                break;
            }
            if (m_out.cancelled)
                return;
            const QByteArray name(d->d_name);
            if (name == "." || name == ".." || name == kFolderFile)
                continue; // the folder file is read with its directory
            const QByteArray path = dirPath + '/' + name;
            if (name.startsWith('.')) {
                skip(path, SkipReason::Hidden);
                continue;
            }
            if (path.size() >= PATH_MAX) {
                skip(path, SkipReason::PathTooLong);
                continue;
            }
            Child c;
            if (!classify(path, outward, &c))
                continue;
            bool valid = true;
            c.title = decodedName(name, &valid);
            if (!valid)
                ++m_out.undecodedNames;
            if (!c.folder) {
                const qsizetype dot = c.title.lastIndexOf(u'.');
                if (dot > 0)
                    c.title.truncate(dot);
                if (name.toLower().endsWith(".md")) {
                    if (const auto text = head(c.path))
                        c.order = NoteFileFormat::readOrder(*text);
                }
            } else {
                readFolderFile(c);
            }
            c.base = m_collator.sortKey(c.title);
            c.name = m_collator.sortKey(QString::fromUtf8(name));
            children.push_back(std::move(c));
            tick();
        }

        // Rows that carry their place come in that order, the rest after
        // them: folders first, then by name as a person sorts them ("2"
        // before "10"). Sort keys are made once per name.
        std::stable_sort(children.begin(), children.end(), [](const Child &a, const Child &b) {
            if (a.order.has_value() != b.order.has_value())
                return a.order.has_value();
            if (a.order && *a.order != *b.order)
                return *a.order < *b.order;
            // An article's file before the directory of its rows, which
            // shares its place.
            if (a.rank() != b.rank())
                return a.rank() < b.rank();
            const int byBase = a.base->compare(*b.base);
            if (byBase != 0)
                return byBase < 0;
            return a.name->compare(*b.name) < 0;
        });
        QHash<QString, int> fileEntries; // a file's name, its entry
        for (Child &c : children) {
            if (m_out.cancelled)
                return;
            if (c.holdsRowsOfFile()) {
                // The directory holds the rows of an article beside it.
                auto it = fileEntries.constFind(c.fields->rowsOf);
                if (it != fileEntries.constEnd()) {
                    walk(c.path, *it, c.outward);
                    continue;
                }
            }
            if (!c.folder)
                fileEntries.insert(QString::fromUtf8(c.path.mid(c.path.lastIndexOf('/') + 1)),
                                   int(m_out.entries.size()));
            ScanEntry e;
            e.path = c.path;
            e.title = c.title;
            e.parent = parent;
            e.folder = c.folder;
            e.fields = std::move(c.fields);
            if (e.folder && e.fields && !e.fields->isNull(NoteFile::Title))
                e.title = e.fields->title;
            m_out.entries.push_back(std::move(e));
            if (c.folder)
                walk(c.path, int(m_out.entries.size()) - 1, c.outward);
        }
    }

    // Whether the entry at `path` is taken, and as what; an entry not taken
    // is counted under its reason.
    bool classify(const QByteArray &path, bool outward, Child *c) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            skip(path, SkipReason::Unreadable);
            return false;
        }
        c->path = path;
        c->outward = outward;
        if (S_ISLNK(st.st_mode)) {
            if (outward) {
                // Reached through one link out of the chosen directory: no second.
                skip(path, SkipReason::Link);
                return false;
            }
            if (::stat(path.constData(), &st) != 0) {
                skip(path, SkipReason::Unreadable); // leads nowhere
                return false;
            }
            if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
                char *real = ::realpath(path.constData(), nullptr);
                if (!real) {
                    skip(path, SkipReason::Unreadable);
                    return false;
                }
                c->outward = !inside(QByteArray(real));
                std::free(real);
            }
        }
        if (S_ISREG(st.st_mode))
            return true;
        if (!S_ISDIR(st.st_mode)) {
            skip(path, SkipReason::NotRegular);
            return false;
        }
        // Each directory once: a link back up the tree would never end.
        const DirId id{st.st_dev, st.st_ino};
        if (m_walked.contains(id)) {
            skip(path, SkipReason::Link);
            return false;
        }
        // A directory that cannot be listed is not taken: an empty folder
        // would say it held nothing.
        DIR *probe = ::opendir(path.constData());
        if (!probe) {
            skip(path, SkipReason::Unreadable);
            return false;
        }
        ::closedir(probe);
        m_walked.insert(id);
        c->folder = true;
        return true;
    }

    void readFolderFile(Child &c) {
        const QByteArray path = c.path + '/' + kFolderFile;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return; // none: the directory's name is the title
        if (S_ISLNK(st.st_mode) && c.outward) {
            skip(path, SkipReason::Link);
            return;
        }
        QByteArray bytes;
        switch (readRegularFile(path, kFolderFileLimit, &bytes)) {
        case ReadOutcome::Read:
            break;
        case ReadOutcome::NotRegular:
            skip(path, SkipReason::NotRegular);
            return;
        case ReadOutcome::Unreadable:
            skip(path, SkipReason::Unreadable);
            return;
        case ReadOutcome::TooLarge:
            skip(path, SkipReason::TooLarge);
            return;
        }
        QString text;
        if (decodeText(bytes, &text) != TextKind::Text)
            return;
        c.fields = NoteFileFormat::readFolder(text);
        if (c.fields)
            c.order = c.fields->order;
    }

    const TransferProgress &m_progress;
    ScanResult &m_out;
    QByteArray m_root;
    QSet<DirId> m_walked;
    QCollator m_collator;
    quint64 m_steps = 0;
};

} // namespace

ScanResult scanImportDirectory(const QString &root, const TransferProgress &progress) {
    ScanResult out;
    Walker walker(progress, out);
    QByteArray path = QFile::encodeName(root);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    walker.walkRoot(path);
    return out;
}

ReadOutcome readRegularFile(const QByteArray &path, qint64 limit, QByteArray *bytes, int *error) {
    bytes->clear();
    auto refused = [&](ReadOutcome outcome) {
        if (error)
            *error = errno;
        return outcome;
    };
    // The type first: a device or pipe is never opened, so opening cannot
    // start anything (a tape, a watchdog) or wait for a writer.
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return refused(ReadOutcome::Unreadable);
    if (!S_ISREG(st.st_mode))
        return ReadOutcome::NotRegular;
    if (st.st_size > limit)
        return ReadOutcome::TooLarge;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refused(ReadOutcome::Unreadable);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The entry may have been swapped for something else since the look.
    if (::fstat(fd, &st) != 0)
        return refused(ReadOutcome::Unreadable);
    if (!S_ISREG(st.st_mode))
        return ReadOutcome::NotRegular;
    // One byte past the limit tells a file that grew from one that fits.
    const qint64 want = limit + 1;
    bytes->resize(qsizetype(std::min<qint64>(st.st_size, limit) + 1));
    qint64 got = 0;
    for (;;) {
        if (got == bytes->size()) {
            if (got >= want)
                break;
            bytes->resize(qsizetype(std::min<qint64>(want, got * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes->data() + got, std::size_t(bytes->size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            bytes->clear();
            if (error)
                *error = e;
            return ReadOutcome::Unreadable;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes->resize(qsizetype(got));
    if (got > limit) {
        bytes->clear();
        return ReadOutcome::TooLarge;
    }
    return ReadOutcome::Read;
}
