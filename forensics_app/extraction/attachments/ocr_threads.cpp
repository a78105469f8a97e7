#include "extraction/attachments/ocr_threads.h"

#include <cstdlib>

#ifdef __linux__
#include <unistd.h>
#endif

void restart_with_openmp_thread_limit(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr || argv == nullptr || argv[0] == nullptr) {
        return;
    }
#ifdef __linux__
    if (setenv("OMP_THREAD_LIMIT", "1", 1) == 0) {
        execv("/proc/self/exe", argv);
        // Still here: the restart failed, and the program runs with OpenMP's own limits.
    }
#endif
}
