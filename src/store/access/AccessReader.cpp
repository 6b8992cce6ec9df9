// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessReader.h"

#include "store/NoteColumns.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <mdbtools.h>
}

namespace C = NoteColumns;

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("AccessReader", text);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

constexpr int kOffsetMask = 0x1fff; // a row offset without its flags

struct HandleCloser {
    void operator()(MdbHandle *h) const { mdb_close(h); }
};
struct TableCloser {
    void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};

qint32 int32At(const unsigned char *p) {
    quint32 v;
    std::memcpy(&v, p, 4);
    return qint32(qFromLittleEndian(v));
}

// Days since 1899-12-30 with the time of day as the fraction, to the second.
QVariant jetDate(double days) {
    if (!(days > -700000.0 && days < 3000000.0))
        return {};
    const qint64 whole = qint64(std::floor(days));
    qint64 seconds = qint64(std::llround((days - double(whole)) * 86400.0));
    QDate date = QDate(1899, 12, 30).addDays(whole);
    if (seconds >= 86400) {
        date = date.addDays(1);
        seconds -= 86400;
    }
    return QDateTime(date, QTime(0, 0).addSecs(int(seconds)));
}

// The reading of one table, with the library's handles and our buffers.
class TableReader {
public:
    TableReader(MdbHandle *mdb, MdbTableDef *table) : m_mdb(mdb), m_table(table) {
        m_fields.resize(table->num_cols);
        m_blob.resize(8192);
    }

    // Converts the current row (just fetched) into `out`.
    void row(std::vector<QVariant> &out) {
        int start = 0;
        size_t size = 0;
        // The row just read: its place on the page, split into fields again
        // to learn which are NULL (the library's bound values cannot tell a
        // NULL text from an empty one).
        if (m_table->cur_row == 0 || mdb_find_row(m_mdb, int(m_table->cur_row) - 1, &start, &size))
            damaged(tr("无法定位一行数据"));
        start &= kOffsetMask;
        const int count = mdb_crack_row(m_table, start, size, m_fields.data());
        if (count < 0)
            damaged(tr("一行数据无法解析"));
        out.assign(m_table->num_cols, QVariant());
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, i));
            const MdbField &f = m_fields[i];
            if (col->col_type == MDB_BOOL) {
                // A yes/no column keeps its value in the null mask.
                out[i] = qint64(f.is_null ? 0 : 1);
                continue;
            }
            if (f.is_null)
                continue;
            out[i] = value(col, f);
        }
    }

    [[noreturn]] void damaged(const QString &why) const {
        throw StoreError(tr("Access 文件已损坏：%1").arg(why));
    }

