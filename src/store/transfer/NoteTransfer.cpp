// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTransfer.h"

#include "store/NoteColumns.h"
#include "store/NoteCursor.h"
#include "NoteFileFormat.h"
#include "store/NoteTable.h"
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
#include <vector>

namespace C = NoteColumns;

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("NoteTransfer", text);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

using SqlText::quoteIdentifier;

// The column's name as the table spells it, or empty when it has none.
QString columnName(const NoteTable &table, const QString &column) {
    const int c = table.columnIndex(column);
    return c < 0 ? QString() : table.columnName(c);
}

const QString kFolderTitleFile = QStringLiteral(".folder.yml");

// ------------------------------------------------------------------ export

// What is made on disk, so that a stopped or failed export can take it back.
class Undo {
public:
    ~Undo() {
        if (m_keep)
            return;
        for (auto it = m_files.crbegin(); it != m_files.crend(); ++it)
            QFile::remove(*it);
        for (auto it = m_dirs.crbegin(); it != m_dirs.crend(); ++it)
            QDir().rmdir(*it);
    }
    void file(const QString &path) { m_files.push_back(path); }
    void dir(const QString &path) { m_dirs.push_back(path); }
    void keep() { m_keep = true; }

private:
    std::vector<QString> m_files, m_dirs;
    bool m_keep = false;
};

void writeNew(const QString &path, const QByteArray &bytes, Undo &undo) {
    QFile f(path);
    // NewOnly fails on an existing file instead of replacing it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw StoreError(tr("无法创建文件 %1：%2").arg(native(path), f.errorString()));
    undo.file(path);
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw StoreError(tr("无法写入文件 %1：%2").arg(native(path), f.errorString()));
    f.close();
}

// Makes a directory that did not exist. With `numbered`, "name (2)" and so
// on are tried while the name is taken.
QString makeNewDir(const QString &parent, const QString &name, bool numbered, Undo &undo) {
    QDir dir(parent);
    QString chosen = name;
    for (int n = 2;; ++n) {
        if (!QFileInfo::exists(dir.filePath(chosen)) && dir.mkdir(chosen))
            break;
        if (!numbered || n > 10000)
            throw StoreError(tr("无法创建目录 %1").arg(native(dir.filePath(chosen))));
        chosen = QStringLiteral("%1 (%2)").arg(name).arg(n);
    }
    const QString path = dir.filePath(chosen);
    undo.dir(path);
    return path;
}

struct Planned {
    const NoteRow *row;
    QString path; // the article's file
};

} // namespace

QString folderTitleFileName() {
    return kFolderTitleFile;
}

