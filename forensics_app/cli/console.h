#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

// Where the command line speaks: log lines and the progress bar on standard error, the summary on
// standard output. Safe to use from several threads.
class Console {
  public:
    // `err` is a terminal when `interactive` is set: the progress bar is then redrawn in place;
    // otherwise progress goes out as plain lines, one per tenth of the work.
    Console(std::FILE* out, std::FILE* err, bool interactive);
    // The console of this process: stdout and stderr, interactive when stderr is a terminal.
    static Console& standard();

    void log(std::string_view line);
    // `done` of `total` units of the current work, named by `what` ("files", "bytes").
    void progress(uint64_t done, uint64_t total, std::string_view what);
    // Ends the progress display (the bar's line is cleared).
    void end_progress();
    void print(std::string_view text);  // standard output as is

  private:
    void clear_bar_locked();

    std::FILE* out_;
    std::FILE* err_;
    bool interactive_;
    std::mutex mutex_;
    bool bar_shown_ = false;
    int last_tenth_ = -1;
    int last_percent_ = -1;
};
