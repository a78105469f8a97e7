#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "extraction/run/run_observer.h"

// The readpst program to start: a packaged copy in `data_dir`/bin on Windows, probed
// installations there, "readpst" from the search path elsewhere.
std::string get_readpst_executable(const std::string& data_dir, const RunLog& log);

// How a readpst run ended.
struct ReadpstResult {
    bool found = false;  // false: the program is not on the search path or not a file
    int exit_code = -1;  // -1 when it crashed
    std::string standard_output;
    std::string standard_error;
    bool cancelled = false;  // killed because the run was asked to stop

    bool succeeded() const { return found && exit_code == 0; }
    // Why it failed, in readpst's words: its error output as captured; when that holds nothing
    // but white space, the last lines of its standard output (where readpst writes the reason for
    // a damaged, truncated or empty PST file), trimmed.
    std::string failure_reason() const;
};

// How many of the last lines of readpst's standard output make its failure reason.
inline constexpr int kReasonLines = 3;

// The last `count` lines of `text` that hold more than white space, each without its line end and
// trailing blanks, joined by "\n".
std::string last_lines(std::string_view text, int count);

// The first line of what `program` prints for -V (its name and version), or an empty text when
// it cannot be started or prints nothing within a few seconds.
std::string readpst_version(const std::string& program);

// Unpacks the PST file at `pst_path` into `output_dir` with `program` (an argument list, no
// shell; one job, since readpst's parallel jobs now and then drop a message). Logs the command,
// then the exit code and what readpst printed. Throws std::runtime_error when the program is
// there but cannot be started. When `cancelled` turns true while readpst runs, readpst is killed
// and the result says so.
ReadpstResult run_readpst(const std::string& program, const std::string& pst_path,
                          const std::string& output_dir, const RunLog& log,
                          const std::function<bool()>& cancelled = {});
