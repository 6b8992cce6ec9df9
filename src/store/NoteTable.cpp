// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTable.h"

#include "NoteColumns.h"
#include "RawStatement.h"
#include "SideObjects.h"
#include "SqlText.h"
#include "StoreError.h"
#include "StoreLog.h"
#include "safety/History.h"
#include "tree/TreeIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <algorithm>
#include <sqlite3.h>
#include <unordered_map>

namespace {
// The database's complaint in the program's own words where it is a common
// one; the driver's text otherwise.
QString describe(const QSqlError &error) {
    // Primary SQLite result codes; extended codes carry them in the low byte.
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QCoreApplication::translate("NoteTable", "数据库正被其他程序占用，请稍后再试");
    case 8: // SQLITE_READONLY
        return QCoreApplication::translate("NoteTable", "数据库文件是只读的，无法写入");
    case 13: // SQLITE_FULL
        return QCoreApplication::translate("NoteTable", "磁盘已满");
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return QCoreApplication::translate("NoteTable", "数据库文件已损坏或不是笔记本文件");
    default:
        return error.text();
    }
}

QString folded(QStringView name) {
    return name.toString().toCaseFolded();
}

using SqlText::quoteIdentifier;

// The columns the folder tree shows, the bookmark list picks by and the
// filters look at; a lazy table holds only these in memory.
bool isTreeColumn(const QString &foldedName) {
    for (const QString &name : TreeIndex::columns())
        if (foldedName == folded(name))
            return true;
    return false;
}

// The database's complaint about a raw statement, as Qt would have given it.
QSqlError rawError(const RawStatement &statement) {
    return QSqlError(statement.errorText(), statement.errorText(), QSqlError::StatementError,
                     QString::number(statement.errorCode()));
}
} // namespace

NoteTable::NoteTable(QObject *parent) : QObject(parent) {}

NoteTable::~NoteTable() = default;

void NoteTable::fail(const QString &what, const QString &detail) const {
    qCInfo(lcStore).noquote() << "table" << m_table << "refused:" << what << detail;
    throw StoreError(detail.isEmpty() ? what : what + QStringLiteral("：") + detail);
}

void NoteTable::refuse(const QString &what, const QSqlError &error) const {
    qCWarning(lcStore).noquote() << "table" << m_table << "refused:" << what << "- SQLite error"
                                 << error.nativeErrorCode() << error.text();
    const QString detail = describe(error);
    throw RefusedError(detail.isEmpty() ? what : what + QStringLiteral("：") + detail,
                       error.nativeErrorCode().toInt(), error.databaseText());
}

int NoteTable::columnIndex(QStringView name) const {
    return m_columnByFoldedName.value(folded(name), -1);
}

QString NoteTable::quoted(int column) const {
    return quoteIdentifier(m_columns.at(column));
}

QString NoteTable::selectList() const {
    QStringList parts;
    for (int c : m_loadedColumns)
        parts << quoted(c);
    return parts.join(u',');
}

void NoteTable::open(const QSqlDatabase &db, const QString &table, const QString &whereColumn,
                     const QVariant &whereValue, bool lazy) {
    openImpl(db, table, whereColumn, whereValue, nullptr, lazy);
}

void NoteTable::openKeys(const QSqlDatabase &db, const QString &table, const QString &whereColumn,
                         const std::vector<qint64> &keys, bool lazy) {
    openImpl(db, table, whereColumn, QVariant(), &keys, lazy);
}

