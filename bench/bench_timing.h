#pragma once

// Wall-clock and processor time for the benchmarks.
#include <sys/resource.h>

#include <chrono>

namespace bench {

// The process's processor time so far, every thread's, user and system.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The time `work` takes.
template <typename Work>
Timing time_it(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds();
    work();
    return {seconds_since(start), cpu_seconds() - cpu};
}

}  // namespace bench
