// Helper program for ocr_threads_test: restarts itself with the OpenMP thread limit if needed and
// prints the limit it runs with.
#include <cstdio>
#include <cstdlib>

#include "extraction/attachments/ocr_threads.h"

int main(int, char** argv) {
    restart_with_openmp_thread_limit(argv);
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("%s %s\n", limit != nullptr ? limit : "(unset)", argv[1] != nullptr ? argv[1] : "");
    return 0;
}
