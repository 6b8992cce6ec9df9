// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

struct NoteRow;

// The rows of a table by key. Keys close together (as SQLite hands them out)
// are places in a plain array; others go to one flat array of (key, row)
// pairs looked up by linear probing. Either way a million keys are one block
// of memory, where a node per key would be spread over the heap.
class KeyIndex {
public:
    void clear() {
        m_slots.clear();
        m_dense.clear();
        m_base = 0;
        m_count = 0;
        m_isDense = true;
    }
    void reserve(std::size_t n) {
        if (m_isDense)
            m_dense.reserve(n);
        else if (!m_isDense && capacityFor(n) > m_slots.size()) {
            regrow(capacityFor(n));
        }
    }
    std::size_t size() const { return m_count; }

    NoteRow *value(qint64 key) const {
        if (m_isDense) {
            const quint64 at = quint64(key) - quint64(m_base);
            return key >= m_base && at < m_dense.size() ? m_dense[std::size_t(at)] : nullptr;
        }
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
        if (m_isDense && m_dense.empty())
            m_base = key;
        else if (m_isDense && !fitsDense(key))
            toHashed();
        if (m_isDense) {
            const std::size_t at = std::size_t(quint64(key) - quint64(m_base));
            if (at >= m_dense.size())
                m_dense.resize(at + 1, nullptr);
            NoteRow *&slot = m_dense[at];
            if (slot && keepFirst)
                return;
            m_count += slot ? 0 : 1;
            slot = row;
            return;
        }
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
        if (m_isDense) {
            const quint64 at = quint64(key) - quint64(m_base);
            if (key >= m_base && at < m_dense.size() && m_dense[std::size_t(at)]) {
                m_dense[std::size_t(at)] = nullptr;
                --m_count;
            }
            return;
        }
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
    // Keys handed out by SQLite are mostly 1, 2, 3 ...: while they stay that
    // close together, the row of key k sits at place k - base of a plain
    // array, written in order and read without a search.
    bool fitsDense(qint64 key) const {
        if (key < m_base)
            return false;
        const quint64 at = quint64(key) - quint64(m_base);
        return at < 4096 || at < 4 * quint64(m_count + 1);
    }
    void toHashed() {
        std::vector<NoteRow *> dense;
        dense.swap(m_dense);
        const qint64 base = m_base;
        m_isDense = false;
        m_count = 0;
        m_slots.clear();
        regrow(capacityFor(dense.size()));
        for (std::size_t i = 0; i < dense.size(); ++i)
            if (dense[i])
                insert(base + qint64(i), dense[i]);
    }
    static std::size_t capacityFor(std::size_t n) {
        return std::bit_ceil(std::max<std::size_t>(16, n * 2));
    }
    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t home(qint64 key) const {
        // A multiplicative hash spreads keys that follow each other.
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

    bool m_isDense = true;
    qint64 m_base = 0;
    std::vector<NoteRow *> m_dense;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
