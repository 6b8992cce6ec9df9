// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetWriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <array>
#include <cstring>

namespace {

constexpr int kPageSize = 4096;
constexpr int kRowCountOffset = 12;   // data pages: rows counted here, offsets follow
constexpr int kMaxRowsPerPage = 255;  // a row is named by one byte in a page/row pointer
constexpr int kInlineMemoBytes = 300; // longer memos go to long-value pages
// One long-value row holds the data of a single-page memo, or a 4-byte link
// plus a piece of a longer one.
constexpr int kLongValueRowBytes = kPageSize - 14 - 2;
constexpr int kLongValueChunk = kLongValueRowBytes - 4;

// Fixed pages of the file.
constexpr quint32 kMapsPage = 1;    // the usage maps, as rows
constexpr quint32 kCatalogDef = 2;  // MSysObjects' definition, where readers look first
constexpr quint32 kCatalogData = 3; // its rows
constexpr quint32 kTableDef = 4;    // the user table's definition
constexpr quint32 kFirstFreePage = 5;

enum ColumnCode : quint8 {
    kLong = 0x04,
    kShort = 0x03,
    kDateTime = 0x08,
    kText = 0x0A,
    kOle = 0x0B,
    kMemo = 0x0C,
};

void put16(QByteArray &b, int at, quint32 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
void put32(QByteArray &b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
void add16(QByteArray &b, quint32 v) {
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

QByteArray ucs2(const QString &s) {
    // Text is stored as little-endian UCS-2, without the optional compression.
    QByteArray out;
    out.resize(s.size() * 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        out[2 * i] = char(c & 0xff);
        out[2 * i + 1] = char(c >> 8);
    }
    return out;
}

// Days since 1899-12-30, the time of day as the fraction.
double jetDate(const QVariant &v) {
    QDateTime t;
    if (v.metaType().id() == QMetaType::QDate)
        t = QDateTime(v.toDate(), QTime(0, 0));
    else
        t = v.toDateTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(t.date());
    return double(days) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

void rc4(const quint8 *key, int keyLength, quint8 *data, int length) {
    std::array<quint8, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

// A data or long-value page being filled: rows grow from the end of the
// page towards its header, their offsets from the header on.
struct RowPage {
    quint32 number = 0;
    QByteArray bytes;
    int rows = 0;
    int low = kPageSize; // start of the lowest row

    void start(quint32 page, const QByteArray &owner) {
        number = page;
        bytes = QByteArray(kPageSize, '\0');
        bytes[0] = 0x01;
        bytes[1] = 0x01;
        bytes.replace(4, 4, owner);
        rows = 0;
        low = kPageSize;
    }
    bool isOpen() const { return !bytes.isEmpty(); }
    bool fits(int size) const {
        return rows < kMaxRowsPerPage && low - size >= kRowCountOffset + 2 + 2 * (rows + 1);
    }
    // Returns the row's pointer: page << 8 | row.
    quint32 add(const QByteArray &row) {
        low -= int(row.size());
        std::memcpy(bytes.data() + low, row.constData(), size_t(row.size()));
        put16(bytes, kRowCountOffset + 2 + 2 * rows, quint32(low));
        ++rows;
        put16(bytes, kRowCountOffset, quint32(rows));
        put16(bytes, 2, quint32(low - (kRowCountOffset + 2 + 2 * rows)));
        return number << 8 | quint32(rows - 1);
    }
};

QByteArray ownerBytes(quint32 page) {
    QByteArray b(4, '\0');
    put32(b, 0, page);
    return b;
}

struct Layout {
    struct Col {
        QString name;
        quint8 code;
        bool fixed;
        bool autoNumber;
        int size; // fixed size, or the declared length of a text
        int fixedOffset = 0;
        int varIndex = 0;
    };
    std::vector<Col> cols;
    int fixedBytes = 0;
    int varCount = 0;

    void add(const QString &name, quint8 code, bool autoNumber = false) {
        Col c{name, code, false, autoNumber, 0};
        switch (code) {
        case kLong:
            c.fixed = true, c.size = 4;
            break;
        case kShort:
            c.fixed = true, c.size = 2;
            break;
        case kDateTime:
            c.fixed = true, c.size = 8;
            break;
        case kText:
            c.size = 510;
            break;
        default:
            c.size = 0;
            break;
        }
        if (c.fixed) {
            c.fixedOffset = fixedBytes;
            fixedBytes += c.size;
        } else {
            c.varIndex = varCount++;
        }
        cols.push_back(c);
    }
};

// A table definition page (no indexes).
QByteArray tableDefinition(const Layout &l, bool system, quint32 rows, quint32 nextAuto,
                           quint32 usedMap, quint32 freeMap) {
    QByteArray p(kPageSize, '\0');
    p[0] = 0x02;
    p[1] = 0x01;
    put32(p, 16, rows);
    put32(p, 20, nextAuto);
    p[24] = 0x01;
    p[40] = char(system ? 0x53 : 0x4e);
    put16(p, 41, quint32(l.cols.size()));
    put16(p, 43, quint32(l.varCount));
    put16(p, 45, quint32(l.cols.size()));
    put32(p, 47, 0);
    put32(p, 51, 0);
    put32(p, 55, usedMap);
    put32(p, 59, freeMap);
    int at = 63;
    for (size_t i = 0; i < l.cols.size(); ++i) {
        const Layout::Col &c = l.cols[i];
        p[at] = char(c.code);
        put16(p, at + 5, quint32(i));
        put16(p, at + 7, c.fixed ? 0 : quint32(c.varIndex));
        put16(p, at + 9, quint32(i));
        if (c.code == kText || c.code == kMemo)
            put16(p, at + 11, 0x0409); // "General" sort order
        p[at + 15] = char(0x02 | (c.fixed ? 0x01 : 0) | (c.autoNumber ? 0x04 : 0));
        put16(p, at + 21, c.fixed ? quint32(c.fixedOffset) : 0);
        put16(p, at + 23, quint32(c.size));
        at += 25;
    }
    for (const Layout::Col &c : l.cols) {
        const QByteArray name = ucs2(c.name);
        put16(p, at, quint32(name.size()));
        p.replace(at + 2, name.size(), name);
        at += 2 + int(name.size());
    }
    put16(p, at, 0xffff); // no column usage maps follow
    at += 2;
    put32(p, 8, quint32(at - 8));
    put16(p, 2, quint32(kPageSize - at - 8));
    return p;
}

// A usage map of type 0: a start page and one bit per page after it.
QByteArray inlineMap(quint32 start, const std::vector<quint32> &pages) {
    QByteArray m(64, '\0');
    m[0] = 0x00;
    put32(m, 1, start);
    for (quint32 p : pages) {
        const quint32 bit = p - start;
        m[5 + int(bit / 8)] = char(quint8(m[5 + int(bit / 8)]) | (1u << (bit % 8)));
    }
    return m;
}

} // namespace

struct JetWriter::State {
    QString path;
    QString tableName;
    std::vector<Column> columns;
    Layout layout;
    QFile file;
    QString error;
    quint32 nextPage = kFirstFreePage;
    RowPage data;
    RowPage longValues;
    std::vector<quint32> dataPages;
    quint32 rowCount = 0;
    qint64 maxAuto = 0;
    bool failed = false;

    bool fail(const QString &message) {
        if (!failed)
            error = message;
        failed = true;
        return false;
    }
    bool writePage(quint32 number, const QByteArray &bytes) {
        if (!file.seek(qint64(number) * kPageSize) || file.write(bytes) != bytes.size())
            return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return true;
    }
    bool flush(RowPage &page) {
        if (!page.isOpen())
            return true;
        const bool ok = writePage(page.number, page.bytes);
        page.bytes.clear();
        return ok;
    }

    // Stores a memo's text and returns its 12-byte reference (with the text
    // itself when it stays in the row).
    bool memo(const QString &text, QByteArray &out) {
        const QByteArray bytes = ucs2(text);
        const quint32 length = quint32(bytes.size());
        if (length >= 0x01000000)
            return fail(
                QStringLiteral("a memo of %1 bytes is longer than this writer stores").arg(length));
        out = QByteArray(12, '\0');
        if (length <= quint32(kInlineMemoBytes)) {
            put32(out, 0, length | 0x80000000u);
            out += bytes;
            return true;
        }
        if (length <= quint32(kLongValueRowBytes)) {
            if (!longValues.isOpen() || !longValues.fits(int(length))) {
                if (!flush(longValues))
                    return false;
                longValues.start(nextPage++, QByteArrayLiteral("LVAL"));
            }
            put32(out, 0, length | 0x40000000u);
            put32(out, 4, longValues.add(bytes));
            return true;
        }
        // Longer than a page: a chain of long-value rows, one per page, each
        // led by the pointer to the next.
        const quint32 pieces = (length + kLongValueChunk - 1) / kLongValueChunk;
        const quint32 first = nextPage;
        nextPage += pieces;
        for (quint32 i = 0; i < pieces; ++i) {
            RowPage page;
            page.start(first + i, QByteArrayLiteral("LVAL"));
            QByteArray row(4, '\0');
            if (i + 1 < pieces)
                put32(row, 0, (first + i + 1) << 8);
            row += bytes.mid(qsizetype(i) * kLongValueChunk, kLongValueChunk);
            page.add(row);
            if (!writePage(page.number, page.bytes))
                return false;
        }
        put32(out, 0, length);
        put32(out, 4, first << 8);
        return true;
    }
};

namespace {

// One row in the Jet 4 layout: column count, fixed columns, variable
// columns, the end of data, the variable columns' offsets (last first),
// their count and the null mask (a set bit is a value).
template <typename VarBytes>
bool packRow(const Layout &l, const std::vector<QVariant> &values, VarBytes varBytes,
             QByteArray &row) {
    const int n = int(l.cols.size());
    row = QByteArray(2 + l.fixedBytes, '\0');
    put16(row, 0, quint32(n));
    QByteArray mask((n + 7) / 8, '\0');
    std::vector<int> offsets(size_t(l.varCount), 0);
    for (int i = 0; i < n; ++i) {
        const Layout::Col &c = l.cols[size_t(i)];
        const QVariant &v = values[size_t(i)];
        if (v.isNull() || !c.fixed)
            continue;
        mask[i / 8] = char(quint8(mask[i / 8]) | (1u << (i % 8)));
        const int at = 2 + c.fixedOffset;
        if (c.code == kLong) {
            put32(row, at, quint32(qint32(v.toLongLong())));
        } else if (c.code == kShort) {
            put16(row, at, quint32(quint16(qint16(v.toInt()))));
        } else {
            const double d = jetDate(v);
            std::memcpy(row.data() + at, &d, 8);
        }
    }
    for (int i = 0; i < n; ++i) {
        const Layout::Col &c = l.cols[size_t(i)];
        if (c.fixed)
            continue;
        offsets[size_t(c.varIndex)] = int(row.size());
        const QVariant &v = values[size_t(i)];
        if (v.isNull())
            continue;
        mask[i / 8] = char(quint8(mask[i / 8]) | (1u << (i % 8)));
        QByteArray bytes;
        if (!varBytes(c, v, bytes))
            return false;
        row += bytes;
    }
    if (l.varCount > 0) {
        add16(row, quint32(row.size()));
        for (int v = l.varCount - 1; v >= 0; --v)
            add16(row, quint32(offsets[size_t(v)]));
        add16(row, quint32(l.varCount));
    }
    row += mask;
    return true;
}

} // namespace

JetWriter::JetWriter(const QString &path, const QString &tableName, std::vector<Column> columns)
    : d(std::make_unique<State>()) {
    d->path = path;
    d->tableName = tableName;
    d->columns = std::move(columns);
    for (const Column &c : d->columns) {
        switch (c.type) {
        case Type::Long:
            d->layout.add(c.name, kLong, c.autoNumber);
            break;
        case Type::Short:
            d->layout.add(c.name, kShort);
            break;
        case Type::Text:
            d->layout.add(c.name, kText);
            break;
        case Type::Memo:
            d->layout.add(c.name, kMemo);
            break;
        case Type::DateTime:
            d->layout.add(c.name, kDateTime);
            break;
        }
    }
}

JetWriter::~JetWriter() = default;

QString JetWriter::error() const {
    return d->error;
}

bool JetWriter::open() {
    d->file.setFileName(d->path);
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return d->fail(QStringLiteral("cannot create %1: %2").arg(d->path, d->file.errorString()));
    return true;
}

bool JetWriter::addRow(const std::vector<QVariant> &values) {
    if (d->failed)
        return false;
    if (values.size() != d->layout.cols.size())
        return d->fail(QStringLiteral("a row of %1 values for %2 columns")
                           .arg(values.size())
                           .arg(d->layout.cols.size()));
    for (size_t i = 0; i < values.size(); ++i)
        if (d->layout.cols[i].autoNumber && !values[i].isNull())
            d->maxAuto = std::max(d->maxAuto, values[i].toLongLong());
    QByteArray row;
    const bool packed = packRow(
        d->layout, values,
        [this](const Layout::Col &c, const QVariant &v, QByteArray &out) {
            if (c.code == kText) {
                const QString s = v.toString();
                if (s.size() > 255)
                    return d->fail(QStringLiteral("a text of %1 characters in column "
                                                  "%2, which holds 255")
                                       .arg(s.size())
                                       .arg(c.name));
                out = ucs2(s);
                return true;
            }
            return d->memo(v.toString(), out);
        },
        row);
    if (!packed)
        return false;
    if (!d->data.isOpen() || !d->data.fits(int(row.size()))) {
        if (!d->flush(d->data))
            return false;
        d->data.start(d->nextPage++, ownerBytes(kTableDef));
        d->dataPages.push_back(d->data.number);
        if (!d->data.fits(int(row.size())))
            return d->fail(QStringLiteral("a row of %1 bytes does not fit a page").arg(row.size()));
    }
    d->data.add(row);
    ++d->rowCount;
    return true;
}

bool JetWriter::finish() {
    if (d->failed || !d->flush(d->data) || !d->flush(d->longValues))
        return false;

    // The user table's usage map: inline when its pages lie close together,
    // else a list of map pages that each cover a stretch of the file.
    QByteArray tableMap;
    const std::vector<quint32> &pages = d->dataPages;
    if (pages.empty()) {
        tableMap = inlineMap(0, {});
    } else if (pages.back() - pages.front() < quint32(59 * 8)) {
        tableMap = inlineMap(pages.front(), pages);
    } else {
        constexpr quint32 perMapPage = (kPageSize - 4) * 8;
        const quint32 mapPages = pages.back() / perMapPage + 1;
        tableMap = QByteArray(1 + 4 * int(std::max<quint32>(mapPages, 16)), '\0');
        tableMap[0] = 0x01;
        std::vector<QByteArray> maps(mapPages);
        for (quint32 i = 0; i < mapPages; ++i) {
            maps[i] = QByteArray(kPageSize, '\0');
            maps[i][0] = 0x05;
            maps[i][1] = 0x01;
        }
        for (quint32 p : pages) {
            QByteArray &m = maps[p / perMapPage];
            const quint32 bit = p % perMapPage;
            m[4 + int(bit / 8)] = char(quint8(m[4 + int(bit / 8)]) | (1u << (bit % 8)));
        }
        for (quint32 i = 0; i < mapPages; ++i) {
            const quint32 at = d->nextPage++;
            put32(tableMap, 1 + 4 * int(i), at);
            if (!d->writePage(at, maps[i]))
                return false;
        }
    }

    // Page 1: the usage maps as rows. Row 0 the file's own, rows 1 and 2 the
    // catalog's used and free pages, rows 3 and 4 the user table's.
    RowPage maps;
    maps.start(kMapsPage, ownerBytes(0));
    std::vector<quint32> early;
    for (quint32 p = 0; p < std::min<quint32>(d->nextPage, 59 * 8); ++p)
        early.push_back(p);
    maps.add(inlineMap(0, early));
    const quint32 catalogUsed = maps.add(inlineMap(kCatalogData, {kCatalogData}));
    const quint32 catalogFree = maps.add(inlineMap(kCatalogData, {}));
    const quint32 tableUsed = maps.add(tableMap);
    const quint32 tableFree = maps.add(inlineMap(0, {}));
    if (!d->writePage(kMapsPage, maps.bytes))
        return false;

    // The catalog: MSysObjects with a row for itself and one for the table.
    Layout catalog;
    catalog.add(QStringLiteral("Id"), kLong, true);
    catalog.add(QStringLiteral("ParentId"), kLong);
    catalog.add(QStringLiteral("Name"), kText);
    catalog.add(QStringLiteral("Type"), kShort);
    catalog.add(QStringLiteral("Flags"), kLong);
    catalog.add(QStringLiteral("LvProp"), kOle);
    constexpr quint32 tablesContainer = 0x0F000001;
    const std::vector<std::vector<QVariant>> catalogRows{
        {kCatalogDef, tablesContainer, QStringLiteral("MSysObjects"), 1, qint64(0x80000002), {}},
        {kTableDef, tablesContainer, d->tableName, 1, 0, {}},
    };
    RowPage catalogPage;
    catalogPage.start(kCatalogData, ownerBytes(kCatalogDef));
    for (const auto &values : catalogRows) {
        QByteArray row;
        packRow(
            catalog, values,
            [](const Layout::Col &, const QVariant &v, QByteArray &out) {
                out = ucs2(v.toString());
                return true;
            },
            row);
        catalogPage.add(row);
    }
    if (!d->writePage(kCatalogData, catalogPage.bytes) ||
        !d->writePage(kCatalogDef, tableDefinition(catalog, true, quint32(catalogRows.size()),
                                                   kTableDef + 1, catalogUsed, catalogFree)) ||
        !d->writePage(kTableDef, tableDefinition(d->layout, false, d->rowCount,
                                                 quint32(d->maxAuto + 1), tableUsed, tableFree)))
        return false;

    // Page 0: the signature, the version (1 for Jet 4) and the header block,
    // which the format keeps masked with a fixed RC4 key.
    QByteArray header(kPageSize, '\0');
    header[1] = 0x01;
    header.replace(4, 16, QByteArray("Standard Jet DB", 16));
    put32(header, 0x14, 1);
    put16(header, 0x3c, 0x04e4); // code page 1252
    put32(header, 0x3e, 0);      // no database key: pages are not encoded
    put16(header, 0x6e, 0x0409); // "General" sort order
    const quint8 key[] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4(key, 4, reinterpret_cast<quint8 *>(header.data()) + 0x18, 128);
    if (!d->writePage(0, header))
        return false;
    // Every page counted was written, so the file ends where they do.
    if (!d->file.resize(qint64(d->nextPage) * kPageSize) || !d->file.flush())
        return d->fail(QStringLiteral("cannot write %1: %2").arg(d->path, d->file.errorString()));
    d->file.close();
    return true;
}
