/*
 * Serialises all console output behind one mutex. Log lines and the progress display share
 * standard error, so log first erases a bar drawn in place, while print writes standard output
 * untouched. progress limits its own output: it redraws a terminal bar only when the whole percent
 * changes, and writes plain lines only when the tenth changes. end_progress resets both counters
 * so the next piece of work starts afresh.
 */
#include "cli/console.h"

#include <unistd.h>

#include "extraction/progress_format.h"

Console::Console(std::FILE* out, std::FILE* err, bool interactive)
    : out_(out), err_(err), interactive_(interactive) {}

Console& Console::standard() {
    static Console console(stdout, stderr, isatty(fileno(stderr)) != 0);
    return console;
}

void Console::clear_bar_locked() {
    if (bar_shown_) {
        // Carriage return plus erase-to-end-of-line wipes the bar, so the following log text
        // starts on a clean line.
        std::fputs("\r\033[K", err_);
        bar_shown_ = false;
    }
}

void Console::log(std::string_view line) {
    std::lock_guard lock(mutex_);
    clear_bar_locked();
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

void Console::progress(uint64_t done, uint64_t total, std::string_view what) {
    if (total == 0) {
        return;
    }
    // done is clamped to total so the percent never passes 100. For example, 37 of 200 gives 18
    // percent, and 18 * 30 / 100 fills 5 of the 30 bar cells.
    const auto current = static_cast<std::int64_t>(std::min(done, total));
    const auto whole = static_cast<std::int64_t>(total);
    const std::string text = format_progress_text(current, whole);
    const int percent = static_cast<int>(current * 100 / whole);
    std::lock_guard lock(mutex_);
    if (interactive_) {
        // A call with done equal to total always redraws, even at an unchanged percent, so the bar
        // ends on its final count.
        if (percent == last_percent_ && done != total) {
            return;
        }
        last_percent_ = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        std::string bar = "\r\033[K[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + text +
                          " " + std::string(what);
        std::fwrite(bar.data(), 1, bar.size(), err_);
        bar_shown_ = true;
    } else {
        // The percent is divided into tenths, so non-interactive output writes at most about
        // eleven lines per piece of work (tenths 0 through 10).
        const int tenth = percent / 10;
        if (tenth == last_tenth_) {
            return;
        }
        last_tenth_ = tenth;
        const std::string line = "Progress: " + text + " " + std::string(what) + "\n";
        std::fwrite(line.data(), 1, line.size(), err_);
    }
    std::fflush(err_);
}

void Console::end_progress() {
    std::lock_guard lock(mutex_);
    clear_bar_locked();
    last_tenth_ = -1;
    last_percent_ = -1;
    std::fflush(err_);
}

void Console::print(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}
