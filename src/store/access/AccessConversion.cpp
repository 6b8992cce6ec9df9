// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessConversion.h"

#include "AccessReader.h"
#include "store/NoteColumns.h"
#include "store/NoteSchema.h"
#include "store/NoteTable.h"
#include "store/SqlText.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <atomic>
#include <deque>
#include <numeric>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace C = NoteColumns;
using SqlText::quoteIdentifier;

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("AccessConversion", text);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

bool folderWritable(const QString &dir) {
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
#else
    return QFileInfo(dir).isWritable();
#endif
}

// The renames reach the disk with the folder's own entry.
void syncFolder(const QString &dir) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(dir);
#endif
}

// Progress over two stages of equal weight: reading, then writing.
TransferProgress stage(const TransferProgress &progress, int index) {
    if (!progress)
        return {};
    return [progress, index](int done, int total) {
        const int t = std::max(total, 1);
        return progress(index * t + done, 2 * t);
    };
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
        m_done = true;
        if (!m_db.commit()) {
            const QString why = m_db.lastError().text();
            m_db.rollback();
            throw StoreError(tr("无法保存：%1").arg(why));
        }
    }

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

// A connection of its own to a file, closed and let go on the way out.
class OwnConnection {
public:
    explicit OwnConnection(const QString &path) {
        static std::atomic<int> counter{0};
        m_name = QStringLiteral("quillbox-access-%1").arg(++counter);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (!m_db.open())
            throw StoreError(
                tr("无法建立新的笔记本文件 %1：%2").arg(native(path), m_db.lastError().text()));
        QSqlQuery pragma(m_db);
        pragma.exec(QStringLiteral("PRAGMA synchronous=EXTRA"));
    }
    ~OwnConnection() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// A row's values as the notebook gives them back, condensed: SQLite keeps a
// whole number in an INTEGER column as a number, whatever form it came in,
// so values are compared as text, a NULL apart from an empty text.
class RowDigest {
public:
    void add(const QVariant &v) {
        if (v.isNull()) {
            m_hash.addData(QByteArrayView("\0", 1));
            return;
        }
        const QByteArray text = v.toString().toUtf8();
        const qint64 size = text.size();
        m_hash.addData(QByteArrayView("\1", 1));
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        m_hash.addData(text);
    }
    QByteArray result() { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
};

// Streams the rows of the Access file into the new notebook `file` in one
// transaction, keeping a digest of each, then reads the notebook back and
// compares every row with its digest. Returns the number of rows, or -1
// when stopped.
int writeNotebook(const QString &file, const QString &access, const TransferProgress &progress) {
    OwnConnection connection(file);
    QSqlDatabase db = connection.db();
    NoteSchema::create(db);

    QStringList names;
    int keyColumn = -1;
    QSqlQuery insert(db);
    std::optional<Transaction> transaction;
    QHash<qint64, QByteArray> digests;
    const TransferProgress reading = stage(progress, 0);
    const int rows = AccessReader::readRows(
        access,
        [&](const QStringList &columns) {
            // Columns the definition lacks are added without a declared type,
            // so their values are kept exactly as read.
            QSqlQuery q(db);
            QStringList known;
            if (!q.exec(QStringLiteral("PRAGMA table_info(delphi)")))
                throw StoreError(tr("无法读取新笔记本的表结构：%1").arg(q.lastError().text()));
            while (q.next())
                known << q.value(1).toString().toLower();
            for (const QString &c : columns) {
                names << quoteIdentifier(c);
                if (c.compare(C::NodeId, Qt::CaseInsensitive) == 0)
                    keyColumn = int(names.size()) - 1;
                if (known.contains(c.toLower()))
                    continue;
                if (!q.exec(
                        QStringLiteral("ALTER TABLE delphi ADD COLUMN %1").arg(quoteIdentifier(c))))
                    throw StoreError(
                        tr("无法在新笔记本中加入列 %1：%2").arg(c, q.lastError().text()));
                known << c.toLower();
            }
            transaction.emplace(db);
            if (!insert.prepare(
                    QStringLiteral("INSERT INTO delphi (%1) VALUES (%2)")
                        .arg(names.join(u','), SqlText::placeholders(size_t(names.size())))))
                throw StoreError(tr("无法写入新笔记本：%1").arg(insert.lastError().text()));
        },
        [&](const std::vector<QVariant> &row) {
            RowDigest digest;
            for (int c = 0; c < int(row.size()); ++c) {
                const QVariant v = AccessReader::notebookValue(row[size_t(c)]);
                insert.bindValue(c, v);
                digest.add(v);
            }
            if (!insert.exec())
                throw StoreError(tr("无法写入新笔记本：%1").arg(insert.lastError().text()));
            digests.insert(row[size_t(keyColumn)].toLongLong(), digest.result());
        },
        reading);
    if (rows < 0)
        return -1; // the transaction goes back on the way out
    transaction->commit();

    // Read back: as many rows, each as it was read from Access.
    const TransferProgress checking = stage(progress, 1);
    QSqlQuery check(db);
    check.setForwardOnly(true);
    if (!check.exec(QStringLiteral("SELECT %1 FROM delphi").arg(names.join(u','))))
        throw StoreError(tr("无法读回新笔记本：%1").arg(check.lastError().text()));
    int seen = 0;
    while (check.next()) {
        RowDigest digest;
        for (int c = 0; c < names.size(); ++c)
            digest.add(check.value(c));
        const qint64 key = check.value(keyColumn).toLongLong();
        if (digests.value(key) != digest.result())
            throw StoreError(
                tr("新笔记本中 NodeId %1 的一行与 Access 文件不符，转换已放弃").arg(key));
        digests.remove(key);
        ++seen;
        if (checking && (seen % 256 == 0) && !checking(seen, rows))
            return -1;
    }
    if (check.lastError().isValid() || seen != rows || !digests.isEmpty())
        throw StoreError(tr("新笔记本读回 %1 行，应有 %2 行，转换已放弃").arg(seen).arg(rows));
    if (checking)
        checking(rows, rows);
    return rows;
}

} // namespace

QString accessKeepName(const QString &path) {
    const QString base = QFileInfo(path).absoluteFilePath();
    QString kept = base + QStringLiteral(".access");
    for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
        kept = base + QStringLiteral(".access.%1").arg(n);
    return kept;
}

ConversionSummary convertAccessNotebook(const QString &path, const TransferProgress &progress) {
    ConversionSummary summary;
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!folderWritable(dir))
        throw FolderNotWritableError(
            tr("文件夹 %1 不能写入，无法在原处转换 Access 笔记本。").arg(native(dir)));

