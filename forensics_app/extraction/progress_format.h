#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Texts of the extraction tab's progress row and elapsed-time lines.

// "{current}/{total} ({percentage}%)", the percentage being current / total * 100 in double
// precision truncated toward zero; "0/0 (0%)" when total is not above 0.
std::string format_progress_text(std::int64_t current, std::int64_t total);

// The elapsed-time line "{MM}:{SS} - Search in progress..." for a run that has lasted
// `elapsed_seconds`; nothing before the first full minute. Both numbers have at least two
// digits; the minutes may have more.
std::optional<std::string> format_elapsed_line(double elapsed_seconds);