void NoteTable::openImpl(const QSqlDatabase &db, const QString &table, const QString &whereColumn,
                         const QVariant &whereValue, const std::vector<qint64> *keys,
                         bool lazyColumns) {
    // Everything is read into new storage first and taken over only when the
    // whole read succeeded: a refused read (a locked file) leaves the rows
    // and the listeners as they were, and the table can be read again later.
    QElapsedTimer clock;
    clock.start();
    if (!db.isOpen())
        fail(tr("数据库没有打开"), {});

    // The column list comes from the table itself: extra columns are read
    // and kept, and any spelling of a column name is accepted.
    QStringList columns;
    {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table))))
            refuse(tr("无法读取表 %1").arg(table), info.lastError());
        while (info.next())
            columns << info.value(1).toString();
        if (info.lastError().isValid())
            refuse(tr("无法读取表 %1").arg(table), info.lastError());
        if (columns.isEmpty()) {
            // An empty answer also comes from a file that is no database at
            // all; a plain statement tells which it is.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 0").arg(quoteIdentifier(table))))
                refuse(tr("无法读取表 %1").arg(table), probe.lastError());
            fail(tr("表 %1 没有列").arg(table), {});
        }
    }
    QHash<QString, int> byFoldedName;
    for (int c = 0; c < columns.size(); ++c)
        byFoldedName.insert(folded(columns[c]), c);
    auto indexOf = [&](QStringView name) { return byFoldedName.value(folded(name), -1); };
    for (auto required :
         {NoteColumns::NodeId, NoteColumns::ParentId, NoteColumns::Title, NoteColumns::Type}) {
        if (indexOf(required) < 0)
            fail(tr("表 %1 缺少列 %2").arg(table, required), {});
    }
    const int keyColumn = indexOf(NoteColumns::NodeId);
    std::vector<bool> lazy(columns.size(), false);
    std::vector<int> loadedColumns;
    std::vector<int> slotOf(columns.size(), -1);
    QStringList selected;
    for (int c = 0; c < columns.size(); ++c) {
        lazy[c] = lazyColumns && !isTreeColumn(folded(columns[c]));
        if (!lazy[c]) {
            slotOf[c] = int(loadedColumns.size());
            loadedColumns.push_back(c);
            selected << quoteIdentifier(columns[c]);
        }
    }

    int whereIndex = -1;
    if (!whereColumn.isEmpty()) {
        whereIndex = indexOf(whereColumn);
        if (whereIndex < 0)
            fail(tr("表 %1 缺少列 %2").arg(table, whereColumn), {});
    }
    const QString select =
        QStringLiteral("SELECT %1 FROM %2").arg(selected.join(u','), quoteIdentifier(table));
    const int loaded = int(loadedColumns.size());
    RowStore store(loaded);
    std::vector<NoteRow *> rows;
    auto readAll = [&](QSqlQuery &q) {
        while (q.next()) {
            NoteRow *row = store.newRow();
            for (int i = 0; i < loaded; ++i)
                store.set(row, i, q.value(i));
            rows.push_back(row);
        }
        if (q.lastError().isValid())
            refuse(tr("无法读取表 %1").arg(table), q.lastError());
    };
    // The whole table, read through SQLite's own interface: a million rows
    // of a million small values each copied into a QVariant first cost more
    // than the reading. Through the covering index where the notebook has
    // one: its pages hold the tree's columns alone, not the texts.
    bool throughIndex = false, indexFailed = false;
    std::size_t expected = 0;
    auto readRaw = [&](bool useIndex) {
        store = RowStore(loaded);
        rows.clear();
        rows.reserve(expected);
        // NOT INDEXED: SQLite would otherwise pick the covering index itself,
        // also after it failed.
        RawStatement q(db, select + (useIndex ? QStringLiteral(" INDEXED BY ") +
                                                    quoteIdentifier(TreeIndex::name())
                                              : QStringLiteral(" NOT INDEXED")));
        if (!q.ok()) {
            if (useIndex)
                return false; // dropped since it was looked for: the table is read instead
            refuse(tr("无法读取表 %1").arg(table), rawError(q));
        }
        sqlite3_stmt *statement = q.handle();
        while (q.next()) {
            NoteRow *row = store.newRow();
            for (int i = 0; i < loaded; ++i)
                store.setFromStatement(row, i, statement, i);
            rows.push_back(row);
        }
        if (q.failed()) {
            if (useIndex) {
                qCWarning(lcStore).noquote() << "the tree's index could not be read, SQLite error"
                                             << q.errorCode() << q.errorText();
                indexFailed = true;
                return false;
            }
            refuse(tr("无法读取表 %1").arg(table), rawError(q));
        }
        return true;
    };

    if (!keys && whereIndex < 0) {
        // Keys are mostly SQLite's row numbers: the largest tells how many
        // rows to make room for, instead of growing the list again and again.
        {
            RawStatement largest(
                db, QStringLiteral("SELECT max(rowid) FROM %1").arg(quoteIdentifier(table)));
            if (largest.ok() && largest.next())
                expected = std::size_t(std::clamp<qint64>(largest.integer(0), 0, 1 << 24));
        }
        const bool indexed = lazyColumns && TreeIndex::present(db, table);
        throughIndex = indexed && readRaw(true);
        if (!throughIndex)
            readRaw(false);
    } else if (!keys) {
        QString sql = select;
        if (whereIndex >= 0)
            sql += QStringLiteral(" WHERE %1=?").arg(quoteIdentifier(columns[whereIndex]));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            refuse(tr("无法读取表 %1").arg(table), q.lastError());
        if (whereIndex >= 0)
            q.addBindValue(whereValue);
        if (!q.exec())
            refuse(tr("无法读取表 %1").arg(table), q.lastError());
        readAll(q);
    } else {
        // Read by key in batches, then put the rows in the order given.
        constexpr std::size_t batch = 500;
        for (std::size_t from = 0; from < keys->size(); from += batch) {
            const std::size_t n = std::min(batch, keys->size() - from);
            const QString marks = SqlText::placeholders(n);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(select + QStringLiteral(" WHERE %1 IN (%2)")
                                        .arg(quoteIdentifier(columns[keyColumn]), marks)))
                refuse(tr("无法读取表 %1").arg(table), q.lastError());
            for (std::size_t i = 0; i < n; ++i)
                q.addBindValue((*keys)[from + i]);
            if (!q.exec())
                refuse(tr("无法读取表 %1").arg(table), q.lastError());
            readAll(q);
        }
        QHash<qint64, std::size_t> place;
        for (std::size_t i = 0; i < keys->size(); ++i)
            place.insert((*keys)[i], i);
        const int keySlot = slotOf[keyColumn];
        std::stable_sort(rows.begin(), rows.end(), [&](const NoteRow *a, const NoteRow *b) {
            return place.value(store.get(a, keySlot).toInteger()) <
                   place.value(store.get(b, keySlot).toInteger());
        });
    }

    // The read succeeded: from here on nothing can fail.
    emit aboutToReset();
    for (NoteRow *row : rows) {
        row->seq = m_nextSeq;
        m_nextSeq += SeqStep;
    }
    m_db = db;
    m_table = table;
    m_columns = std::move(columns);
    m_columnByFoldedName = std::move(byFoldedName);
    m_lazy = std::move(lazy);
    m_loadedColumns = std::move(loadedColumns);
    m_slotOf = std::move(slotOf);
    m_keyColumn = keyColumn;
    m_cachedRow = nullptr;
    m_store = std::move(store);
    m_rowList = std::move(rows);
    m_readThroughIndex = throughIndex;
    m_indexFailed = indexFailed;
    m_byKey.clear();
    m_byKey.reserve(m_rowList.size());
    const int keySlot = m_slotOf[m_keyColumn];
    for (NoteRow *row : m_rowList) {
        // The first row with a key keeps it, as the folder tree shows it.
        const NoteCell k = m_store.get(row, keySlot);
        if (!k.isNull())
            m_byKey.insert(k.toInteger(), row, true);
    }
    m_open = true;
    qCDebug(lcStore) << "read" << m_rowList.size() << "rows of table" << table << "in"
                     << clock.elapsed() << "ms" << (throughIndex ? "through the index" : "");
    emit resetDone();
}

