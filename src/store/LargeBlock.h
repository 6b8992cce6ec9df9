// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

// Memory for the large blocks a big notebook fills at once (rows, their
// values, titles, tree nodes). A block of a megabyte or more is aligned to
// 2 MB and offered to the system as huge pages where it takes them, so that
// filling a few hundred megabytes costs a few hundred page faults instead of
// tens of thousands. Smaller blocks come from the usual heap.
namespace LargeBlock {

void *allocate(std::size_t bytes);
void release(void *block, std::size_t bytes) noexcept;

// An array of `n` trivially constructed T, not cleared.
template <typename T> class Array {
public:
    Array() = default;
    explicit Array(std::size_t n) : m_data(static_cast<T *>(allocate(n * sizeof(T)))), m_size(n) {}
    ~Array() { release(m_data, m_size * sizeof(T)); }
    Array(Array &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    Array &operator=(Array &&other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;

    T *get() const { return m_data; }
    T &operator[](std::size_t i) const { return m_data[i]; }
    std::size_t size() const { return m_size; }

private:
    T *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace LargeBlock
