#pragma once

#include <string>

#include "extraction/run/run_observer.h"

// The readpst program to start: a packaged copy in `data_dir`/bin on Windows, probed
// installations there, "readpst" from the search path elsewhere.
std::string get_readpst_executable(const std::string& data_dir, const RunLog& log);

// How a readpst run ended.
struct ReadpstResult {
    bool found = false;  // false: the program is not on the search path or not a file
    int exit_code = -1;  // -1 when it crashed
    std::string standard_error;

    bool succeeded() const { return found && exit_code == 0; }
};

// Unpacks the PST file at `pst_path` into `output_dir` with `program` (an argument list, no
// shell; one job, since readpst's parallel jobs now and then drop a message). Logs the command,
// then the exit code and what readpst printed. Throws std::runtime_error when the program is
// there but cannot be started.
ReadpstResult run_readpst(const std::string& program, const std::string& pst_path,
                          const std::string& output_dir, const RunLog& log);