void NoteTable::close() {
    emit aboutToReset();
    m_open = false;
    m_db = QSqlDatabase();
    m_rowList.clear();
    m_store = RowStore();
    m_byKey.clear();
    m_cachedRow = nullptr;
    emit resetDone();
}

qint64 NoteTable::key(const NoteRow *row) const {
    return m_store.get(row, m_slotOf[m_keyColumn]).toInteger();
}

QVariant NoteTable::storedKey(const NoteRow *row) const {
    return m_store.get(row, m_slotOf[m_keyColumn]).toVariant();
}

std::vector<QVariant> NoteTable::loadedValues(const NoteRow *row) const {
    std::vector<QVariant> values(m_columns.size());
    for (int c : m_loadedColumns)
        values[c] = m_store.get(row, m_slotOf[c]).toVariant();
    return values;
}

void NoteTable::store(NoteRow *row, const std::vector<QVariant> &values) {
    for (int c : m_loadedColumns)
        m_store.set(row, m_slotOf[c], values[c]);
}

QVariant NoteTable::value(const NoteRow *row, int column) const {
    if (column < 0 || column >= int(m_columns.size()))
        return {};
    if (!m_lazy[column])
        return m_store.get(row, m_slotOf[column]).toVariant();
    if (m_cachedRow != row) {
        // Fetch all long texts of the row at once: a display reads them together.
        std::vector<int> lazyColumns;
        QStringList names;
        for (int c = 0; c < int(m_columns.size()); ++c) {
            if (m_lazy[c]) {
                lazyColumns.push_back(c);
                names << quoted(c);
            }
        }
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                           .arg(names.join(u','), quoteIdentifier(m_table), quoted(m_keyColumn))))
            refuse(tr("无法读取记录"), q.lastError());
        q.addBindValue(storedKey(row));
        if (!q.exec())
            refuse(tr("无法读取记录"), q.lastError());
        m_cachedValues.assign(m_columns.size(), QVariant());
        if (q.next()) {
            for (int i = 0; i < int(lazyColumns.size()); ++i)
                m_cachedValues[lazyColumns[i]] = q.value(i);
        } else if (q.lastError().isValid()) {
            refuse(tr("无法读取记录"), q.lastError());
        }
        // Without an error, another program deleted the row: it has no texts.
        m_cachedRow = row;
    }
    return m_cachedValues[column];
}

