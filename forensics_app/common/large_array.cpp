/*
 * Allocates memory for big arrays. Requests under 2 MiB go to malloc. Larger ones are rounded up
 * to whole 2 MiB units, aligned to 2 MiB and advised as huge pages, either through aligned_alloc
 * and freed with free, or through a mapping of their own that is unmapped on release.
 */
#include "common/large_array.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

std::size_t in_huge_pages(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* allocate_large_array(std::size_t bytes) {
    if (bytes < kHugePage) {
        // A zero request asks for one byte, since malloc(0) may return null, which here would
        // throw.
        if (void* array = std::malloc(bytes == 0 ? 1 : bytes)) {
            return array;
        }
        throw std::bad_alloc();
    }
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) {
        throw std::bad_alloc();
    }
    // Example: 3 MiB rounds up to 4 MiB; aligned_alloc needs a size that is a multiple of the
    // alignment.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* array = std::aligned_alloc(kHugePage, rounded);
    if (!array) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    madvise(array, rounded, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
#endif
    return array;
}

void release_large_array(void* array) noexcept {
    std::free(array);
}

void* allocate_mapped_array(std::size_t bytes) {
    if (bytes < kHugePage) {
        if (void* array = std::malloc(bytes == 0 ? 1 : bytes)) {
            return array;
        }
        throw std::bad_alloc();
    }
    // Twice the huge page: rounding adds up to one, and the extra mapping adds another.
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) {
        throw std::bad_alloc();
    }
    // A huge page more is mapped, and what lies outside the aligned range given back.
    const std::size_t rounded = in_huge_pages(bytes);
    void* map = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) {
        munmap(map, aligned - start);
    }
    // Head and tail together come to one huge page: a mapping that starts 4 KiB past a boundary
    // loses 2 MiB − 4 KiB in front and 4 KiB behind.
    if (const std::size_t after = kHugePage - (aligned - start); after > 0) {
        munmap(reinterpret_cast<void*>(aligned + rounded), after);
    }
    void* array = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(array, rounded, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
#endif
    return array;
}

// Chooses between free and munmap from the size alone, so it must be given the byte count that was
// allocated.
void release_mapped_array(void* array, std::size_t bytes) noexcept {
    if (bytes < kHugePage) {
        std::free(array);
    } else {
        munmap(array, in_huge_pages(bytes));
    }
}