    // Said before the new file is made, so a file that cannot be read
    // leaves nothing behind, not even for a moment.
    if (AccessReader::sniff(path) == AccessFormat::None)
        AccessReader::read(path); // throws the reason

    QString temp;
    {
        QTemporaryFile file(info.absoluteFilePath() + QStringLiteral(".converting-XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open())
            throw FolderNotWritableError(
                tr("无法在文件夹 %1 中建立新文件：%2").arg(native(dir), file.errorString()));
        temp = file.fileName();
    }
    // Whatever happens before the renames, the new file goes again.
    struct Cleanup {
        QString path;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                QFile::remove(path);
                QFile::remove(path + QStringLiteral("-journal"));
            }
        }
    } cleanup{temp};

    const int rows = writeNotebook(temp, path, progress);
    if (rows < 0) {
        summary.cancelled = true;
        return summary;
    }

    // The Access file steps aside under a name that is free (looked for
    // first: QFile::rename refuses to replace a file, so a name taken in
    // between fails the rename instead of losing that file).
    const QString kept = accessKeepName(path);
    if (!QFile::rename(path, kept))
        throw StoreError(tr("无法把 Access 文件改名为 %1").arg(native(kept)));
    if (!QFile::rename(temp, path)) {
        QFile::rename(kept, path);
        throw StoreError(tr("无法把新笔记本改名为 %1").arg(native(path)));
    }
    cleanup.keep = true;
    syncFolder(dir);
    summary.rows = rows;
    summary.keptAccessFile = kept;
    qCInfo(lcStore) << "converted" << path << "with" << summary.rows << "rows; Access file kept as"
                    << kept;
    return summary;
}

