#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"

// Reads "YYYY-M-D H:M:S" (one or two digits per field after the year, one or more blanks
// between date and time) or "YYYY-M-D" as a UTC instant; a date alone is 00:00:00, or 23:59:59
// for an end date. No 'T', fractions or zones.
std::optional<int64_t> parse_datetime_flexible(std::string_view text, bool is_end_date);

// Leading and trailing white space removed: every Unicode white-space character (as Python's
// str.strip() sees it: ASCII blanks and controls 0x1C-0x1F, NEL, no-break spaces, the
// typographic spaces U+2000-U+200A, line and paragraph separators, U+205F and U+3000).
std::string_view trim_blanks(std::string_view text);

// The length of the white-space character that starts `text`, or 0.
size_t leading_space_length(std::string_view text);

// What the filter fields hold (untrimmed).
struct FilterCriteria {
    std::string ip;
    bool exclude_ip = false;
    std::string start;
    std::string end;
};

// The filters that are set, in words for a report: "client IP 203.0.113.7" (or "client IP other
// than ..."), "from 2024-03-01", "up to 2024-03-05 12:00:00" (UTC, inclusive). Blank fields are
// left out.
std::vector<std::string> filter_words(const FilterCriteria& criteria);

enum class FilterError { none, invalid_start, invalid_end };

struct FilterOutcome {
    FilterError error = FilterError::none;
    std::vector<uint32_t> rows;  // labels of the rows kept, in table order
    // Set when the filters could not be applied at all (out of memory); `rows` is then empty and
    // the current view should stay as it is.
    std::string failure;
};

// Filters the whole table: the exact, case-sensitive IP (include or exclude), then the
// inclusive UTC window. Works on row labels; cells are not copied. Never throws.
FilterOutcome apply_filters(const AuditTable& original, const FilterCriteria& criteria);