bool NoteTable::textIsExact(const NoteRow *row, int column) const {
    const QVariant shown = value(row, column);
    if (shown.typeId() != QMetaType::QString)
        return true;
    const QString text = shown.toString();
    if (text.contains(QChar(0)))
        return false;
    // A column held in memory was decoded here, where a byte that is not
    // UTF-8 becomes a replacement character; a text fetched by key was
    // decoded by SQLite, which can turn such bytes into other characters:
    // only its bytes tell.
    if (isLoaded(column) && !text.contains(QChar::ReplacementCharacter))
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT CAST(%1 AS BLOB) FROM %2 WHERE %3=?")
                       .arg(quoted(column), quoteIdentifier(m_table), quoted(m_keyColumn))))
        refuse(tr("无法读取记录"), q.lastError());
    q.addBindValue(storedKey(row));
    if (!q.exec())
        refuse(tr("无法读取记录"), q.lastError());
    if (!q.next())
        return true; // gone meanwhile: nothing left to change
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(q.value(0).toByteArray());
    Q_UNUSED(decoded) // decoded only to learn whether the bytes are UTF-8
    return !utf8.hasError();
}

// A write and the read-back of its row as one transaction: when the
// read-back fails, the write is undone too, so memory and file stay alike. A
// savepoint, so that it also nests in a transaction a caller may have open;
// a write that something of ours on the table refuses is made without it.
void NoteTable::writing(const QString &what, const std::function<void()> &work) const {
    SideObjects::write(m_db, m_table, what, work);
}

// Reads the row back as the table now holds it (defaults, the key given by
// the database, the column types it chose) into `values`.
void NoteTable::readBack(std::vector<QVariant> &values, const QString &whereSql,
                         const QVariant &key, const QString &what) const {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                       .arg(selectList(), quoteIdentifier(m_table), whereSql)))
        refuse(what, q.lastError());
    q.addBindValue(key);
    if (!q.exec())
        refuse(what, q.lastError());
    if (!q.next()) {
        if (q.lastError().isValid())
            refuse(what, q.lastError());
        fail(what, tr("写入后读不到该记录"));
    }
    for (int i = 0; i < int(m_loadedColumns.size()); ++i)
        values[m_loadedColumns[i]] = q.value(i);
}

