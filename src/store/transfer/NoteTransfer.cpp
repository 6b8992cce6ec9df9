// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTransfer.h"

#include "ImportScan.h"
#include "NoteFileFormat.h"
#include "SystemReason.h"
#include "store/NoteColumns.h"
#include "store/NoteCursor.h"
#include "store/NoteTable.h"
#include "store/SideObjects.h"
#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace C = NoteColumns;

namespace {

// Every message in this file is translated under the one "NoteTransfer" context.
QString tr(const char *text) {
    return QCoreApplication::translate("NoteTransfer", text);
}

// Paths in messages use the platform's separators, so on Windows "C:/a/b" is shown as "C:\a\b".
QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

using SqlText::quoteIdentifier;

// The column's name as the table spells it, or empty when it has none.
QString columnName(const NoteTable &table, const QString &column) {
    // columnIndex is negative when the table lacks the column. Callers read the empty name as
    // "leave this column out": insertSql skips it and the export selects NULL in its place.
    const int c = table.columnIndex(column);
    return c < 0 ? QString() : table.columnName(c);
}

// This is the hidden file in each exported directory that keeps the directory's own row. safeName
// never gives a leading dot, so no title can claim this name.
const QString kFolderTitleFile = QStringLiteral(".folder.yml");

// ------------------------------------------------------------------ export

// What is made on disk, so that a stopped or failed export can take it back.
class Undo {
public:
    // Files go first, newest first, and then directories, newest first. Each directory has lost
    // what this export put in it before rmdir is tried. rmdir refuses a directory that still holds
    // anything, so a directory that held other entries stays.
    ~Undo() {
        if (m_keep)
            return;
        for (auto it = m_files.crbegin(); it != m_files.crend(); ++it)
            QFile::remove(*it);
        for (auto it = m_dirs.crbegin(); it != m_dirs.crend(); ++it)
            QDir().rmdir(*it);
    }
    // The path is recorded only after the file or directory was made, so Undo never removes
    // something that was there before.
    void file(const QString &path) { m_files.push_back(path); }
    void dir(const QString &path) { m_dirs.push_back(path); }
    // Without this call, any unwinding (Stopped, StoreError) removes everything recorded.
    void keep() { m_keep = true; }

private:
    // Paths are kept in the order of their making, and the destructor walks them backwards.
    std::vector<QString> m_files, m_dirs;
    bool m_keep = false;
};

// Writes a file that did not exist; an existing one is never replaced.
void writeNew(const QString &path, const QByteArray &bytes, Undo &undo) {
    // The path is converted to the local file name encoding for the POSIX calls.
    const QByteArray name = QFile::encodeName(path);
    // With O_EXCL the open fails with EEXIST when anything, even a dangling symbolic link, is at
    // the path, so nothing already there is written through. O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw StoreError(systemFailure(tr("无法创建文件"), path, errno));
    // The file is recorded before the first byte, so a write that fails halfway still has its
    // partial file removed.
    undo.file(path);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked for; the loop goes on from `done` until every byte
        // is out.
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return with bytes still left counts as a full disk, since retrying would loop for
        // ever.
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // A network file system may say only on closing that the data did not fit.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    // When this throws, the file is already in Undo, so it is removed along with everything else.
    if (error)
        throw StoreError(systemFailure(tr("无法写入文件"), path, error));
}

// Makes a directory that did not exist. With `numbered`, "name (2)" and so
// on are tried while the name is taken; any other refusal ends it at once.
QString makeNewDir(const QString &parent, const QString &name, bool numbered, Undo &undo) {
    // The first try uses the name as given. n starts at 2, so the second try is "name (2)".
    QString chosen = name;
    for (int n = 2;; ++n) {
        const QString path = parent + u'/' + chosen;
        // mkdir rather than a make-path call, so an existing directory shows as EEXIST instead of
        // being reused.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
            undo.dir(path);
            return path;
        }
        if (errno != EEXIST || !numbered)
            throw StoreError(systemFailure(tr("无法创建目录"), path, errno));
        // For example, "Notes" taken gives "Notes (2)", then "Notes (3)", until mkdir succeeds.
        chosen = QStringLiteral("%1 (%2)").arg(name, QString::number(n));
    }
}

