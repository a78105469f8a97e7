#include "common/large_array.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

}  // namespace

void* allocate_large_array(std::size_t bytes) {
    if (bytes < kHugePage) {
        if (void* array = std::malloc(bytes == 0 ? 1 : bytes)) {
            return array;
        }
        throw std::bad_alloc();
    }
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) {
        throw std::bad_alloc();
    }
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