void NoteTable::appendStored(const std::vector<qint64> &keys, bool inKeyPlace) {
    if (!m_open)
        fail(tr("数据集没有打开"), {});
    const QString select =
        QStringLiteral("SELECT %1 FROM %2").arg(selectList(), quoteIdentifier(m_table));
    const int loaded = int(m_loadedColumns.size());
    std::unordered_map<qint64, NoteRow *> read;
    read.reserve(keys.size());
    constexpr std::size_t batch = 500;
    for (std::size_t from = 0; from < keys.size(); from += batch) {
        const std::size_t n = std::min(batch, keys.size() - from);
        const QString marks = SqlText::placeholders(n);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(select +
                       QStringLiteral(" WHERE %1 IN (%2)").arg(quoted(m_keyColumn), marks)))
            refuse(tr("无法读取表 %1").arg(m_table), q.lastError());
        for (std::size_t i = 0; i < n; ++i)
            q.addBindValue(keys[from + i]);
        if (!q.exec())
            refuse(tr("无法读取表 %1").arg(m_table), q.lastError());
        while (q.next()) {
            // Rows of a read that fails later stay unused in the store.
            NoteRow *row = m_store.newRow();
            for (int i = 0; i < loaded; ++i)
                m_store.set(row, i, q.value(i));
            read[key(row)] = row;
        }
        if (q.lastError().isValid())
            refuse(tr("无法读取表 %1").arg(m_table), q.lastError());
    }
    // All are read before any is added: a failure leaves memory as it was.
    std::vector<NoteRow *> added;
    added.reserve(keys.size());
    for (qint64 k : keys) {
        auto it = read.find(k);
        if (it == read.end() || !it->second || m_byKey.contains(k))
            continue;
        NoteRow *row = it->second;
        it->second = nullptr;
        row->seq = m_nextSeq;
        m_nextSeq += SeqStep;
        m_rowList.push_back(row);
        m_byKey.insert(k, row);
        added.push_back(row);
    }
    if (inKeyPlace)
        placeByKey(added);
    for (NoteRow *row : added)
        emit rowAppended(row);
}

// Rows of the file come in key order; a row that comes back (from the
// trash) takes its place among them again, between the rows with the keys
// next to its own, where the numbering leaves room. Otherwise it stays last.
void NoteTable::placeByKey(const std::vector<NoteRow *> &added) {
    if (added.empty())
        return;
    QSet<const NoteRow *> fresh(added.begin(), added.end());
    std::vector<NoteRow *> old;
    old.reserve(m_rowList.size());
    for (NoteRow *row : m_rowList)
        if (!fresh.contains(row))
            old.push_back(row);
    std::vector<NoteRow *> byKey = added;
    std::sort(byKey.begin(), byKey.end(),
              [this](const NoteRow *a, const NoteRow *b) { return key(a) < key(b); });
    auto keyLess = [this](const NoteRow *row, qint64 k) { return key(row) < k; };
    bool moved = false;
    for (std::size_t i = 0; i < byKey.size();) {
        // The rows of this gap between two old rows, numbered evenly in it.
        const auto at = std::lower_bound(old.begin(), old.end(), key(byKey[i]), keyLess);
        if (at == old.end())
            break; // after every old row: they stay last
        const quint64 low = at == old.begin() ? 0 : (*(at - 1))->seq;
        const quint64 high = (*at)->seq;
        const bool ordered =
            (at == old.begin() || key(*(at - 1)) < key(byKey[i])) && key(*at) > key(byKey[i]);
        std::size_t j = i;
        while (j < byKey.size() && key(byKey[j]) < key(*at))
            ++j;
        const std::size_t n = j - i;
        if (ordered && high > low + n) {
            for (std::size_t m = 0; m < n; ++m)
                byKey[i + m]->seq = low + (high - low) * (m + 1) / (n + 1);
            moved = true;
        }
        i = std::max(j, i + 1);
    }
    if (moved)
        std::sort(m_rowList.begin(), m_rowList.end(),
                  [](const NoteRow *a, const NoteRow *b) { return a->seq < b->seq; });
}

