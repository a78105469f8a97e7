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

// Memory for a large array that is freed while the program goes on (a load's scratch): from
// 2 MiB on it is mapped on its own, aligned to 2 MiB and advised as huge pages like a large
// array, and goes back to the system as soon as it is released, where the heap would keep its
// pages. Smaller ones come from the heap. Throws std::bad_alloc.
void* allocate_mapped_array(std::size_t bytes);
// Gives back what allocate_mapped_array(bytes) gave.
void release_mapped_array(void* array, std::size_t bytes) noexcept;

// The allocator of such vectors: `Memory` gives and takes back their rooms.
template <typename T, typename Memory>
struct ArrayAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t), "the heap's alignment is assumed");

    ArrayAllocator() = default;
    template <typename U>
    ArrayAllocator(const ArrayAllocator<U, Memory>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(Memory::allocate(n * sizeof(T)));
    }
    void deallocate(T* array, std::size_t n) noexcept { Memory::release(array, n * sizeof(T)); }

    friend bool operator==(const ArrayAllocator&, const ArrayAllocator&) { return true; }
};

struct LargeArrayMemory {
    static void* allocate(std::size_t bytes) { return allocate_large_array(bytes); }
    static void release(void* array, std::size_t) noexcept { release_large_array(array); }
};

struct MappedArrayMemory {
    static void* allocate(std::size_t bytes) { return allocate_mapped_array(bytes); }
    static void release(void* array, std::size_t bytes) noexcept {
        release_mapped_array(array, bytes);
    }
};

// The vectors that a large access log fills.
template <typename T>
using LargeArray = std::vector<T, ArrayAllocator<T, LargeArrayMemory>>;

// A load's large scratch.
template <typename T>
using MappedArray = std::vector<T, ArrayAllocator<T, MappedArrayMemory>>;