ExportSummary exportNotes(const NoteTable &table, qint64 rootKey, const QString &target,
                          const TransferProgress &progress) {
    if (!table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    const QFileInfo targetInfo(target);
    if (!targetInfo.isDir())
        throw StoreError(tr("目录 %1 不存在").arg(native(target)));

    const int keyCol = table.keyColumn();
    const int parentCol = table.columnIndex(C::ParentId);
    const int titleCol = table.columnIndex(C::Title);
    const int typeCol = table.columnIndex(C::Type);
    auto keyOf = [&](const NoteRow *r) { return r->values[keyCol].toLongLong(); };
    auto isArticle = [&](const NoteRow *r) {
        return NoteCursor::textOf(r->values[typeCol]) == u"1";
    };
    auto titleOf = [&](const NoteRow *r) { return table.value(r, titleCol).toString(); };

    // The tree as the folder tree shows it: a row whose parent is missing
    // stands at the top level.
    QHash<qint64, std::vector<const NoteRow *>> children;
    std::vector<const NoteRow *> top;
    for (const NoteRow *r : table.rows()) {
        const qint64 parent = r->values[parentCol].toLongLong();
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
        for (const NoteRow *r : top)
            mark(r);
        for (const NoteRow *r : table.rows()) {
            if (!reached.contains(keyOf(r))) {
                top.push_back(r);
                mark(r);
            }
        }
    }

    Undo undo;
    ExportSummary summary;
    std::vector<Planned> articles;
    QHash<qint64, std::size_t> articleByKey;
    const QString fileSuffix = QStringLiteral(".md");

    // Lays out the rows of one directory, depth first.
    std::vector<std::pair<const NoteRow *, QString>> pending; // a row with rows of its own, its dir
    QSet<qint64> placed;
    if (rootKey)
        placed.insert(rootKey);
    auto layOut = [&](const std::vector<const NoteRow *> &rows, const QString &dir,
                      const QString &taken) {
        NameClaims names;
        if (!taken.isEmpty())
            names.take(NoteFileFormat::safeName(taken) + fileSuffix);
        for (const NoteRow *r : rows) {
            // Each row once, also where parents run in a circle.
            if (placed.contains(keyOf(r)))
                continue;
            placed.insert(keyOf(r));
            const QString title = titleOf(r);
            const QString base = NoteFileFormat::safeName(title);
            if (isArticle(r)) {
                articleByKey.insert(keyOf(r), articles.size());
                articles.push_back({r, dir + u'/' + names.claim(base, fileSuffix)});
            }
            // A folder, or an article that holds rows (which the tree allows),
            // gets a directory.
            if (!isArticle(r) || children.contains(keyOf(r))) {
                const QString name = names.claim(base, {});
                pending.emplace_back(r, dir + u'/' + name);
            }
        }
    };

    // The place the output goes.
    const NoteRow *root = rootKey ? table.findByKey(rootKey) : nullptr;
    if (rootKey && !root)
        throw StoreError(tr("要导出的记录已不在数据库中"));
    const QString targetPath = targetInfo.absoluteFilePath();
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
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = targetPath + u'/' + QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(fileSuffix);
        articleByKey.insert(rootKey, 0);
        articles.push_back({root, path});
    } else {
        summary.directory = targetPath;
        pending.emplace_back(root, QString());
        if (isArticle(root)) {
            // An article that holds rows: its file goes inside its directory.
            articleByKey.insert(rootKey, 0);
            articles.push_back({root, QString()});
        }
    }

    // Directories first, each one new.
    std::vector<std::pair<QString, QString>> titleFiles; // path, folder title
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto [row, path] = pending[i];
        const QString title = titleOf(row);
        QString made;
        if (path.isEmpty()) {
            made = makeNewDir(targetPath, NoteFileFormat::safeName(title), true, undo);
            summary.directory = made;
            if (isArticle(row))
                articles.front().path = made + u'/' + NoteFileFormat::safeName(title) + fileSuffix;
        } else {
            made = makeNewDir(QFileInfo(path).path(), QFileInfo(path).fileName(), false, undo);
        }
        if (QFileInfo(made).fileName() != title)
            titleFiles.emplace_back(made + u'/' + kFolderTitleFile, title);
        if (!isArticle(row))
            ++summary.folders;
        auto it = children.constFind(keyOf(row));
        if (it != children.constEnd()) {
            // The article's own file already holds its name in there.
            layOut(*it, made, isArticle(row) && path.isEmpty() ? title : QString());
        }
    }
    for (const auto &[path, title] : titleFiles)
        writeNew(path, NoteFileFormat::writeFolderTitle(title), undo);

    const int total = int(pending.size() + articles.size());
    int done = int(pending.size());
    if (progress && !progress(done, total)) {
        summary.cancelled = true;
        return summary;
    }

    // Then the articles' texts, read in one pass over the table when most
    // of it goes out, by key otherwise.
    QStringList select{quoteIdentifier(table.columnName(keyCol))};
    for (const QString &c :
         {C::Info, C::DemoInfo, C::RichInfo, C::CreateTime, C::Read, C::Shuqian}) {
        const QString name = columnName(table, c);
        select << (name.isEmpty() ? QStringLiteral("NULL") : quoteIdentifier(name));
    }
    const QString sql = QStringLiteral("SELECT %1 FROM %2")
                            .arg(select.join(u','), quoteIdentifier(table.tableName()));
    std::vector<bool> written(articles.size(), false);
    auto writeRows = [&](QSqlQuery &q) {
        while (q.next()) {
            auto it = articleByKey.constFind(q.value(0).toLongLong());
            if (it == articleByKey.constEnd() || written[*it])
                continue;
            const Planned &a = articles[*it];
            NoteFile note;
            note.title = titleOf(a.row);
            note.code = q.value(1).toString();
            note.example = q.value(2).toString();
            note.notes = q.value(3).toString();
            note.created = NoteCursor::dateOf(q.value(4));
            note.read = q.value(5).toLongLong();
            note.bookmark = q.value(6).toLongLong() == 1;
            writeNew(a.path, NoteFileFormat::write(note), undo);
            written[*it] = true;
            ++summary.articles;
            ++done;
            if (progress && !progress(done, total)) {
                summary.cancelled = true;
                return false;
            }
        }
        if (q.lastError().isValid())
            throw StoreError(tr("无法读取记录：%1").arg(q.lastError().text()));
        return true;
    };
    QSqlDatabase db = table.database();
    if (articles.size() * 4 > table.rows().size()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(sql))
            throw StoreError(tr("无法读取记录：%1").arg(q.lastError().text()));
        if (!writeRows(q))
            return summary;
    } else {
        constexpr std::size_t batch = 500;
        for (std::size_t from = 0; from < articles.size(); from += batch) {
            const std::size_t n = std::min(batch, articles.size() - from);
            const QString marks = SqlText::placeholders(n);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(sql + QStringLiteral(" WHERE %1 IN (%2)")
                                     .arg(quoteIdentifier(table.columnName(keyCol)), marks)))
                throw StoreError(tr("无法读取记录：%1").arg(q.lastError().text()));
            for (std::size_t i = 0; i < n; ++i)
                q.addBindValue(keyOf(articles[from + i].row));
            if (!q.exec())
                throw StoreError(tr("无法读取记录：%1").arg(q.lastError().text()));
            if (!writeRows(q))
                return summary;
        }
    }
    // A row deleted by another program meanwhile still leaves its file:
    // the export shows what the tree showed.
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (written[i])
            continue;
        NoteFile note;
        note.title = titleOf(articles[i].row);
        writeNew(articles[i].path, NoteFileFormat::write(note), undo);
        ++summary.articles;
    }
    undo.keep();
    return summary;
}

