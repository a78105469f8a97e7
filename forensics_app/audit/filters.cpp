/*
 * Picks the rows of an AuditTable that pass a client-IP filter and an inclusive UTC time window,
 * and returns row labels instead of copies. Field text is trimmed by trim_blanks, which strips
 * whole white-space code points found by leading_space_length. parse_datetime_flexible then turns
 * that text into microseconds, which are compared with the DateTime instant column. apply_filters
 * wraps filter_rows so that an allocation failure becomes a message, and filter_words restates the
 * same trimmed fields.
 */
#include "audit/filters.h"

#include <new>

#include "common/date_time.h"

namespace {

// Declared here because apply_filters calls it before its definition.
FilterOutcome filter_rows(const AuditTable& original, const FilterCriteria& criteria);

// The white-space code point that ends `text`: its length in bytes, or 0.
size_t trailing_space_length(std::string_view text) {
    // Tries suffixes of one, two and three bytes and takes the first that leading_space_length
    // reads as exactly its whole length. A trailing U+3000 is therefore not cut in the middle: its
    // one- and two-byte suffixes start with a continuation byte and give 0.
    for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (leading_space_length(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

// One or two digits (exactly `exact` when given) at `pos`.
bool number(std::string_view s, size_t& pos, int& value, size_t min_digits, size_t max_digits) {
    // Reads at most max_digits digits and succeeds if at least min_digits were read, leaving pos
    // after the digits consumed. With 4 and 4, "20245-1-1" reads 2024 and leaves pos on the 5, so
    // date_part's '-' check fails.
    size_t count = 0;
    value = 0;
    while (pos < s.size() && count < max_digits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++count;
    }
    return count >= min_digits;
}

// The year must have exactly four digits, and the month and day one or two. is_valid_date then
// rejects dates such as 2023-2-29.
bool date_part(std::string_view s, size_t& pos, int& year, int& month, int& day) {
    return number(s, pos, year, 4, 4) && pos < s.size() && s[pos++] == '-' &&
           number(s, pos, month, 1, 2) && pos < s.size() && s[pos++] == '-' &&
           number(s, pos, day, 1, 2) &&
           is_valid_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

int64_t instant(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return (days * 86400 + hour * 3600 + minute * 60 + second) * kMicrosPerSecond;
}

}  // namespace

size_t leading_space_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        return (b0 >= 0x09 && b0 <= 0x0D) || (b0 >= 0x1C && b0 <= 0x20) ? 1 : 0;
    }
    if (text.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(text[1]);
        return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;  // NEL, NO-BREAK SPACE
    }
    if (text.size() < 3) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) {
        return 3;  // OGHAM SPACE MARK
    }
    if (b0 == 0xE2 && b1 == 0x80) {
        // U+2000..U+200A, LINE and PARAGRAPH SEPARATOR, NARROW NO-BREAK SPACE
        return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) {
        return 3;  // MEDIUM MATHEMATICAL SPACE
    }
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) {
        return 3;  // IDEOGRAPHIC SPACE
    }
    return 0;
}

std::string_view trim_blanks(std::string_view text) {
    while (const size_t n = leading_space_length(text)) {
        text.remove_prefix(n);
    }
    while (const size_t n = trailing_space_length(text)) {
        text.remove_suffix(n);
    }
    return text;
}

