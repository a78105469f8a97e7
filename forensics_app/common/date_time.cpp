/*
 * Converts between proleptic Gregorian dates and day counts since 1970-01-01, and between text and
 * microsecond instants. parse_iso_datetime checks the date with is_valid_date and turns it into
 * days with days_from_civil, then adds the time, the fraction and the zone offset.
 * format_datetime_to goes the other way through civil_from_days, splitting off the sub-second part
 * first so that negative instants fall on the right second. Nothing here keeps state between
 * calls.
 */
#include "common/date_time.h"

#include <cctype>

// Counts years from March so the leap day comes last: January and February belong to the previous
// year, a 400-year era holds 146097 days, and the sum is shifted so that 1970-01-01 gives 0. For
// 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
// 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Floors the division for negative years, so year -1 lies in era -1 rather than era 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil with the same March-based year: the month comes from the day within
// that year and is moved back to January-based numbering, and January and February add one to the
// year.
void civil_from_days(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

bool is_valid_date(int64_t year, unsigned month, unsigned day) {
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // February is taken as 28 days and raised to 29 in a leap year (divisible by 4 but not by 100,
    // or by 400), so 2000-02-29 is valid and 1900-02-29 is not.
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned last = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= last;
}

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t count, int& value) {
    // Fails without moving pos when the text is too short or holds a non-digit, though on a
    // non-digit value keeps the digits read so far.
    if (pos + count > s.size()) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::optional<int64_t> parse_iso_datetime(std::string_view text) {
    const std::string_view s = trim(text);
    size_t pos = 0;
    int year = 0, month = 0, day = 0;
    if (!digits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-' ||
        !digits(s, pos, 2, month) || pos >= s.size() || s[pos++] != '-' ||
        !digits(s, pos, 2, day)) {
        return std::nullopt;
    }
    if (!is_valid_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) {
        return std::nullopt;
    }
    // With no time part the instant is midnight UTC of the date, before any offset.
    int hour = 0, minute = 0, second = 0;
    int64_t fraction = 0;
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
        ++pos;
        if (!digits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' ||
            !digits(s, pos, 2, minute)) {
            return std::nullopt;
        }
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!digits(s, pos, 2, second)) {
                return std::nullopt;
            }
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                // Only the first six digits are kept and shorter fractions are scaled up: ".5"
                // gives 5, then 500000 microseconds; ".1234567" gives 123456.
                size_t count = 0;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    if (count < 6) {
                        fraction = fraction * 10 + (s[pos] - '0');
                    }
                    ++count;
                    ++pos;
                }
                // A separator with no digit after it is rejected.
                if (count == 0) {
                    return std::nullopt;
                }
                for (size_t i = count; i < 6; ++i) {
                    fraction *= 10;
                }
            }
        }
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
    }
    int64_t offset_seconds = 0;
    if (pos < s.size()) {
        const char zone = s[pos];
        // 'Z' is accepted only as the last character; anything after it falls to the final else
        // and fails.
        if ((zone == 'Z' || zone == 'z') && pos + 1 == s.size()) {
            ++pos;
        } else if (zone == '+' || zone == '-') {
            ++pos;
            int oh = 0, om = 0;
            if (!digits(s, pos, 2, oh)) {
                return std::nullopt;
            }
            // The colon is optional and the minutes may be absent, so +05, +0530 and +05:30 all
            // parse.
            if (pos < s.size() && s[pos] == ':') {
                ++pos;
            }
            if (pos < s.size() && !digits(s, pos, 2, om)) {
                return std::nullopt;
            }
            if (oh > 23 || om > 59 || pos != s.size()) {
                return std::nullopt;
            }
            offset_seconds = (oh * 3600 + om * 60) * (zone == '-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (pos != s.size()) {
        return std::nullopt;
    }
    const int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to reach UTC: 12:00+02:00 becomes 10:00.
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
    return seconds * kMicrosPerSecond + fraction;
}

int64_t micros_of_second(int64_t micros) {
    const int64_t r = micros % kMicrosPerSecond;
    return r < 0 ? r + kMicrosPerSecond : r;
}

void format_datetime_to(int64_t micros, char separator, char* out) {
    // Subtracting the non-negative sub-second part first makes the division exact and rounds down.
    // For -1 microsecond this gives second -1, and the correction below turns day 0 with rest -1
    // into day -1 with rest 86399, that is 1969-12-31 23:59:59.
    const int64_t seconds = (micros - micros_of_second(micros)) / kMicrosPerSecond;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    auto put = [&out](int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += width;
    };
    // Years below 0 print as 0000 and years past 9999 keep only their last four digits, so the
    // output is always 19 bytes.
    put(year < 0 ? 0 : year % 10000, 4);
    *out++ = '-';
    put(month, 2);
    *out++ = '-';
    put(day, 2);
    *out++ = separator;
    put(rest / 3600, 2);
    *out++ = ':';
    put(rest / 60 % 60, 2);
    *out++ = ':';
    put(rest % 60, 2);
}

std::string format_datetime(int64_t micros, char separator) {
    std::string text(19, '\0');
    format_datetime_to(micros, separator, text.data());
    return text;
}
