/*
 * Parses the value of an email Date header into a MessageDate: the clock time as written, in
 * microseconds, plus the zone's offset when one is known. A Cursor walks the text and skips white
 * space and nested parenthesized comments between tokens. parse_one reads an optional day name,
 * then day, month name, year, time and zone. parse_rfc5322_date accepts the text only when nothing
 * follows that date-time, or when exactly one more complete date-time does.
 */
#include "extraction/run/rfc5322_date.h"

#include <array>
#include <cctype>

#include "common/date_time.h"

namespace {

struct Cursor {
    std::string_view s;
    size_t pos = 0;

    bool done() const { return pos >= s.size(); }
    char peek() const { return done() ? '\0' : s[pos]; }

    // Skips white space and (nested) comments.
    void skip_cfws() {
        // Loops because white space and comments may alternate, as in " (a) (b) 1". If a comment
        // is never closed, the scan runs to the end of the text and returns with depth still above
        // zero.
        for (;;) {
            while (!done() && std::isspace(static_cast<unsigned char>(s[pos]))) {
                ++pos;
            }
            if (peek() != '(') {
                return;
            }
            int depth = 0;
            while (!done()) {
                const char c = s[pos++];
                // A backslash escapes the next character, so "\)" inside a comment neither closes
                // it nor changes the depth.
                if (c == '\\' && !done()) {
                    ++pos;
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')' && --depth == 0) {
                    break;
                }
            }
            if (depth != 0) {
                return;
            }
        }
    }

    std::string_view word() {
        const size_t start = pos;
        while (!done() && std::isalpha(static_cast<unsigned char>(s[pos]))) {
            ++pos;
        }
        return s.substr(start, pos - start);
    }

    // Reads 1..max digits; returns the count read.
    size_t digits(int& value, size_t max) {
        size_t count = 0;
        value = 0;
        while (!done() && count < max && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            value = value * 10 + (s[pos] - '0');
            ++pos;
            ++count;
        }
        return count;
    }
};

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int month_number(std::string_view name) {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (iequals(name, kMonths[i])) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

bool is_day_name(std::string_view name) {
    for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
        if (iequals(name, day)) {
            return true;
        }
    }
    return false;
}

// The offset of a zone name, in hours; nothing for a name without a usable offset.
std::optional<int> named_zone(std::string_view name) {
    static constexpr std::pair<const char*, int> kZones[] = {
        {"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"AST", -4}, {"ADT", -3}, {"EST", -5},
        {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (auto [zone, hours] : kZones) {
        if (iequals(name, zone)) {
            return hours;
        }
    }
    return std::nullopt;
}

// Parses one date-time from the cursor; leaves it after the zone and any comments.
std::optional<MessageDate> parse_one(Cursor& c) {
    c.skip_cfws();
    // The day name is optional. A word that is not a day name fails the parse rather than being
    // skipped, and the cursor is restored to where the word began.
    if (std::isalpha(static_cast<unsigned char>(c.peek()))) {
        const size_t start = c.pos;
        const std::string_view name = c.word();
        if (!is_day_name(name)) {
            c.pos = start;
            return std::nullopt;
        }
        c.skip_cfws();
        if (c.peek() == ',') {
            ++c.pos;
        }
        c.skip_cfws();
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (c.digits(day, 2) == 0) {
        return std::nullopt;
    }
    c.skip_cfws();
    const int month = month_number(c.word());
    if (month == 0) {
        return std::nullopt;
    }
    c.skip_cfws();
    const size_t year_digits = c.digits(year, 4);
    // Two-digit years pivot at 69: "99" gives 1999 and "24" gives 2024. Three-digit years add
    // 1900, so "124" gives 2024. One digit, or none, fails.
    if (year_digits == 2) {
        year += year >= 69 ? 1900 : 2000;
    } else if (year_digits == 3) {
        year += 1900;
    } else if (year_digits != 4) {
        return std::nullopt;
    }
    c.skip_cfws();
    // Seconds are optional, but minutes and seconds need exactly two digits each, so "9:5" fails
    // while "9:05" passes.
    if (c.digits(hour, 2) == 0 || c.peek() != ':') {
        return std::nullopt;
    }
    ++c.pos;
    if (c.digits(minute, 2) != 2) {
        return std::nullopt;
    }
    if (c.peek() == ':') {
        ++c.pos;
        if (c.digits(second, 2) != 2) {
            return std::nullopt;
        }
    }
    // A leap second such as 23:59:60 is rejected, and so is a day the month does not have, as
    // is_valid_date judges it.
    if (hour > 23 || minute > 59 || second > 59 ||
        !is_valid_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) {
        return std::nullopt;
    }
    MessageDate date;
    // The offset is not applied here: "10:00 +0200" and "10:00 +0000" give the same clock_micros
    // and differ only in offset_seconds.
    date.clock_micros =
        (days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second) *
        kMicrosPerSecond;
    c.skip_cfws();
    const char sign = c.peek();
    if (sign == '+' || sign == '-') {
        ++c.pos;
        int zone = 0;
        if (c.digits(zone, 4) != 4) {
            return std::nullopt;
        }
        // "+0530" gives 5 hours and 30 minutes, that is 19800 seconds; "-0700" gives -25200.
        const int hours = zone / 100;
        const int minutes = zone % 100;
        if (minutes > 59) {
            return std::nullopt;
        }
        // "-0000" leaves offset_seconds unset, whereas "+0000" sets it to 0. A zone offset is thus
        // recorded only when the sign allows it.
        if (!(sign == '-' && zone == 0)) {
            date.offset_seconds = (hours * 3600 + minutes * 60) * (sign == '-' ? -1 : 1);
        }
    } else if (std::isalpha(static_cast<unsigned char>(sign))) {
        const size_t start = c.pos;
        const std::string_view name = c.word();
        // A zone name missing from kZones, such as "CET", is consumed but leaves the offset unset.
        if (auto hours = named_zone(name)) {
            date.offset_seconds = *hours * 3600;
        } else if (is_day_name(name)) {
            c.pos = start;  // the start of a repeated date-time, not a zone
        }
    }
    c.skip_cfws();
    return date;
}

}  // namespace

std::optional<MessageDate> parse_rfc5322_date(std::string_view text) {
    Cursor c{text};
    auto date = parse_one(c);
    if (!date) {
        return std::nullopt;
    }
    // Commas and white space between two date-times are skipped.
    while (!c.done() && (c.peek() == ',' || std::isspace(static_cast<unsigned char>(c.peek())))) {
        ++c.pos;
    }
    if (!c.done()) {
        // Only a second, complete date-time may follow.
        Cursor rest{text.substr(c.pos)};
        // The second date-time is only checked, never returned. Anything after it, or a malformed
        // one, rejects the whole header.
        if (!parse_one(rest) || !rest.done()) {
            return std::nullopt;
        }
    }
    return date;
}
