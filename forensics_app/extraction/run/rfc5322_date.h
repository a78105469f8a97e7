#pragma once

#include <optional>
#include <string_view>

#include "extraction/message_date.h"

// Reads an RFC 5322 date-time: optional day name, day, month name, 2- or 4-digit year,
// HH:MM[:SS], then a numeric zone or a zone name. UT/UTC/GMT/Z and the US zone names give their
// offsets; -0000, no zone or another name give a zone-less value. A header that holds the same
// date-time twice (as some PST converters write) reads as its first. Out-of-range fields, a
// missing part or trailing text do not parse.
std::optional<MessageDate> parse_rfc5322_date(std::string_view text);
