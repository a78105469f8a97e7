#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A message's date: the clock value as written (microseconds since 1970-01-01 on that clock),
// with the UTC offset when the header gives a usable zone.
struct MessageDate {
    int64_t clock_micros = 0;
    std::optional<int> offset_seconds;

    // "YYYY-MM-DD HH:MM:SS" of the clock value.
    std::string clock_text() const;
    bool operator==(const MessageDate&) const = default;
};

// Reads an RFC 5322 date-time: optional day name, day, month name, 2- or 4-digit year,
// HH:MM[:SS], then a numeric zone or a zone name. UT/UTC/GMT/Z and the US zone names give their
// offsets; -0000, no zone or another name give a zone-less value. A header that holds the same
// date-time twice (as some PST converters write) reads as its first. Out-of-range fields, a
// missing part or trailing text do not parse.
std::optional<MessageDate> parse_rfc5322_date(std::string_view text);
