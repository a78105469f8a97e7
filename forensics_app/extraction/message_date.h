#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The date of a matched message: the clock value as written (microseconds since 1970-01-01 on
// that clock), with the UTC offset when the header gives a usable zone.
struct MessageDate {
    int64_t clock_micros = 0;
    std::optional<int> offset_seconds;

    // "YYYY-MM-DD HH:MM:SS" of the clock value.
    std::string clock_text() const;
    bool operator==(const MessageDate&) const = default;
};
