/*
 * Turns a spreadsheet cell's number into text. builtin_date_format and date_format_of_code decide
 * from a built-in format id or a format code whether the cell shows a date, a time, both or
 * neither. format_cell_number then writes a plain number, or a "YYYY-MM-DD" date and/or an
 * "hh:mm:ss" time computed from the serial day count in the 1900 or 1904 system.
 */
#include "extraction/attachments/cell_format.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace attachment_readers {

// Maps the built-in ids to date only, time only, or both for 22; any other id gives neither.
DateFormat builtin_date_format(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58)) {
        return {true, false};
    }
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47)) {
        return {false, true};
    }
    if (id == 22) {
        return {true, true};
    }
    return {};
}

// Scans the first section only; quoted text, escaped, spacing and fill characters are skipped, and
// brackets count only when they start with h, m or s, so "[h]:mm" is a time and "mmm yyyy" a date.
DateFormat date_format_of_code(std::string_view code) {
    DateFormat format;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') {
            break;  // only the first (positive) section decides
        }
        if (c == '"') {
            const auto close = code.find('"', i + 1);
            if (close == std::string_view::npos) {
                break;
            }
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // an escaped or spacing character
        } else if (c == '[') {
            const auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) {
                break;
            }
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' ||
                                    inside[0] == 'M' || inside[0] == 's' || inside[0] == 'S')) {
                format.time = true;
            }
            i = close;
        } else if (c == 'y' || c == 'Y' || c == 'd' || c == 'D') {
            format.date = true;
        } else if (c == 'h' || c == 'H' || c == 's' || c == 'S') {
            format.time = true;
        } else if (c == 'm' || c == 'M') {
            // Months or minutes: minutes only next to hours or seconds; decided by those.
            format.date = format.date || code.find_first_of("hHsS") == std::string_view::npos;
        }
    }
    return format;
}

namespace {

// The largest magnitude up to which a double holds every integer exactly.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

// `written` as canonical integer digits ("-" and digits, no leading zeros) when it is an integer
// written as digits only; nothing otherwise.
std::optional<std::string> integer_digits(std::string_view written) {
    // Only spaces are trimmed; " 007 " gives "7", "-0" gives "0" without its sign, and "1.0" gives
    // nothing.
    while (!written.empty() && written.front() == ' ') {
        written.remove_prefix(1);
    }
    while (!written.empty() && written.back() == ' ') {
        written.remove_suffix(1);
    }
    const bool negative = written.starts_with('-');
    if (negative) {
        written.remove_prefix(1);
    }
    if (written.empty() || written.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const size_t first = written.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return "0";
    }
    return (negative ? "-" : "") + std::string(written.substr(first));
}

std::string general_number(double value, std::string_view written) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // The written digits win over the double, so an integer beyond 2^53 such as
    // "12345678901234567890" keeps every digit.
    if (std::optional<std::string> digits = integer_digits(written)) {
        return std::move(*digits);
    }
    char buffer[64];
    // Whole values within 2^53 are printed through long long with no fraction or exponent: 3.0
    // gives "3".
    if (value == std::trunc(value) && std::fabs(value) <= kExactIntegerLimit) {
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, end);
    }
    // Fifteen significant digits, the precision that spreadsheets show and compute with.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, end);
}

// Only the last two decimal digits are kept; hours stay below 24 because the seconds left are
// below 86400.
std::string two_digits(long long value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

}  // namespace

std::string format_cell_number(double value, DateFormat format, bool date1904,
                               std::string_view written) {
    if (!format.date && !format.time) {
        return general_number(value, written);
    }
    // Serials outside the years 1900 (or 1904) to 9999 are shown as numbers.
    if (!std::isfinite(value) || value < 0 || value >= 2958466) {
        return general_number(value, written);
    }
    // Rounding to whole seconds comes first, so 0.99999999 becomes 86400 seconds, day 1 at
    // 00:00:00; 45000.5 becomes day 45000 at 12:00:00.
    long long seconds = std::llround(value * 86400.0);
    long long days = seconds / 86400;
    seconds %= 86400;
    // In the 1900 system day 0 with a time shows the time alone, so 0.25 gives "06:00:00"; in
    // 1904, day 0 is a real date and is kept.
    const bool time_only = !format.date || (days == 0 && format.time && !date1904);
    std::string out;
    if (!time_only) {
        using namespace std::chrono;
        // The 1900 system counts 1900-02-29, a day that never was: serial 60.
        if (!date1904 && days == 60) {
            out = "1900-02-29";
        } else {
            const sys_days epoch = date1904 ? sys_days(year{1904} / January / 1)
                                            : sys_days(year{1899} / December / 30);
            // The epoch of 1899-12-30 already counts the invented day for serials above 60; below
            // it one day is added, so serial 1 is 1900-01-01, 59 is 1900-02-28 and 61 is
            // 1900-03-01.
            if (!date1904 && days < 60) {
                ++days;
            }
            const year_month_day ymd(epoch + ::std::chrono::days(days));
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
            out = buffer;
        }
    }
    // When both parts are shown the time follows the date after one space.
    if (format.time) {
        if (!out.empty()) {
            out += ' ';
        }
        out += two_digits(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" +
               two_digits(seconds % 60);
    }
    return out;
}

}  // namespace attachment_readers