std::optional<int64_t> parse_datetime_flexible(std::string_view s, bool is_end_date) {
    // Empty text gives nothing. filter_rows treats that as an unset bound because it checks the
    // trimmed text for emptiness before treating nothing as invalid.
    if (s.empty()) {
        return std::nullopt;
    }
    size_t pos = 0;
    int year = 0, month = 0, day = 0;
    if (!date_part(s, pos, year, month, day)) {
        return std::nullopt;
    }
    if (pos == s.size()) {
        return is_end_date ? instant(year, month, day, 23, 59, 59)
                           : instant(year, month, day, 0, 0, 0);
    }
    // When something follows the date, at least one white-space code point must separate it from
    // the time, so "2024-03-05T12:00:00" fails here.
    if (leading_space_length(s.substr(pos)) == 0) {
        return std::nullopt;
    }
    while (const size_t n = leading_space_length(s.substr(pos))) {
        pos += n;
    }
    int hour = 0, minute = 0, second = 0;
    // Each time field has one or two digits, and the seconds must end the text. "2024-3-5 7:05:00"
    // parses, but "2024-3-5 7:05" does not.
    if (!number(s, pos, hour, 1, 2) || pos >= s.size() || s[pos++] != ':' ||
        !number(s, pos, minute, 1, 2) || pos >= s.size() || s[pos++] != ':' ||
        !number(s, pos, second, 1, 2) || pos != s.size()) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return instant(year, month, day, hour, minute, second);
}

FilterOutcome apply_filters(const AuditTable& original, const FilterCriteria& criteria) {
    try {
        return filter_rows(original, criteria);
    } catch (const std::bad_alloc&) {
        FilterOutcome outcome;
        outcome.failure = "not enough memory to apply the filters";
        return outcome;
    }
}

namespace {

FilterOutcome filter_rows(const AuditTable& original, const FilterCriteria& criteria) {
    FilterOutcome outcome;
    const std::string_view start_text = trim_blanks(criteria.start);
    const std::string_view end_text = trim_blanks(criteria.end);
    const auto start = parse_datetime_flexible(start_text, false);
    const auto end = parse_datetime_flexible(end_text, true);
    // Both fields are parsed before either is checked, and an invalid start is reported ahead of
    // an invalid end.
    if (!start_text.empty() && !start) {
        outcome.error = FilterError::invalid_start;
        return outcome;
    }
    if (!end_text.empty() && !end) {
        outcome.error = FilterError::invalid_end;
        return outcome;
    }
    const std::string_view ip = trim_blanks(criteria.ip);
    const TextColumn* ips = nullptr;
    if (auto index = original.find("ClientIPAddress");
        index && !original.column(*index).is_instant) {
        ips = &original.column(*index).text;
    }
    const InstantColumn* times = nullptr;
    if (auto index = original.find("DateTime"); index && original.column(*index).is_instant) {
        times = &original.column(*index).instants;
    }
    const bool by_ip = !ip.empty();
    const bool by_date = start || end;
    const size_t rows = original.row_count();
    outcome.rows.reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
        // Without a text ClientIPAddress column, or with a missing cell, no row equals the IP.
        // Including then keeps no rows, and excluding keeps every row.
        if (by_ip) {
            const bool present = ips && !ips->is_missing(r);
            const bool equal = present && ips->text(r) == ip;
            if (criteria.exclude_ip ? equal : !equal) {
                continue;
            }
        }
        if (by_date) {
            // Any date bound drops rows when there is no DateTime instant column or the row's
            // instant is missing. Both bounds are inclusive, and a date-only end counts up to
            // 23:59:59.
            if (!times || times->is_missing(r)) {
                continue;
            }
            const int64_t t = times->values()[r];
            if ((start && t < *start) || (end && t > *end)) {
                continue;
            }
        }
        outcome.rows.push_back(static_cast<uint32_t>(r));
    }
    return outcome;
}

}  // namespace

std::vector<std::string> filter_words(const FilterCriteria& criteria) {
    std::vector<std::string> words;
    const std::string_view ip = trim_blanks(criteria.ip);
    const std::string_view start = trim_blanks(criteria.start);
    const std::string_view end = trim_blanks(criteria.end);
    // Words use the trimmed text as typed, not the parsed instant, and are added even when a date
    // does not parse.
    if (!ip.empty()) {
        words.push_back((criteria.exclude_ip ? "client IP other than " : "client IP ") +
                        std::string(ip));
    }
    if (!start.empty()) {
        words.push_back("from " + std::string(start) + " UTC");
    }
    if (!end.empty()) {
        words.push_back("up to " + std::string(end) + " UTC");
    }
    return words;
}
