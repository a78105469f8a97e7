#pragma once

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

// Runs `work(k)` for every k in [0, parts): part 0 on the calling thread, the others on threads
// of their own. A part that throws (for example std::bad_alloc) does not end the program: once
// every part has finished, the first exception is thrown again here. A thread that cannot be
// started has its part run on the calling thread.
template <typename Work>
void run_parts(unsigned parts, Work&& work) {
    std::exception_ptr failure;
    std::mutex mutex;
    auto guarded = [&](unsigned k) {
        try {
            work(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    constexpr unsigned kMaxThreads = 256;  // parts beyond run on the calling thread
    std::array<std::thread, kMaxThreads> pool;
    for (unsigned k = 1; k < std::min(parts, kMaxThreads); ++k) {
        try {
            pool[k] = std::thread(guarded, k);
        } catch (...) {
        }
    }
    guarded(0);
    for (unsigned k = 1; k < parts; ++k) {
        if (k < kMaxThreads && pool[k].joinable()) {
            pool[k].join();
        } else {
            guarded(k);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