NoteRow *NoteTable::insert(const QHash<int, QVariant> &values) {
    if (!m_open)
        fail(tr("数据集没有打开"), {});
    QStringList names, marks;
    QList<int> columns = values.keys();
    std::sort(columns.begin(), columns.end());
    for (int c : columns) {
        names << quoted(c);
        marks << QStringLiteral("?");
    }
    const QString what = tr("保存失败");
    std::vector<QVariant> stored(m_columns.size());
    for (int c : columns)
        if (!m_lazy[c])
            stored[c] = values.value(c);
    writing(what, [&] {
        QSqlQuery q(m_db);
        const QString sql =
            columns.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteIdentifier(m_table), names.join(u','), marks.join(u','));
        if (!q.prepare(sql))
            refuse(what, q.lastError());
        for (int c : columns)
            q.addBindValue(values.value(c));
        if (!q.exec())
            refuse(what, q.lastError());
        const QVariant rowid = q.lastInsertId();
        if (!rowid.isValid())
            fail(what, tr("数据库没有给出新记录的编号"));
        readBack(stored, QStringLiteral("rowid=?"), rowid, what);
        // A row without its key could be neither found nor written again.
        if (stored[m_keyColumn].isNull() || stored[m_keyColumn].toLongLong() == 0)
            fail(what, tr("新记录没有编号"));
    });

    NoteRow *row = m_store.newRow();
    row->seq = m_nextSeq;
    m_nextSeq += SeqStep;
    store(row, stored);
    m_rowList.push_back(row);
    m_byKey.insert(key(row), row);
    emit rowAppended(row);
    return row;
}

void NoteTable::update(NoteRow *row, const QHash<int, QVariant> &values, const WriteCheck &check) {
    if (!m_open)
        fail(tr("数据集没有打开"), {});
    if (values.isEmpty())
        return;
    const QString what = tr("保存失败");
    const QVariant oldKey = storedKey(row);
    std::vector<QVariant> stored = loadedValues(row);
    QList<int> notified = values.keys();
    std::sort(notified.begin(), notified.end());
    QHash<int, QVariant> toWrite;
    writing(what, [&] {
        toWrite = values;
        stored = loadedValues(row);
        if (check)
            check(oldKey, toWrite);
        QList<int> columns = toWrite.keys();
        std::sort(columns.begin(), columns.end());
        // The texts this write replaces are kept first, in the same transaction.
        History::keepReplaced(*this, row, toWrite);
        for (int c : columns)
            if (!m_lazy[c])
                stored[c] = toWrite.value(c);
        if (!columns.isEmpty()) {
            QStringList sets;
            for (int c : columns)
                sets << quoted(c) + QStringLiteral("=?");
            QSqlQuery q(m_db);
            if (!q.prepare(
                    QStringLiteral("UPDATE %1 SET %2 WHERE %3=?")
                        .arg(quoteIdentifier(m_table), sets.join(u','), quoted(m_keyColumn))))
                refuse(what, q.lastError());
            for (int c : columns)
                q.addBindValue(toWrite.value(c));
            q.addBindValue(oldKey);
            if (!q.exec())
                refuse(what, q.lastError());
            if (q.numRowsAffected() == 0) {
                qCInfo(lcStore) << "table" << m_table << "refused a write: row"
                                << oldKey.toLongLong() << "is no longer in the database";
                throw RowGoneError(tr("保存失败：记录已不在数据库中"));
            }
        }
        const QVariant newKey = toWrite.contains(m_keyColumn) ? toWrite.value(m_keyColumn) : oldKey;
        readBack(stored, quoted(m_keyColumn) + QStringLiteral("=?"), newKey, what);
    });

    if (m_cachedRow == row)
        m_cachedRow = nullptr;
    // Columns another writer changed meanwhile came back with the read-back:
    // listeners hear of them too.
    for (int c : m_loadedColumns)
        if (!m_store.holds(row, m_slotOf[c], stored[c]) && !notified.contains(c))
            notified << c;
    store(row, stored);
    if (key(row) != oldKey.toLongLong()) {
        m_byKey.remove(oldKey.toLongLong());
        m_byKey.insert(key(row), row);
    }
    std::sort(notified.begin(), notified.end());
    emit rowChanged(row, notified);
}

