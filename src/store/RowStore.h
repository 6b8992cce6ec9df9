// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringDecoder>
#include <QVariant>

#include "LargeBlock.h"
#include <deque>
#include <memory>
#include <vector>

struct sqlite3_stmt;

// One row of the note table as held in memory. Rows are never copied: every
// cursor over a table points at the same NoteRow objects, and a row's
// values are read through its table.
// Made only by a RowStore, which sets every member.
struct NoteRow {
    quint64 seq;     // place in the record set; later rows have larger numbers
    quint64 *cells;  // the RowStore's words for this row
    quint32 ordinal; // made in this order by its store: 0, 1, 2 ...
};

// One value of a row, seen where the table holds it: null, a whole number, a
// real number, a text (in the table's text store) or anything else. Valid
// while the table stays open and the row unchanged.
class NoteCell {
public:
    enum class Kind : quint8 { Null, Integer, Real, Text, Other };

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isInteger() const { return m_kind == Kind::Integer; }
    bool isText() const { return m_kind == Kind::Text; }
    qint64 integer() const { return m_kind == Kind::Integer ? qint64(m_bits) : 0; }
    QStringView text() const; // empty unless a text
    // As QVariant::toLongLong() would read the value; 0 for null.
    qint64 toInteger(bool *ok = nullptr) const {
        if (m_kind != Kind::Integer)
            return otherToInteger(ok);
        if (ok)
            *ok = true;
        return qint64(m_bits);
    }
    QVariant toVariant() const;

private:
    friend class RowStore;
    qint64 otherToInteger(bool *ok) const;
    quint64 m_bits = 0;
    Kind m_kind = Kind::Null;
};

// Where a table keeps its rows: each row a few machine words (one per value
// kept in memory, then their kinds, a byte each), texts as UTF-16 runs in
// large shared blocks. A million rows are then a few hundred blocks instead
// of millions of separate objects, and a row costs tens of bytes instead of
// hundreds. Nothing is given back until the store is cleared: a row that
// leaves the table, or a text replaced by another, stays where it was.
class RowStore {
public:
    explicit RowStore(int slotCount = 0);
    ~RowStore();
    RowStore(RowStore &&) noexcept;
    RowStore &operator=(RowStore &&) noexcept;

    int slotCount() const { return m_slots; }
    // A row with every value null; it lives as long as the store.
    NoteRow *newRow();
    // Rows made so far: every row's ordinal is below it.
    std::size_t rowCount() const { return m_rowCount; }

    NoteCell get(const NoteRow *row, int slot) const {
        NoteCell cell;
        cell.m_bits = row->cells[slot];
        cell.m_kind = NoteCell::Kind(reinterpret_cast<const quint8 *>(row->cells + m_slots)[slot]);
        return cell;
    }
    void set(NoteRow *row, int slot, const QVariant &value);
    // The value of column `column` of the statement's current row.
    void setFromStatement(NoteRow *row, int slot, sqlite3_stmt *statement, int column);
    // Whether the slot holds the same value as `value` would give.
    bool holds(const NoteRow *row, int slot, const QVariant &value) const;

    // A value as the store would keep it: nulls of any type are one null,
    // whole numbers of any width a qlonglong.
    static QVariant normalized(const QVariant &value);

private:
    char16_t *textPlace(qsizetype room);
    void settleText(char16_t *place, qsizetype room, qsizetype size);
    const char16_t *keepText(const char16_t *text, qsizetype size);
    const char16_t *keepUtf8(const char *text, qsizetype bytes);

    int m_slots = 0;
    int m_wordsPerRow = 0;
    // Blocks grow from a thousand rows to 64 Ki rows: a small table stays
    // small, a large one fills blocks of megabytes.
    static constexpr std::size_t FirstBlockRows = 1024, LargestBlockRows = 65536;
    std::vector<LargeBlock::Array<NoteRow>> m_rowBlocks;
    std::vector<LargeBlock::Array<quint64>> m_wordBlocks;
    std::size_t m_rowsInBlock = 0;
    std::size_t m_rowCount = 0;
    static constexpr qsizetype FirstTextBlock = 1 << 14, TextBlock = 1 << 20; // characters
    std::vector<LargeBlock::Array<char16_t>> m_textBlocks;
    qsizetype m_textUsed = 0;
    std::vector<std::unique_ptr<char16_t[]>> m_longTexts;
    std::deque<QVariant> m_others;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};