private:
    const unsigned char *page() const { return m_mdb->pg_buf; }

    void needBytes(const MdbField &f, int n) const {
        if (f.siz < n || f.start < 0 || f.start + n > m_mdb->fmt->pg_size)
            damaged(tr("一个字段超出了页面"));
    }

    QVariant value(MdbColumn *col, const MdbField &f) {
        const unsigned char *p = page() + f.start;
        switch (col->col_type) {
        case MDB_BYTE:
            needBytes(f, 1);
            return qint64(p[0]);
        case MDB_INT: {
            needBytes(f, 2);
            qint16 v;
            std::memcpy(&v, p, 2);
            return qint64(qFromLittleEndian(v));
        }
        case MDB_LONGINT:
        case MDB_COMPLEX:
            needBytes(f, 4);
            return qint64(int32At(p));
        case MDB_FLOAT: {
            needBytes(f, 4);
            float v;
            std::memcpy(&v, p, 4);
            return double(v);
        }
        case MDB_DOUBLE: {
            needBytes(f, 8);
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
        case MDB_DATETIME: {
            needBytes(f, 8);
            double v;
            std::memcpy(&v, p, 8);
            return jetDate(v);
        }
        case MDB_TEXT:
            if (f.siz == 0)
                return QStringLiteral(""); // empty, not NULL
            needBytes(f, f.siz);
            return text(reinterpret_cast<const char *>(p), size_t(f.siz));
        case MDB_MEMO:
            return memo(col, f);
        default: {
            // Money, decimals, identifiers, binaries: as the library writes them.
            char *s = mdb_col_to_string(m_mdb, m_mdb->pg_buf, f.start, col->col_type, f.siz);
            const QString v = QString::fromUtf8(s ? s : "");
            g_free(s);
            return v;
        }
        }
    }

    // Text as stored (UCS-2, or its compressed form) to UTF-8 by the library.
    QString text(const char *bytes, size_t length) {
        // Every two stored bytes make at most three in UTF-8; a compressed
        // byte at most two.
        const size_t room = 2 * length + 16;
        if (m_text.size() < room)
            m_text.resize(room);
        const int n = mdb_unicode2ascii(m_mdb, bytes, length, m_text.data(), m_text.size());
        if (n <= 0)
            return QStringLiteral(""); // empty, not NULL
        return QString::fromUtf8(m_text.data(), n);
    }

    QString memo(MdbColumn *col, const MdbField &f) {
        needBytes(f, MDB_MEMO_OVERHEAD);
        const unsigned char *p = page() + f.start;
        const quint32 header = quint32(int32At(p));
        const quint32 length = header & 0x3fffffff;
        if (header & 0x80000000u) {
            // Kept in the row itself, right after the reference.
            if (quint32(f.siz - MDB_MEMO_OVERHEAD) != length)
                damaged(tr("一段长文本的长度不符"));
            return text(reinterpret_cast<const char *>(p) + MDB_MEMO_OVERHEAD, length);
        }
        // On long-value pages: the library follows the chain.
        std::memcpy(m_blob.data(), p, MDB_MEMO_OVERHEAD);
        col->bind_ptr = m_blob.data();
        col->cur_value_start = f.start;
        col->cur_value_len = f.siz;
        size_t got = 0;
        void *data = mdb_ole_read_full(m_mdb, col, &got);
        col->bind_ptr = nullptr;
        std::unique_ptr<void, decltype(&std::free)> owned(data, &std::free);
        if (!data || got != length)
            damaged(tr("一段长文本只读出 %1 字节，应有 %2 字节").arg(got).arg(length));
        return text(static_cast<const char *>(data), got);
    }

    MdbHandle *m_mdb;
    MdbTableDef *m_table;
    std::vector<MdbField> m_fields;
    std::vector<char> m_text;
    std::vector<char> m_blob;
};

} // namespace

