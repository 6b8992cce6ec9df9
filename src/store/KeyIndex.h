// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <bit>
#include <cstddef>
#include <vector>

struct NoteRow;

// The rows of a table by key: one flat array of (key, row) pairs, looked up
// by linear probing. A million keys take 32 MB in one block, where a node
// per key would be spread over the heap, and filling it at open costs a few
// tens of milliseconds.
class KeyIndex {
public:
    void clear() {
        m_slots.clear();
        m_count = 0;
    }
    void reserve(std::size_t n) {
        if (capacityFor(n) > m_slots.size())
            regrow(capacityFor(n));
    }
    std::size_t size() const { return m_count; }

    NoteRow *value(qint64 key) const {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            const Slot &s = m_slots[i];
            if (!s.row || s.key == key)
                return s.row;
        }
    }
    bool contains(qint64 key) const { return value(key) != nullptr; }

    // Sets the row of `key`, replacing any; `keepFirst` keeps a row already there.
    void insert(qint64 key, NoteRow *row, bool keepFirst = false) {
        if (!row)
            return;
        if (capacityFor(m_count + 1) > m_slots.size())
            regrow(capacityFor(m_count + 1));
        Slot &s = m_slots[find(key)];
        if (!s.row) {
            s.key = key;
            ++m_count;
        } else if (keepFirst) {
            return;
        }
        s.row = row;
    }

    void remove(qint64 key) {
        if (m_slots.empty())
            return;
        std::size_t i = find(key);
        if (!m_slots[i].row)
            return;
        --m_count;
        // Backward shift: later entries of the run move up into the gap, so
        // a lookup never stops early at a hole.
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            if (!m_slots[j].row)
                break;
            const std::size_t h = home(m_slots[j].key);
            const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (between)
                continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i] = Slot();
    }

private:
    struct Slot {
        qint64 key = 0;
        NoteRow *row = nullptr; // null: free
    };
    static std::size_t capacityFor(std::size_t n) {
        return n == 0 ? 0 : std::bit_ceil(std::max<std::size_t>(16, n * 2));
    }
    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t home(qint64 key) const {
        // Keys are mostly consecutive numbers: a multiplicative hash spreads them.
        return std::size_t((quint64(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask();
    }
    std::size_t find(qint64 key) const {
        std::size_t i = home(key);
        while (m_slots[i].row && m_slots[i].key != key)
            i = (i + 1) & mask();
        return i;
    }
    void regrow(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        for (const Slot &s : old)
            if (s.row)
                m_slots[find(s.key)] = s;
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
