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

// Memory for a large array that is freed while the program goes on (a load's scratch): from
// 2 MiB on it is mapped on its own, aligned to 2 MiB and advised as huge pages like a large
// array, and goes back to the system as soon as it is released, where the heap would keep its
// pages. Smaller ones come from the heap. Throws std::bad_alloc.
void* allocate_mapped_array(std::size_t bytes);
// Gives back what allocate_mapped_array(bytes) gave.
void release_mapped_array(void* array, std::size_t bytes) noexcept;

template <typename T>
struct MappedArrayAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t), "the heap's alignment is assumed");

    MappedArrayAllocator() = default;
    template <typename U>
    MappedArrayAllocator(const MappedArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocate_mapped_array(n * sizeof(T)));
    }
    void deallocate(T* array, std::size_t n) noexcept {
        release_mapped_array(array, n * sizeof(T));
    }

    friend bool operator==(const MappedArrayAllocator&, const MappedArrayAllocator&) {
        return true;
    }
};

template <typename T>
using MappedArray = std::vector<T, MappedArrayAllocator<T>>;
