// Sanitizer settings of every fuzz target, so that a plain run of a target needs no environment.
#include "fuzz/lsan_suppressions.h"

extern "C" {

// The system libraries are built without frame pointers: only the slow unwinder sees past them
// to the library function that a suppression names.
const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

// lsan.supp; the embedded text ends with the NUL of its string literal.
const char* __lsan_default_suppressions() {
    return fuzz_assets::lsan_supp.data();
}
}
