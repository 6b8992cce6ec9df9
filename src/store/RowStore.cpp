// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowStore.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

// A kept text is its length (two UTF-16 units) followed by its characters.
namespace {
// The length prefix is a quint32 spread over the first two char16_t units; memcpy reads it without
// alignment concerns. A 5-character text occupies 7 units.
qsizetype textSize(const char16_t *kept) {
    quint32 n = 0;
    std::memcpy(&n, kept, sizeof n);
    return qsizetype(n);
}
} // namespace

// A Text cell's word is the address of its kept run; the characters start after the two-unit
// prefix.
QStringView NoteCell::text() const {
    if (m_kind != Kind::Text)
        return {};
    const auto *kept = reinterpret_cast<const char16_t *>(m_bits);
    return QStringView(kept + 2, textSize(kept));
}

// Null reports failure and 0. Real, Text and Other cells go through QVariant: the text "42" gives
// 42 with ok true, and "x" gives 0 with ok false.
qint64 NoteCell::otherToInteger(bool *ok) const {
    switch (m_kind) {
    case Kind::Null:
        if (ok)
            *ok = false;
        return 0;
    default:
        return toVariant().toLongLong(ok);
    }
}

// The word's bits are read as the kind requires. An Other cell points into the store's deque, and
// that QVariant is copied out.
QVariant NoteCell::toVariant() const {
    switch (m_kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QVariant(qlonglong(m_bits));
    case Kind::Real: {
        double d;
        std::memcpy(&d, &m_bits, sizeof d);
        return QVariant(d);
    }
    case Kind::Text:
        return QVariant(text().toString());
    case Kind::Other:
        return *reinterpret_cast<const QVariant *>(m_bits);
    }
    return {};
}

// A row needs one word per slot plus enough words to hold one kind byte per slot, rounded up: 10
// slots give 10 + 2 = 12 words.
RowStore::RowStore(int slotCount)
    : m_slots(slotCount), m_wordsPerRow(slotCount + (slotCount + 7) / 8) {}
RowStore::~RowStore() = default;
RowStore::RowStore(RowStore &&) noexcept = default;
RowStore &RowStore::operator=(RowStore &&) noexcept = default;

NoteRow *RowStore::newRow() {
    // A new block starts once the last one is full. Sizes double from FirstBlockRows and are
    // capped at LargestBlockRows: 1024, 2048, …, 65536, 65536.
    if (m_rowBlocks.empty() || m_rowsInBlock == m_rowBlocks.back().size()) {
        const std::size_t rows =
            m_rowBlocks.empty() ? FirstBlockRows
                                : std::min(m_rowBlocks.back().size() * 2, LargestBlockRows);
        // Not cleared: a row's words are cleared when it is made.
        m_rowBlocks.emplace_back(rows);
        // The max with 1 keeps a store with no slots from getting an empty word block.
        m_wordBlocks.emplace_back(rows * std::size_t(std::max(m_wordsPerRow, 1)));
        m_rowsInBlock = 0;
    }
    NoteRow *row = &m_rowBlocks.back()[m_rowsInBlock];
    row->seq = 0;
    // A row and its words have the same index in the parallel row and word blocks.
    row->cells = m_wordBlocks.back().get() + m_rowsInBlock * std::size_t(m_wordsPerRow);
    row->ordinal = quint32(m_rowCount++);
    // Every value null: a null's kind byte is 0.
    std::fill_n(row->cells, m_wordsPerRow, quint64(0));
    ++m_rowsInBlock;
    return row;
}

char16_t *RowStore::textPlace(qsizetype room) {
    // Reserves `room` characters plus the two-unit length prefix. Anything above TextBlock/16
    // (65536 units) is given its own allocation.
    const qsizetype need = room + 2;
    if (need > TextBlock / 16) {
        // A long text gets a block of its own rather than wasting the rest of one.
        m_longTexts.push_back(std::make_unique_for_overwrite<char16_t[]>(std::size_t(need)));
        return m_longTexts.back().get();
    }
    if (m_textBlocks.empty() || m_textUsed + need > qsizetype(m_textBlocks.back().size())) {
        // Shared blocks double from FirstTextBlock up to TextBlock, but are never smaller than
        // `need`: a 40000-unit request as the first text gets a 40000-unit block.
        const qsizetype size =
            m_textBlocks.empty() ? FirstTextBlock
                                 : std::min(qsizetype(m_textBlocks.back().size()) * 2, TextBlock);
        m_textBlocks.emplace_back(std::size_t(std::max(size, need)));
        m_textUsed = 0;
    }
    char16_t *place = m_textBlocks.back().get() + m_textUsed;
    m_textUsed += need;
    return place;
}

