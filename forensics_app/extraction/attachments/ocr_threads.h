#pragma once

// The OCR engine parallelises with OpenMP, which on a small machine makes it several times slower
// than running on one thread. OpenMP reads OMP_THREAD_LIMIT once, when the library is loaded, so
// the limit has to be in the environment before the process starts.
//
// Call this first thing in main(), before any other thread exists: when OMP_THREAD_LIMIT is not
// set, it sets it to 1 and starts the program again in place with the same arguments (Linux).
// When the variable is already set, or the restart is not possible, it returns and the program
// goes on as it is.
void restart_with_openmp_thread_limit(char** argv);