// ------------------------------------------------------------------ import

namespace {

struct Entry {
    QString path;
    QString title;
    int parent = -1; // index of the folder entry, -1 for the folder imported into
    bool folder = false;
};

QString folderTitle(const QString &dirPath) {
    QFile f(dirPath + u'/' + kFolderTitleFile);
    if (f.size() > 64 * 1024 || !f.open(QIODevice::ReadOnly))
        return QFileInfo(dirPath).fileName();
    QString text;
    if (decodeText(f.readAll(), &text) != TextKind::Text)
        return QFileInfo(dirPath).fileName();
    const auto title = NoteFileFormat::readFolderTitle(text);
    if (!title)
        return QFileInfo(dirPath).fileName();
    return *title;
}

// `canonical` is the directory's path with every link resolved: a link to a
// directory already walked (one back up the tree) is not walked again.
void scan(const QString &dirPath, const QString &canonical, int parent, std::vector<Entry> &entries,
          QSet<QString> &seen) {
    if (seen.contains(canonical))
        return;
    seen.insert(canonical);
    QDir dir(dirPath);
    // Without QDir::Hidden, hidden entries are passed over; without
    // QDir::System, so are devices, pipes and broken links.
    QFileInfoList list =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    // Folders first, then by name as a person sorts them ("2" before "10").
    // Sort keys are made once per name: comparing through the collator
    // each time costs more than the rest of the walk.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Keyed {
        QCollatorSortKey base, name;
        bool dir;
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        keyed.push_back({collator.sortKey(list[i].completeBaseName()),
                         collator.sortKey(list[i].fileName()), list[i].isDir(), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.dir != b.dir)
            return a.dir;
        const int byBase = a.base.compare(b.base);
        if (byBase != 0)
            return byBase < 0;
        return a.name.compare(b.name) < 0;
    });
    QFileInfoList sorted;
    sorted.reserve(list.size());
    for (const Keyed &k : keyed)
        sorted << list[k.at];
    list = std::move(sorted);
    for (const QFileInfo &info : list) {
        Entry e;
        e.path = info.absoluteFilePath();
        e.parent = parent;
        e.folder = info.isDir();
        if (e.folder) {
            e.title = folderTitle(e.path);
            entries.push_back(e);
            // Resolving a path costs a look-up per component; only links need it.
            const QString real =
                info.isSymLink() ? info.canonicalFilePath() : canonical + u'/' + info.fileName();
            scan(e.path, real, int(entries.size()) - 1, entries, seen);
        } else {
            e.title = info.completeBaseName();
            entries.push_back(e);
        }
    }
}

// Whether the key column is SQLite's own row number, so that the key of a
// new row is known without asking.
bool keyIsRowId(const QSqlDatabase &db, const QString &table, const QString &keyColumn) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table))))
        return false;
    int keys = 0;
    bool isKey = false;
    while (q.next()) {
        if (q.value(5).toInt() > 0) {
            ++keys;
            isKey =
                q.value(1).toString().compare(keyColumn, Qt::CaseInsensitive) == 0 &&
                q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
    }
    return keys == 1 && isKey;
}