ImportSummary importAccessNotes(NoteTable &table, qint64 parentKey, const QString &source,
                                const TransferProgress &progress) {
    if (!table.isOpen())
        throw StoreError(tr("数据集没有打开"));
    ImportSummary summary;
    bool cancelled = false;
    const AccessNotes notes = AccessReader::read(source, stage(progress, 0), &cancelled);
    if (cancelled) {
        summary.cancelled = true;
        return summary;
    }
    const TransferProgress writing = stage(progress, 1);

    const int keyColumn = notes.column(C::NodeId);
    const int parentColumn = notes.column(C::ParentId);
    const int typeColumn = notes.column(C::Type);
    const int bookmarkColumn = notes.column(C::Shuqian);

    // The rows in an order where every parent comes before its children:
    // from the top (rows whose parent is not in the file), breadth first.
    // Rows caught in a loop of parents come in at the top of the folder.
    const int total = int(notes.rows.size());
    QHash<qint64, int> indexOfKey;
    for (int r = 0; r < total; ++r)
        indexOfKey.insert(notes.rows[size_t(r)][size_t(keyColumn)].toLongLong(), r);
    std::vector<int> parentIndex(size_t(total), -1);
    std::vector<std::vector<int>> children(static_cast<size_t>(total));
    std::vector<int> roots;
    for (int r = 0; r < total; ++r) {
        const auto &row = notes.rows[size_t(r)];
        const qint64 parent = row[size_t(parentColumn)].toLongLong();
        const int p = indexOfKey.value(parent, -1);
        if (p < 0 || p == r) {
            roots.push_back(r);
        } else {
            parentIndex[size_t(r)] = p;
            children[size_t(p)].push_back(r);
        }
    }
    std::vector<int> order;
    order.reserve(size_t(total));
    std::vector<bool> placed(size_t(total), false);
    auto walk = [&](int start) {
        std::deque<int> queue{start};
        placed[size_t(start)] = true;
        while (!queue.empty()) {
            const int r = queue.front();
            queue.pop_front();
            order.push_back(r);
            for (int c : children[size_t(r)])
                if (!placed[size_t(c)]) {
                    placed[size_t(c)] = true;
                    queue.push_back(c);
                }
        }
    };
    for (int r : roots)
        walk(r);
    std::vector<bool> atTop(size_t(total), false);
    for (int r : roots)
        atTop[size_t(r)] = true;
    for (int r = 0; r < total; ++r)
        if (!placed[size_t(r)]) {
            atTop[size_t(r)] = true;
            walk(r);
        }

    QSqlDatabase db = table.database();
    const QString tableName = quoteIdentifier(table.tableName());
    const QString keyName = table.columnName(table.keyColumn());
    const bool rowIdKey = keyIsRowId(db, table.tableName(), keyName);

    // The notebook's columns that the file has too, the key and the parent
    // aside.
    std::vector<std::pair<QString, int>> shared; // notebook column, Access column
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c == table.keyColumn())
            continue;
        const int a = notes.column(table.columnName(c));
        if (a >= 0 && a != parentColumn)
            shared.emplace_back(table.columnName(c), a);
    }
    const QString parentName = table.columnName(table.columnIndex(C::ParentId));
    auto insertSql = [&](bool withKey) {
        QStringList names{quoteIdentifier(parentName)};
        if (withKey)
            names << quoteIdentifier(keyName);
        for (const auto &s : shared)
            names << quoteIdentifier(s.first);
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(tableName, names.join(u','), SqlText::placeholders(size_t(names.size())));
    };

    Transaction transaction(db);
    QSqlQuery withKey(db), withoutKey(db), folder(db), keyOfRow(db);
    if (!withKey.prepare(insertSql(true)) || !withoutKey.prepare(insertSql(false)) ||
        !folder.prepare(QStringLiteral("INSERT INTO %1 (%2,%3,%4) VALUES (?,?,0)")
                            .arg(tableName, quoteIdentifier(parentName),
                                 quoteIdentifier(table.columnName(table.columnIndex(C::Title))),
                                 quoteIdentifier(table.columnName(table.columnIndex(C::Type))))))
        throw StoreError(tr("导入失败：%1").arg(withKey.lastError().text()));
    if (!rowIdKey && !keyOfRow.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                           .arg(quoteIdentifier(keyName), tableName)))
        throw StoreError(tr("导入失败：%1").arg(keyOfRow.lastError().text()));
    auto keyOf = [&](QSqlQuery &q) {
        const QVariant rowId = q.lastInsertId();
        if (rowIdKey)
            return rowId.toLongLong();
        keyOfRow.addBindValue(rowId);
        if (!keyOfRow.exec() || !keyOfRow.next())
            throw StoreError(tr("导入失败：%1").arg(keyOfRow.lastError().text()));
        return keyOfRow.value(0).toLongLong();
    };

    folder.addBindValue(parentKey);
    folder.addBindValue(QFileInfo(source).completeBaseName());
    if (!folder.exec())
        throw StoreError(tr("导入失败：%1").arg(folder.lastError().text()));
    const qint64 top = keyOf(folder);
    std::vector<qint64> added{top};
    ++summary.folders;

    // A row keeps its key only when no row of this notebook ever had it, so
    // nothing that remembers a deleted row's key can mistake it.
    qint64 usedKeys = 0;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT max(%1) FROM %2")
                       .arg(quoteIdentifier(keyName), tableName)) &&
            q.next())
            usedKeys = q.value(0).toLongLong();
        if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='delphi'")) &&
            q.next())
            usedKeys = std::max(usedKeys, q.value(0).toLongLong());
    }
    QSet<qint64> taken;
    std::vector<qint64> newKey(size_t(total), 0);
    for (int i = 0; i < total; ++i) {
        const int r = order[size_t(i)];
        const auto &row = notes.rows[size_t(r)];
        const qint64 oldKey = row[size_t(keyColumn)].toLongLong();
        const qint64 parent = atTop[size_t(r)] ? top : newKey[size_t(parentIndex[size_t(r)])];
        const bool keep = oldKey > usedKeys && !taken.contains(oldKey);
        QSqlQuery &q = keep ? withKey : withoutKey;
        int at = 0;
        q.bindValue(at++, parent);
        if (keep)
            q.bindValue(at++, oldKey);
        for (const auto &s : shared)
            q.bindValue(at++, AccessReader::notebookValue(row[size_t(s.second)]));
        if (!q.exec())
            throw StoreError(tr("导入失败：%1").arg(q.lastError().text()));
        const qint64 k = keep ? oldKey : keyOf(q);
        newKey[size_t(r)] = k;
        taken.insert(k);
        added.push_back(k);
        if (row[size_t(typeColumn)].toString() == QLatin1String("0"))
            ++summary.folders;
        else
            ++summary.articles;
        summary.bookmarked =
            summary.bookmarked || row[size_t(bookmarkColumn)].toString() == QLatin1String("1");
        if (writing && (i % 256 == 255) && !writing(i + 1, total)) {
            summary = ImportSummary();
            summary.cancelled = true;
            return summary; // the transaction goes back on the way out
        }
    }
    transaction.commit();
    table.appendStored(added);
    return summary;
}