QVariant AccessReader::notebookValue(const QVariant &value) {
    if (value.metaType().id() != QMetaType::QDateTime)
        return value;
    const QDateTime t = value.toDateTime();
    if (t.time() == QTime(0, 0))
        return t.date().toString(QStringLiteral("yyyy-MM-dd"));
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int AccessNotes::column(const QString &name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace AccessReader {

AccessFormat sniff(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return AccessFormat::None;
    const QByteArray head = f.read(0x18);
    if (head.size() < 0x18 || head[0] != 0)
        return AccessFormat::None;
    const QByteArray signature = head.mid(4, 15);
    const int version = int(quint8(head[0x14]));
    if (signature == "Standard ACE DB")
        return AccessFormat::Ace;
    if (signature != "Standard Jet DB")
        return AccessFormat::None;
    return version == 0   ? AccessFormat::Jet3
           : version == 1 ? AccessFormat::Jet4
                          : AccessFormat::Ace;
}

QStringList requiredColumns() {
    return {C::NodeId,   C::ParentId, C::Title,      C::Type, C::Info,
            C::DemoInfo, C::RichInfo, C::CreateTime, C::Read, C::Shuqian};
}

int readRows(const QString &path, const std::function<void(const QStringList &)> &onColumns,
             const std::function<void(const std::vector<QVariant> &)> &onRow,
             const TransferProgress &progress) {
    const AccessFormat format = sniff(path);
    if (format == AccessFormat::None)
        throw StoreError(tr("%1 不是 Access 数据库文件，或者文件头已损坏").arg(native(path)));
    if (format == AccessFormat::Jet3)
        // Its texts are in the code page of the machine that wrote it, which
        // the file does not reliably say: Chinese would come out garbled.
        throw StoreError(tr("%1 是 Access 97（Jet 3）格式，本程序无法可靠读取其中的中文。"
                            "请先在 Access 中把它转换为 2000 或更新的格式。")
                             .arg(native(path)));

    std::unique_ptr<MdbHandle, HandleCloser> mdb(
        mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!mdb)
        throw StoreError(tr("无法打开 Access 文件 %1，文件可能已损坏").arg(native(path)));
    // Larger than any field this reader asks the library to convert whole.
    mdb_set_bind_size(mdb.get(), 1 << 20);

    // The catalog lists the tables; an encrypted or damaged file has none
    // that can be read.
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE) || mdb->num_catalog == 0)
        throw StoreError(
            tr("无法读取 Access 文件 %1 的表目录：文件已加密或已损坏").arg(native(path)));
    char tableName[] = "delphi";
    std::unique_ptr<MdbTableDef, TableCloser> table(
        mdb_read_table_by_name(mdb.get(), tableName, MDB_TABLE));
    if (!table)
        throw StoreError(tr("Access 文件 %1 中没有 delphi 表").arg(native(path)));
    if (!mdb_read_columns(table.get()) || table->num_cols == 0)
        throw StoreError(
            tr("无法读取 Access 文件 %1 中 delphi 表的列：文件已损坏").arg(native(path)));

    AccessNotes notes; // the columns only
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
        notes.columns << QString::fromUtf8(col->name);
    }
    QStringList missing;
    for (const QString &c : requiredColumns())
        if (notes.column(c) < 0)
            missing << c;
    if (!missing.isEmpty())
        throw StoreError(tr("Access 文件 %1 的 delphi 表缺少列：%2")
                             .arg(native(path), missing.join(QStringLiteral("、"))));
    const int keyColumn = notes.column(C::NodeId);
    if (onColumns)
        onColumns(notes.columns);

    const int expected = int(table->num_rows);
    if (progress && !progress(0, expected))
        return -1;
    TableReader reader(mdb.get(), table.get());
    QSet<qint64> keys;
    int done = 0;
    std::vector<QVariant> values;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        reader.row(values);
        const QVariant &key = values[size_t(keyColumn)];
        if (key.isNull() || key.metaType().id() != QMetaType::LongLong || key.toLongLong() == 0)
            reader.damaged(tr("第 %1 行没有有效的 NodeId").arg(done + 1));
        if (keys.contains(key.toLongLong()))
            reader.damaged(tr("NodeId %1 出现了不止一次").arg(key.toLongLong()));
        keys.insert(key.toLongLong());
        if (onRow)
            onRow(values);
        ++done;
        if (progress && (done % 256 == 0) && !progress(done, std::max(expected, done)))
            return -1;
    }
    // The definition counts the rows; a page that could not be read drops
    // its rows silently in the library, which this catches. (A file that
    // was not closed properly may count none.)
    if (expected > 0 && done != expected)
        throw StoreError(
            tr("Access 文件已损坏：delphi 表应有 %1 行，只读出 %2 行").arg(expected).arg(done));
    qCInfo(lcStore) << "read" << done << "rows from" << path;
    return done;
}

AccessNotes read(const QString &path, const TransferProgress &progress, bool *cancelled) {
    AccessNotes notes;
    const int rows = readRows(
        path, [&](const QStringList &columns) { notes.columns = columns; },
        [&](const std::vector<QVariant> &values) { notes.rows.push_back(values); }, progress);
    if (cancelled)
        *cancelled = rows < 0;
    if (rows < 0)
        return {};
    return notes;
}

} // namespace AccessReader