void NoteTable::addOne(NoteRow *row, int column) {
    if (!m_open)
        fail(tr("数据集没有打开"), {});
    const QString what = tr("保存失败");
    const QVariant key = storedKey(row);
    std::vector<QVariant> stored = loadedValues(row);
    writing(what, [&] {
        QSqlQuery q(m_db);
        const QString c = quoted(column);
        if (!q.prepare(QStringLiteral("UPDATE %1 SET %2=COALESCE(%2,0)+1 WHERE %3=?")
                           .arg(quoteIdentifier(m_table), c, quoted(m_keyColumn))))
            refuse(what, q.lastError());
        q.addBindValue(key);
        if (!q.exec())
            refuse(what, q.lastError());
        if (q.numRowsAffected() == 0)
            throw RowGoneError(tr("保存失败：记录已不在数据库中"));
        readBack(stored, quoted(m_keyColumn) + QStringLiteral("=?"), key, what);
    });
    if (m_cachedRow == row)
        m_cachedRow = nullptr;
    QList<int> notified{column};
    for (int c : m_loadedColumns)
        if (c != column && !m_store.holds(row, m_slotOf[c], stored[c]))
            notified << c;
    store(row, stored);
    std::sort(notified.begin(), notified.end());
    emit rowChanged(row, notified);
}

void NoteTable::remove(NoteRow *row) {
    if (!m_open)
        fail(tr("数据集没有打开"), {});
    writing(tr("删除失败"), [&] {
        QSqlQuery q(m_db);
        if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2=?")
                           .arg(quoteIdentifier(m_table), quoted(m_keyColumn))))
            refuse(tr("删除失败"), q.lastError());
        q.addBindValue(storedKey(row));
        if (!q.exec())
            refuse(tr("删除失败"), q.lastError());
    });

    emit rowAboutToBeRemoved(row);
    if (m_cachedRow == row)
        m_cachedRow = nullptr;
    if (m_byKey.value(key(row)) == row)
        m_byKey.remove(key(row));
    // Rows stay in ascending seq order, so the place is found by halving.
    auto it = std::lower_bound(m_rowList.begin(), m_rowList.end(), row,
                               [](const NoteRow *a, const NoteRow *b) { return a->seq < b->seq; });
    if (it != m_rowList.end() && *it == row)
        m_rowList.erase(it);
    // The row itself stays in the store, unused, until the table is read again.
    emit rowRemoved(row);
}

void NoteTable::forgetRemoved(const std::vector<NoteRow *> &rows) {
    const QSet<const NoteRow *> gone(rows.begin(), rows.end());
    m_leaving = &gone;
    QSet<const NoteRow *> told;
    for (NoteRow *row : rows) {
        if (told.contains(row))
            continue;
        told.insert(row);
        emit rowAboutToBeRemoved(row);
        if (m_cachedRow == row)
            m_cachedRow = nullptr;
        if (m_byKey.value(key(row)) == row)
            m_byKey.remove(key(row));
        emit rowRemoved(row);
    }
    // One pass over the lists for all of them; the rows were readable to
    // every listener until here.
    std::erase_if(m_rowList, [&](const NoteRow *row) { return gone.contains(row); });
    m_leaving = nullptr;
}

void NoteTable::takeWritten(int column, const std::vector<std::pair<NoteRow *, QVariant>> &values) {
    for (const auto &[row, value] : values) {
        if (m_cachedRow == row)
            m_cachedRow = nullptr;
        if (isLoaded(column))
            m_store.set(row, m_slotOf[column], value);
        emit rowChanged(row, {column});
    }
}
