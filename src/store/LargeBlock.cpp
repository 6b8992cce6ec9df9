// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeBlock.h"

#include <QtGlobal>
#include <cstdlib>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace LargeBlock {

namespace {
constexpr std::size_t HugePage = std::size_t(2) << 20;
constexpr std::size_t Large = std::size_t(1) << 20;

// Rounds up to whole huge pages, as aligned_alloc wants a size that is a multiple of the
// alignment: 3 MB becomes 4 MB.
std::size_t rounded(std::size_t bytes) {
    return (bytes + HugePage - 1) / HugePage * HugePage;
}
} // namespace

void *allocate(std::size_t bytes) {
    // Zero bytes give null, which release() passes over.
    if (bytes == 0)
        return nullptr;
    if (bytes < Large)
        return ::operator new(bytes);
    const std::size_t size = rounded(bytes);
    void *block = std::aligned_alloc(HugePage, size);
    if (!block)
        throw std::bad_alloc();
#ifdef Q_OS_LINUX
    // Only advice: where huge pages are off, the block is used as it is.
    ::madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

void release(void *block, std::size_t bytes) noexcept {
    if (!block)
        return;
    // The size picks the deallocator, so it must match the one given to allocate: operator new
    // pairs with operator delete, aligned_alloc with free.
    if (bytes < Large)
        ::operator delete(block);
    else
        std::free(block);
}

} // namespace LargeBlock