// Writes the actual length into the prefix. For a text that was the last piece carved from the
// current shared block, the unused tail is returned: 30 UTF-8 bytes decoding to 20 units reserve
// 32 units, keep 22, and give back 10.
void RowStore::settleText(char16_t *place, qsizetype room, qsizetype size) {
    const quint32 n = quint32(size);
    std::memcpy(place, &n, sizeof n);
    // Room not used at the end of the shared block goes back to it.
    if (!m_textBlocks.empty() && place + room + 2 == m_textBlocks.back().get() + m_textUsed)
        m_textUsed -= room - size;
}

const char16_t *RowStore::keepText(const char16_t *text, qsizetype size) {
    char16_t *place = textPlace(size);
    if (size)
        std::memcpy(place + 2, text, std::size_t(size) * sizeof(char16_t));
    settleText(place, size, size);
    return place;
}

// `m_decoder` is stateless, so every call decodes on its own, with nothing carried over from an
// earlier text.
const char16_t *RowStore::keepUtf8(const char *text, qsizetype bytes) {
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    char16_t *place = textPlace(bytes);
    QChar *end = m_decoder.appendToBuffer(reinterpret_cast<QChar *>(place + 2),
                                        QByteArrayView(text, bytes));
    settleText(place, bytes, end - reinterpret_cast<QChar *>(place + 2));
    return place;
}

// Null values of any type become an invalid QVariant. Unsigned 64-bit and all other types pass
// through unchanged, so set() keeps them as Other cells.
QVariant RowStore::normalized(const QVariant &value) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return QVariant(value.toLongLong());
    default:
        return value;
    }
}

void RowStore::set(NoteRow *row, int slot, const QVariant &given) {
    const QVariant value = normalized(given);
    quint64 *w = row->cells;
    // Kind bytes follow the row's slot words, one byte per slot.
    auto &kind = reinterpret_cast<quint8 *>(w + m_slots)[slot];
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        w[slot] = 0;
        kind = quint8(NoteCell::Kind::Null);
        return;
    case QMetaType::LongLong:
        w[slot] = quint64(value.toLongLong());
        kind = quint8(NoteCell::Kind::Integer);
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        std::memcpy(&w[slot], &d, sizeof d);
        kind = quint8(NoteCell::Kind::Real);
        return;
    }
    case QMetaType::QString: {
        const QString &s = *static_cast<const QString *>(value.constData());
        w[slot] = quint64(reinterpret_cast<quintptr>(keepText(reinterpret_cast<const char16_t *>(s.utf16()), s.size())));
        kind = quint8(NoteCell::Kind::Text);
        return;
    }
    default:
        // A deque keeps element addresses stable on push_back, so the address stored in the word
        // stays valid as more values are added.
        m_others.push_back(value);
        w[slot] = quint64(reinterpret_cast<quintptr>(&m_others.back()));
        kind = quint8(NoteCell::Kind::Other);
        return;
    }
}

void RowStore::setFromStatement(NoteRow *row, int slot, sqlite3_stmt *statement, int column) {
    quint64 *w = row->cells;
    auto &kind = reinterpret_cast<quint8 *>(w + m_slots)[slot];
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        w[slot] = quint64(sqlite3_column_int64(statement, column));
        kind = quint8(NoteCell::Kind::Integer);
        return;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(statement, column);
        std::memcpy(&w[slot], &d, sizeof d);
        kind = quint8(NoteCell::Kind::Real);
        return;
    }
    // SQLite NULL, and any unrecognised type, fall to the default case and are stored as Null.
    case SQLITE_TEXT: {
        // Decoded straight into the store: SQLite's own conversion would
        // make a copy of its own first.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const qsizetype bytes = sqlite3_column_bytes(statement, column);
        w[slot] = quint64(reinterpret_cast<quintptr>(keepUtf8(text ? text : "", bytes)));
        kind = quint8(NoteCell::Kind::Text);
        return;
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
        m_others.push_back(QVariant(QByteArray(data, sqlite3_column_bytes(statement, column))));
        w[slot] = quint64(reinterpret_cast<quintptr>(&m_others.back()));
        kind = quint8(NoteCell::Kind::Other);
        return;
    }
    default:
        w[slot] = 0;
        kind = quint8(NoteCell::Kind::Null);
        return;
    }
}

// Integers and texts are compared in place, without building a QVariant from the cell. Real and
// Other cells fall back to QVariant equality.
bool RowStore::holds(const NoteRow *row, int slot, const QVariant &value) const {
    const QVariant v = normalized(value);
    const NoteCell cell = get(row, slot);
    switch (cell.kind()) {
    case NoteCell::Kind::Null:
        return v.typeId() == QMetaType::UnknownType;
    case NoteCell::Kind::Integer:
        return v.typeId() == QMetaType::LongLong && v.toLongLong() == cell.integer();
    case NoteCell::Kind::Text:
        return v.typeId() == QMetaType::QString &&
               QStringView(*static_cast<const QString *>(v.constData())) == cell.text();
    default:
        return cell.toVariant() == v;
    }
}
