#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

// Memory for an array that may run to hundreds of megabytes: from 2 MiB on it is aligned to
// 2 MiB and the system is advised to back it with huge pages, which spares it a page fault for
// every 4 KiB as it is first written (on some machines most of the cost of filling it). Smaller
// ones come from the heap as usual. Throws std::bad_alloc.
void* allocate_large_array(std::size_t bytes);
// Gives back what allocate_large_array gave.
void release_large_array(void* array) noexcept;

// The allocator of the vectors that a large access log fills.
template <typename T>
struct LargeArrayAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t), "the heap's alignment is assumed");

    LargeArrayAllocator() = default;
    template <typename U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocate_large_array(n * sizeof(T)));
    }
    void deallocate(T* array, std::size_t) noexcept { release_large_array(array); }

    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};

template <typename T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
