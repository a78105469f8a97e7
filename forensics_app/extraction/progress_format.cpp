/*
 * Builds the progress-row text and the per-minute elapsed line from plain numbers.
 */
#include "extraction/progress_format.h"

#include <cmath>

namespace {

// Pads to two digits: 7 becomes "07", while 12 and 123 stay as they are.
std::string two_digits(std::int64_t value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

}  // namespace

std::string format_progress_text(std::int64_t current, std::int64_t total) {
    if (total <= 0) {
        return "0/0 (0%)";
    }
    const double ratio = static_cast<double>(current) / static_cast<double>(total);
    // Truncates, so 2 of 3 gives 66.66… and then "2/3 (66%)"; a current above total yields more
    // than 100.
    const auto percentage = static_cast<std::int64_t>(std::trunc(ratio * 100.0));
    return std::to_string(current) + "/" + std::to_string(total) + " (" +
           std::to_string(percentage) + "%)";
}

std::optional<std::string> format_elapsed_line(double elapsed_seconds) {
    const auto minutes = static_cast<std::int64_t>(std::floor(elapsed_seconds / 60.0));
    if (minutes <= 0) {
        return std::nullopt;
    }
    // For 125.7 s the minutes are 2 and the seconds are 5.7 cut to 5, giving "02:05 - Search in
    // progress..."; negative or sub-minute times give nothing.
    const auto seconds = static_cast<std::int64_t>(std::fmod(elapsed_seconds, 60.0));
    return two_digits(minutes) + ":" + two_digits(seconds) + " - Search in progress...";
}