// Tells the export to stop: it unwinds, and Undo takes back what it made.
struct Stopped {};

// One thing to make on disk. `order` is the row's index among the rows laid out in its directory;
// it is empty for the export's root row.
struct Planned {
    const NoteRow *row;
    QString path; // the article's file, or the row's directory
    std::optional<qint64> order;
};

} // namespace

QString folderTitleFileName() {
    return kFolderTitleFile;
}

// The export builds the parent-to-children map, adds rows caught in parent cycles to the top, and
// plans every name in memory. It then makes directories with their folder files, and last writes
// the article files. A stop returns a cancelled summary, and a StoreError propagates; in both
// cases Undo removes what was made.
ExportSummary exportNotes(const NoteTable &table, qint64 rootKey, const QString &target,
                          const TransferProgress &progress) {
    if (!table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    const QFileInfo targetInfo(target);
    if (!targetInfo.isDir())
        throw StoreError(tr("目录 %1 不存在").arg(native(target)));

    // These are column indexes into `table`. Parent, title and type are looked up by name, and the
    // key column comes from the table itself.
    const int keyCol = table.keyColumn();
    const int parentCol = table.columnIndex(C::ParentId);
    const int titleCol = table.columnIndex(C::Title);
    const int typeCol = table.columnIndex(C::Type);
    auto keyOf = [&](const NoteRow *r) { return table.key(r); };
    // A type whose text is "1" marks an article. Any other value, NULL included, makes a folder,
    // matching the 1 and 0 the import stores.
    auto isArticle = [&](const NoteRow *r) {
        return NoteCursor::textOf(table.value(r, typeCol)) == u"1";
    };
    auto titleOf = [&](const NoteRow *r) { return table.value(r, titleCol).toString(); };

    // The tree as the folder tree shows it: a row whose parent is missing
    // stands at the top level.
    QHash<qint64, std::vector<const NoteRow *>> children;
    std::vector<const NoteRow *> top;
    // A row goes to the top when its parent is 0, itself, or a key the table does not hold.
    // Otherwise it is listed under its parent in table order.
    for (const NoteRow *r : table.rows()) {
        const qint64 parent = table.value(r, parentCol).toLongLong();
        if (parent != 0 && parent != keyOf(r) && table.findByKey(parent))
            children[parent].push_back(r);
        else
            top.push_back(r);
    }
    // Rows whose parents run in a circle reach the top from nowhere; the
    // folder tree shows the first of such a circle at the top level, and so
    // does the export.
    {
        QSet<qint64> reached;
        std::vector<const NoteRow *> stack;
        // The walk uses an explicit stack rather than recursion, so a very deep tree cannot
        // exhaust the call stack. `reached` stops it from going round a cycle.
        auto mark = [&](const NoteRow *from) {
            stack.push_back(from);
            while (!stack.empty()) {
                const NoteRow *r = stack.back();
                stack.pop_back();
                if (reached.contains(keyOf(r)))
                    continue;
                reached.insert(keyOf(r));
                auto it = children.constFind(keyOf(r));
                if (it != children.constEnd())
                    stack.insert(stack.end(), it->begin(), it->end());
            }
        };
        // Everything below a true top row is reached first.
        for (const NoteRow *r : top)
            mark(r);
        // A row still unreached here lies on or below a cycle. The first such row in table order
        // becomes a top row, and marking from it reaches the rest. For example, with A's parent B
        // and B's parent A, A goes to the top and B is reached as A's child.
        for (const NoteRow *r : table.rows()) {
            if (!reached.contains(keyOf(r))) {
                top.push_back(r);
                mark(r);
            }
        }
    }

    // Undo is declared outside the try block, so its destructor also runs when a StoreError leaves
    // the function.
    Undo undo;
    ExportSummary summary;
    std::vector<Planned> articles;
    QHash<qint64, std::size_t> articleByKey;
    const QString fileSuffix = QStringLiteral(".md");
    quint64 steps = 0;
    // While planning, the progress callback is asked once every 256 rows, with (0, 0) meaning
    // there is no total yet. A false answer stops the export.
    auto tick = [&] {
        if (progress && (++steps & 255) == 0 && !progress(0, 0))
            throw Stopped{};
    };

    // Lays out the rows of one directory, depth first. Names are given in
    // memory before anything is made, with the dialog already up.
    std::vector<Planned> dirs; // a row with rows of its own (or a folder), its directory
    // The root is placed in advance, so a cycle leading back to it cannot lay it out again inside
    // its own directory.
    QSet<qint64> placed;
    if (rootKey)
        placed.insert(rootKey);
    // `taken` is the title of an article whose own file sits in `dir`; its name is reserved before
    // any child claims one.
    auto layOut = [&](const std::vector<const NoteRow *> &rows, const QString &dir,
                      const QString &taken) {
        NameClaims names;
        // For example, article "Intro" holds rows, and its file "Intro.md" sits in directory
        // "Intro", so a child titled "Intro" gets "Intro (2).md".
        if (!taken.isEmpty())
            names.take(NoteFileFormat::safeName(taken) + fileSuffix);
        // Rows passed over as already placed do not count, so the orders in one directory are 0,
        // 1, 2... without gaps.
        qint64 order = 0;
        for (const NoteRow *r : rows) {
            // Each row once, also where parents run in a circle.
            if (placed.contains(keyOf(r)))
                continue;
            placed.insert(keyOf(r));
            tick();
            const QString base = NoteFileFormat::safeName(titleOf(r));
            if (isArticle(r)) {
                articleByKey.insert(keyOf(r), articles.size());
                // The file and the directory of one row claim from the same NameClaims with
                // different suffixes. "Intro.md" and "Intro" do not collide, and names are
                // compared case-folded.
                articles.push_back({r, dir + u'/' + names.claim(base, fileSuffix), order});
            }
            // A folder, or an article that holds rows (which the tree allows),
            // gets a directory.
            if (!isArticle(r) || children.contains(keyOf(r)))
                dirs.push_back({r, dir + u'/' + names.claim(base, {}), order});
            ++order;
        }
    };

    try {
        // This first callback comes before anything touches the disk, so the user can stop before
        // even the output directory exists.
        if (progress && !progress(0, 0))
            throw Stopped{};
        // The place the output goes: the one directory made before the names.
        const NoteRow *root = rootKey ? table.findByKey(rootKey) : nullptr;
        if (rootKey && !root)
            throw StoreError(tr("要导出的记录已不在数据库中"));
        const QString targetPath = targetInfo.absoluteFilePath();
        std::size_t made = 0; // directories that exist already
        // For the whole notebook, the target is used as it is when it is empty (hidden and system
        // entries count). Otherwise a new numbered subdirectory is made inside it.
        if (!root) {
            const bool empty =
                QDir(targetPath)
                    .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            summary.directory =
                empty ? targetPath : makeNewDir(targetPath, QStringLiteral("笔记导出"), true, undo);
            layOut(top, summary.directory, {});
        } else if (isArticle(root) && !children.contains(rootKey)) {
            // One article: one new file beside whatever the directory holds.
            summary.directory = targetPath;
            const QString base = NoteFileFormat::safeName(titleOf(root));
            QString path = targetPath + u'/' + base + fileSuffix;
            // exists() follows links and is false for a dangling link, which the O_EXCL open would
            // still refuse. The symbolic link test makes such a name also count as taken.
            for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
                path = targetPath + u'/' +
                       QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), fileSuffix);
            // A lone article takes index 0 and has no directories, so the layout and directory
            // loops below do nothing and its order stays empty.
            articleByKey.insert(rootKey, 0);
            articles.push_back({root, path, {}});
        } else {
            const QString title = titleOf(root);
            // This directory is dirs[0], already made. `made` = 1 tells the writing loop to skip
            // making it and lets layOut reserve the root article's file name in it.
            summary.directory = makeNewDir(targetPath, NoteFileFormat::safeName(title), true, undo);
            dirs.push_back({root, summary.directory, {}});
            made = 1;
            if (isArticle(root)) {
                // An article that holds rows: its file goes inside its directory.
                articleByKey.insert(rootKey, 0);
                articles.push_back(
                    {root,
                     summary.directory + u'/' + NoteFileFormat::safeName(title) + fileSuffix,
                     {}});
            }
        }
        // Laying out a directory appends its subdirectories, and this index loop picks them up as
        // they arrive. Every parent therefore comes before its children, which the mkdir calls
        // below need.
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            const Planned d = dirs[i]; // a copy: laying out adds to `dirs`
            auto it = children.constFind(keyOf(d.row));
            if (it != children.constEnd()) {
                // The root article's own file already holds its name in there.
                const bool ownFile = isArticle(d.row) && i == 0 && made == 1;
                layOut(*it, d.path, ownFile ? titleOf(d.row) : QString());
            }
        }

        // Directories and articles count alike toward the progress total.
        const int total = int(dirs.size() + articles.size());
        int done = 0;
        if (progress && !progress(done, total))
            throw Stopped{};
        // Directories first, each one new, each with the file that keeps its
        // folder's row: its title and its place among its siblings.
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            const Planned &d = dirs[i];
            // The names were claimed in memory, so numbering is off here. A name taken on disk
            // since then fails instead of silently getting a different name.
            if (i >= made)
                makeNewDir(QFileInfo(d.path).path(), QFileInfo(d.path).fileName(), false, undo);
            NoteFile folder;
            const QVariant title = table.value(d.row, titleCol);
            folder.title = title.toString();
            folder.order = d.order;
            if (title.isNull())
                folder.nulls |= NoteFile::Title;
            // A non-root article that holds rows keeps only title, order and its file's name in
            // its folder file; its date, read state and bookmark live in that article file. For
            // the root article (i < made) neither branch runs, and its file is inside the
            // directory.
            if (isArticle(d.row) && i >= made) {
                folder.rowsOf =
                    QFileInfo(articles[articleByKey.value(keyOf(d.row))].path).fileName();
            } else if (!isArticle(d.row)) {
                ++summary.folders;
                // A field is flagged NULL both for a NULL value and for a column the table lacks,
                // since c < 0 gives an invalid QVariant and that counts as null.
                auto scalar = [&](const QString &column, NoteFile::Field field) {
                    const int c = table.columnIndex(column);
                    const QVariant v = c < 0 ? QVariant() : table.value(d.row, c);
                    if (v.isNull())
                        folder.nulls |= field;
                    return v;
                };
                const QVariant created = scalar(C::CreateTime, NoteFile::Created);
                if (!created.isNull())
                    folder.created = created.toString();
                folder.read = scalar(C::Read, NoteFile::Read).toLongLong();
                // Only the value 1 marks a bookmark; any other value, or one that does not
                // convert, gives false.
                folder.bookmark = scalar(C::Shuqian, NoteFile::Bookmark).toLongLong() == 1;
            }
            writeNew(d.path + u'/' + kFolderTitleFile, NoteFileFormat::writeFolder(folder), undo);
            ++done;
            // The callback runs every 64 directories, plus once after the loop.
            if (progress && (done & 63) == 0 && !progress(done, total))
                throw Stopped{};
        }
        if (progress && !progress(done, total))
            throw Stopped{};

        // Then the articles' texts, read in one pass over the table when most
        // of it goes out, by key otherwise.
        QStringList select{quoteIdentifier(table.columnName(keyCol))};
        // A column the table lacks is selected as NULL, so the query positions stay fixed: 0 key,
        // 1 code, 2 example, 3 notes, 4 date, 5 read, 6 bookmark.
        for (const QString &c :
             {C::Info, C::DemoInfo, C::RichInfo, C::CreateTime, C::Read, C::Shuqian}) {
            const QString name = columnName(table, c);
            select << (name.isEmpty() ? QStringLiteral("NULL") : quoteIdentifier(name));
        }
        const QString sql = QStringLiteral("SELECT %1 FROM %2")
                                .arg(select.join(u','), quoteIdentifier(table.tableName()));
        // `written` skips a key the result returns twice. It also finds the planned articles no
        // row came back for.
        std::vector<bool> written(articles.size(), false);
        // The helper sets the field's NULL bit and returns the text. A NULL gives an empty string.
        auto text = [](const QVariant &v, NoteFile &note, NoteFile::Field field) {
            if (v.isNull())
                note.nulls |= field;
            return v.toString();
        };
        auto writeRows = [&](QSqlQuery &q) {
            while (q.next()) {
                auto it = articleByKey.constFind(q.value(0).toLongLong());
                // Keys of folders, and of rows outside the planned tree, are not in `articleByKey`
                // and are passed over.
                if (it == articleByKey.constEnd() || written[*it])
                    continue;
                const Planned &a = articles[*it];
                NoteFile note;
                note.title = text(table.value(a.row, titleCol), note, NoteFile::Title);
                note.code = text(q.value(1), note, NoteFile::Code);
                note.example = text(q.value(2), note, NoteFile::Example);
                note.notes = text(q.value(3), note, NoteFile::Notes);
                const QString created = text(q.value(4), note, NoteFile::Created);
                if (!note.isNull(NoteFile::Created))
                    note.created = created;
                // Passing through `text` lets a NULL read state be flagged. A value that is not a
                // number becomes 0.
                note.read = text(q.value(5), note, NoteFile::Read).toLongLong();
                note.bookmark = text(q.value(6), note, NoteFile::Bookmark).toLongLong() == 1;
                note.order = a.order;
                writeNew(a.path, NoteFileFormat::write(note), undo);
                written[*it] = true;
                ++summary.articles;
                ++done;
                if (progress && !progress(done, total))
                    throw Stopped{};
            }
            if (q.lastError().isValid())
                throw StoreError(tr("无法读取记录：%1").arg(databaseReason(q.lastError())));
        };
        QSqlDatabase db = table.database();
        // The whole table is scanned once when articles are more than a quarter of all rows. For
        // example, 300 articles in 1000 rows gives 1200 > 1000, so one scan; 200 in 1000 fetches
        // by key instead.
        if (articles.size() * 4 > table.rows().size()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(sql))
                throw StoreError(tr("无法读取记录：%1").arg(databaseReason(q.lastError())));
            writeRows(q);
        } else {
            // Batching keeps each statement to at most 500 bound keys. The last batch takes the
            // remainder, so 1203 articles run as 500, 500 and 203.
            constexpr std::size_t batch = 500;
            for (std::size_t from = 0; from < articles.size(); from += batch) {
                const std::size_t n = std::min(batch, articles.size() - from);
                const QString marks = SqlText::placeholders(n);
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (!q.prepare(sql + QStringLiteral(" WHERE %1 IN (%2)")
                                         .arg(quoteIdentifier(table.columnName(keyCol)), marks)))
                    throw StoreError(tr("无法读取记录：%1").arg(databaseReason(q.lastError())));
                for (std::size_t i = 0; i < n; ++i)
                    q.addBindValue(keyOf(articles[from + i].row));
                if (!q.exec())
                    throw StoreError(tr("无法读取记录：%1").arg(databaseReason(q.lastError())));
                writeRows(q);
            }
        }
        // A row deleted by another program meanwhile still leaves its file:
        // the export shows what the tree showed.
        for (std::size_t i = 0; i < articles.size(); ++i) {
            if (written[i])
                continue;
            NoteFile note;
            note.title = titleOf(articles[i].row);
            note.order = articles[i].order;
            writeNew(articles[i].path, NoteFileFormat::write(note), undo);
            ++summary.articles;
        }
    } catch (const Stopped &) {
        summary.cancelled = true;
        return summary; // Undo takes back what was made
    }
    // `keep` is reached only after every planned file and directory was written.
    undo.keep();
    return summary;
}