class Transaction {
public:
    explicit Transaction(QSqlDatabase db) : m_db(db) {
        if (!m_db.transaction())
            throw StoreError(tr("无法开始事务：%1").arg(m_db.lastError().text()));
    }
    ~Transaction() {
        if (!m_done)
            m_db.rollback();
    }
    void commit() {
        if (!m_db.commit()) {
            const QString why = m_db.lastError().text();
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

ImportSummary importNotes(NoteTable &table, qint64 parentKey, const QString &source,
                          const TransferProgress &progress) {
    if (!table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    if (!QFileInfo(source).isDir())
        throw StoreError(tr("目录 %1 不存在").arg(native(source)));

    ImportSummary summary;
    std::vector<Entry> entries;
    QSet<QString> seen;
    scan(QFileInfo(source).absoluteFilePath(), QFileInfo(source).canonicalFilePath(), -1, entries,
         seen);
    const int total = int(entries.size());
    if (progress && !progress(0, total)) {
        summary.cancelled = true;
        return summary;
    }

    QSqlDatabase db = table.database();
    const QString tableName = quoteIdentifier(table.tableName());
    const QString keyName = table.columnName(table.keyColumn());
    const bool rowIdKey = keyIsRowId(db, table.tableName(), keyName);

    // Statements over the columns this table has.
    QStringList folderColumns{columnName(table, C::ParentId), columnName(table, C::Title),
                              columnName(table, C::Type)};
    QStringList articleColumns = folderColumns;
    for (const QString &c : {C::Info, C::DemoInfo, C::RichInfo, C::CreateTime, C::Read, C::Shuqian})
        articleColumns << columnName(table, c); // empty where the table lacks it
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

    Transaction transaction(db);
    QSqlQuery insertFolder(db), insertArticle(db), keyOfRow(db);
    if (!insertFolder.prepare(insertSql(folderColumns)) ||
        !insertArticle.prepare(insertSql(articleColumns)))
        throw StoreError(tr("导入失败：%1").arg(insertArticle.lastError().text()));
    if (!rowIdKey && !keyOfRow.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                           .arg(quoteIdentifier(keyName), tableName)))
        throw StoreError(tr("导入失败：%1").arg(keyOfRow.lastError().text()));

    auto run = [&](QSqlQuery &q, const QList<QVariant> &values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            throw StoreError(tr("导入失败：%1").arg(q.lastError().text()));
        const QVariant rowId = q.lastInsertId();
        if (rowIdKey)
            return rowId.toLongLong();
        keyOfRow.addBindValue(rowId);
        if (!keyOfRow.exec() || !keyOfRow.next())
            throw StoreError(tr("导入失败：%1").arg(keyOfRow.lastError().text()));
        return keyOfRow.value(0).toLongLong();
    };

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    std::vector<qint64> keys(entries.size(), 0);
    std::vector<qint64> added;
    added.reserve(entries.size());
    for (int i = 0; i < total; ++i) {
        const Entry &e = entries[i];
        const qint64 parent = e.parent < 0 ? parentKey : keys[e.parent];
        const QString parentText = QString::number(parent);
        if (e.folder) {
            keys[i] = run(insertFolder, {parentText, e.title, 0});
            added.push_back(keys[i]);
            ++summary.folders;
        } else {
            QFile f(e.path);
            QByteArray bytes;
            bool tooLarge = false;
            // Unbuffered: a small file is one read, straight into its array.
            // The size comes from the open file, which spares a look-up by path.
            if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                tooLarge = f.size() > kImportMaxFileBytes;
                if (!tooLarge)
                    bytes = f.readAll();
            }
            if (tooLarge) {
                ++summary.tooLarge;
            } else if (!f.isOpen() || f.error() != QFileDevice::NoError) {
                ++summary.unreadable;
            } else {
                QString text;
                const TextKind kind = decodeText(bytes, &text);
                bytes.clear();
                if (kind == TextKind::Binary) {
                    ++summary.binary;
                } else if (kind == TextKind::Undecoded) {
                    ++summary.undecoded;
                } else {
                    std::optional<NoteFile> note;
                    if (e.path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
                        note = NoteFileFormat::read(text);
                    if (!note) {
                        note.emplace();
                        note->title = e.title;
                        note->code = text;
                    }
                    const QString created =
                        note->created.isValid()
                            ? note->created.toString(QStringLiteral("yyyy-MM-dd"))
                            : today;
                    QList<QVariant> values{parentText, note->title, 1};
                    const QVariant texts[] = {
                        note->code,  note->example,
                        note->notes, created,
                        note->read,  note->bookmark ? QStringLiteral("1") : QStringLiteral("0")};
                    for (int c = 3; c < articleColumns.size(); ++c)
                        if (!articleColumns[c].isEmpty())
                            values << texts[c - 3];
                    keys[i] = run(insertArticle, values);
                    added.push_back(keys[i]);
                    ++summary.articles;
                    summary.bookmarked = summary.bookmarked || note->bookmark;
                }
            }
        }
        if (progress && !progress(i + 1, total)) {
            summary = ImportSummary();
            summary.cancelled = true;
            return summary; // the transaction goes back on the way out
        }
    }
    transaction.commit();
    table.appendStored(added);

    return summary;
}
