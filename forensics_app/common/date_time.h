#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Instants are microseconds since 1970-01-01T00:00:00Z.
inline constexpr int64_t kMicrosPerSecond = 1'000'000;

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day);
bool is_valid_date(int64_t year, unsigned month, unsigned day);

// Reads an ISO 8601 date-time: YYYY-MM-DD, then optionally 'T' or ' ' and HH:MM[:SS[.fraction]],
// then optionally 'Z' or an offset (+HH:MM, +HHMM, +HH). Without a zone the value is UTC; with
// one it is converted to UTC. Fractions finer than a microsecond are cut off.
std::optional<int64_t> parse_iso_datetime(std::string_view text);

// "YYYY-MM-DD<sep>HH:MM:SS" of an instant (fractions cut off, not rounded).
std::string format_datetime(int64_t micros, char separator = 'T');
// As format_datetime, writing 19 bytes into `out`.
void format_datetime_to(int64_t micros, char separator, char* out);
// The microseconds within the second, 0..999999.
int64_t micros_of_second(int64_t micros);