// ------------------------------------------------------------------ import

namespace {

// A transaction opened on construction. It is rolled back on destruction unless commit succeeded,
// so any exception during the import leaves the database as it was.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db) : m_db(db) {
        if (!m_db.transaction())
            throw StoreError(tr("无法开始事务：%1").arg(databaseReason(m_db.lastError())));
    }
    ~Transaction() {
        if (!m_done)
            m_db.rollback();
    }
    void commit() {
        // After a failed commit, the explicit rollback plus `m_done` means the destructor does not
        // roll back a second time.
        if (!m_db.commit()) {
            const QString why = databaseReason(m_db.lastError());
            m_db.rollback();
            m_done = true;
            throw StoreError(tr("无法保存导入的内容：%1").arg(why));
        }
        m_done = true;
    }

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

} // namespace

// The source directory is scanned into a list of entries, and each entry's parent is its index in
// that list. Inside one transaction, folders and articles are inserted in list order and their new
// keys recorded. After the commit the new rows are loaded into the table. A cancel at any point
// before the commit stores nothing.
ImportSummary importNotes(NoteTable &table, qint64 parentKey, const QString &source,
                          const TransferProgress &progress) {
    if (!table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    if (!QFileInfo(source).isDir())
        throw StoreError(tr("目录 %1 不存在").arg(native(source)));

    ImportSummary summary;
    // Each skipped entry is counted under its reason and kept for the report.
    auto skip = [&summary](SkippedEntry entry) {
        int *count = nullptr;
        switch (entry.reason) {
        case SkipReason::NotRegular:
            count = &summary.notRegular;
            break;
        case SkipReason::Unreadable:
            count = &summary.unreadable;
            break;
        case SkipReason::TooLarge:
            count = &summary.tooLarge;
            break;
        case SkipReason::Binary:
            count = &summary.binary;
            break;
        case SkipReason::Undecoded:
            count = &summary.undecoded;
            break;
        case SkipReason::PathTooLong:
            count = &summary.pathTooLong;
            break;
        case SkipReason::Hidden:
            count = &summary.hidden;
            break;
        case SkipReason::Link:
            count = &summary.links;
            break;
        }
        ++*count;
        summary.skippedEntries.push_back(std::move(entry));
    };
    // A cancelled import returns a fresh summary: the counts gathered so far are dropped, since
    // nothing was stored.
    auto cancelled = [] {
        ImportSummary s;
        s.cancelled = true;
        return s;
    };

    ScanResult scanned = scanImportDirectory(QFileInfo(source).absoluteFilePath(), progress);
    if (scanned.cancelled)
        return cancelled();
    for (SkippedEntry &e : scanned.skipped)
        skip(std::move(e));
    summary.undecodedNames = scanned.undecodedNames;
    const std::vector<ScanEntry> &entries = scanned.entries;
    const int total = int(entries.size());
    if (progress && !progress(0, total))
        return cancelled();

    QSqlDatabase db = table.database();
    const QString tableName = quoteIdentifier(table.tableName());
    const QString keyName = table.columnName(table.keyColumn());
    // When the key is the rowid, the insert's last id already is the new key. Otherwise it has to
    // be read back.
    const bool rowIdKey = keyIsRowId(db, table.tableName(), keyName);

    // Statements over the columns this table has.
    QStringList folderColumns{columnName(table, C::ParentId), columnName(table, C::Title),
                              columnName(table, C::Type)};
    // These columns are for a folder whose directory has a front-matter file, so its date, read
    // state and bookmark can be restored.
    QStringList describedFolderColumns = folderColumns;
    for (const QString &c : {C::CreateTime, C::Read, C::Shuqian})
        describedFolderColumns << columnName(table, c); // empty where the table lacks it
    // Value lists must follow this order: parent, title, type, code, example, notes, date, read,
    // bookmark.
    QStringList articleColumns = folderColumns;
    for (const QString &c : {C::Info, C::DemoInfo, C::RichInfo, C::CreateTime, C::Read, C::Shuqian})
        articleColumns << columnName(table, c);
    // Columns the table lacks are left out, so the number of placeholders matches what `present`
    // keeps.
    auto insertSql = [&](const QStringList &columns) {
        QStringList names, marks;
        for (const QString &c : columns) {
            if (c.isEmpty())
                continue;
            names << quoteIdentifier(c);
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(tableName, names.join(u','), marks.join(u','));
    };
    // The values for the columns the table has, in the statement's order.
    auto present = [](const QStringList &columns, QList<QVariant> values) {
        // `columns` and `values` must line up one to one. A value whose column name is empty is
        // dropped.
        QList<QVariant> out;
        for (int c = 0; c < columns.size(); ++c)
            if (!columns[c].isEmpty())
                out << values[c];
        return out;
    };

    // Something of ours that refuses writes (another program dropped its
    // table) is taken off first: an import is not made twice.
    SideObjects::preflight(db, table.tableName());
    // From here on, any throw rolls back every insert.
    Transaction transaction(db);
    QSqlQuery insertFolder(db), insertDescribedFolder(db), insertArticle(db), keyOfRow(db);
    if (!insertFolder.prepare(insertSql(folderColumns)) ||
        !insertDescribedFolder.prepare(insertSql(describedFolderColumns)) ||
        !insertArticle.prepare(insertSql(articleColumns)))
        throw StoreError(tr("导入失败：%1").arg(databaseReason(insertArticle.lastError())));
    // For a table whose key is not the rowid, the key is read back by rowid after each insert.
    if (!rowIdKey && !keyOfRow.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                           .arg(quoteIdentifier(keyName), tableName)))
        throw StoreError(tr("导入失败：%1").arg(databaseReason(keyOfRow.lastError())));

    // Values are bound by position, the statement is run, and the new row's key is returned.
    auto run = [&](QSqlQuery &q, const QList<QVariant> &values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            throw StoreError(tr("导入失败：%1").arg(databaseReason(q.lastError())));
        const QVariant rowId = q.lastInsertId();
        if (rowIdKey)
            return rowId.toLongLong();
        keyOfRow.addBindValue(rowId);
        if (!keyOfRow.exec() || !keyOfRow.next())
            throw StoreError(tr("导入失败：%1").arg(databaseReason(keyOfRow.lastError())));
        return keyOfRow.value(0).toLongLong();
    };

    // A NULL stays NULL and an empty text stays an empty text: a null
    // QString would be stored as NULL.
    const QVariant null{QMetaType::fromType<QString>()};
    // A NULL flag wins. Otherwise a null QString is turned into "" so that an empty text is not
    // stored as NULL.
    auto text = [&](const QString &value, bool isNull) {
        if (isNull)
            return null;
        if (value.isNull())
            return QVariant(QStringLiteral(""));
        return QVariant(value);
    };
    // A bookmark is stored as the text "1" or "0", or as NULL.
    auto flag = [&](bool set, bool isNull) {
        return isNull ? null : QVariant(set ? QStringLiteral("1") : QStringLiteral("0"));
    };
    auto number = [&](qint64 value, bool isNull) { return isNull ? null : QVariant(value); };

    // Articles without a date in their file get this day, in the yyyy-MM-dd form.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // keys[i] is the new key of entry i, and taken[i] says whether it was inserted. A child reads
    // both at its parent's index, so every parent must come before its rows.
    std::vector<qint64> keys(entries.size(), 0);
    std::vector<bool> taken(entries.size(), false);
    std::vector<qint64> added;
    added.reserve(entries.size());
    for (int i = 0; i < total; ++i) {
        const ScanEntry &e = entries[i];
        // A folder whose directory could not be taken takes none of its rows.
        if (e.parent >= 0 && !taken[e.parent]) {
            if (progress && !progress(i + 1, total))
                return cancelled();
            continue;
        }
        // Top-level entries go under `parentKey`.
        const qint64 parent = e.parent < 0 ? parentKey : keys[e.parent];
        const QString parentText = QString::number(parent);
        if (e.folder) {
            if (e.fields) {
                const NoteFile &f = *e.fields;
                summary.keptEscapes += f.keptEscapes;
                // A folder file with no date leaves the date NULL instead of using the current
                // day.
                const QVariant created =
                    f.created ? text(*f.created, f.isNull(NoteFile::Created)) : null;
                keys[i] = run(insertDescribedFolder,
                              present(describedFolderColumns,
                                      {parentText, text(e.title, f.isNull(NoteFile::Title)), 0,
                                       created, number(f.read, f.isNull(NoteFile::Read)),
                                       flag(f.bookmark, f.isNull(NoteFile::Bookmark))}));
            } else {
                // Without a folder file, only parent, title and type 0 are stored.
                keys[i] = run(insertFolder, {parentText, e.title, 0});
            }
            taken[i] = true;
            added.push_back(keys[i]);
            ++summary.folders;
        } else {
            QByteArray bytes;
            const QString shown = QString::fromUtf8(e.path);
            // The file is read once more at this point, with the size limit applied.
            const ReadOutcome outcome = readRegularFile(e.path, kImportMaxFileBytes, &bytes);
            QString content;
            const TextKind kind =
                outcome == ReadOutcome::Read ? decodeText(bytes, &content) : TextKind::Undecoded;
            // The raw bytes are freed before the insert, leaving only the decoded text in memory.
            bytes = QByteArray();
            if (outcome == ReadOutcome::NotRegular) {
                skip({shown, SkipReason::NotRegular});
            } else if (outcome == ReadOutcome::Unreadable) {
                skip({shown, SkipReason::Unreadable});
            } else if (outcome == ReadOutcome::TooLarge) {
                skip({shown, SkipReason::TooLarge});
            } else if (kind == TextKind::Binary) {
                skip({shown, SkipReason::Binary});
            } else if (kind == TextKind::Undecoded) {
                skip({shown, SkipReason::Undecoded});
            } else {
                std::optional<NoteFile> note;
                // Only names ending in ".md", in any letter case, are tried as the note format.
                // Every other text, and any ".md" that read() rejects, becomes an article titled
                // `e.title` whose code is the whole text.
                if (e.path.toLower().endsWith(".md"))
                    note = NoteFileFormat::read(content);
                if (!note) {
                    note.emplace();
                    note->title = e.title;
                    note->code = content;
                }
                summary.keptEscapes += note->keptEscapes;
                // A date marked NULL stays NULL. An absent date becomes `today`.
                const bool nullDate = note->isNull(NoteFile::Created);
                const QVariant created =
                    nullDate ? null : QVariant(note->created ? *note->created : today);
                keys[i] = run(insertArticle,
                              present(articleColumns,
                                      {parentText, text(note->title, note->isNull(NoteFile::Title)),
                                       1, text(note->code, note->isNull(NoteFile::Code)),
                                       text(note->example, note->isNull(NoteFile::Example)),
                                       text(note->notes, note->isNull(NoteFile::Notes)), created,
                                       number(note->read, note->isNull(NoteFile::Read)),
                                       flag(note->bookmark, note->isNull(NoteFile::Bookmark))}));
                taken[i] = true;
                added.push_back(keys[i]);
                ++summary.articles;
                // This becomes true once any imported article is bookmarked.
                summary.bookmarked = summary.bookmarked || note->bookmark;
            }
        }
        if (progress && !progress(i + 1, total))
            return cancelled(); // the transaction goes back on the way out
    }
    // A failed commit throws after rolling back, so nothing of this import is stored.
    transaction.commit();

    // Stored: from here on the summary tells what the file holds, whatever
    // befalls the read-back.
    if (progress)
        progress(total, total);
    try {
        // The new rows are loaded into the table. If that fails, their keys are handed back in
        // `unshown`, since they are stored even though not loaded.
        table.appendStored(added);
    } catch (const StoreError &) {
        summary.unshown = std::move(added);
    }
    return summary;
}

bool keyIsRowId(const QSqlDatabase &db, const QString &table, const QString &keyColumn) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table))))
        return false;
    int keys = 0;
    bool isKey = false;
    while (q.next()) {
        if (q.value(5).toInt() > 0) {
            ++keys;
            // With several key columns this is overwritten, but the result then is false anyway,
            // since `keys` exceeds 1.
            isKey =
                q.value(1).toString().compare(keyColumn, Qt::CaseInsensitive) == 0 &&
                q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
    }
    return keys == 1 && isKey;
}
