#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "extraction/email_scan_result.h"

// Records for the report and window tests, built the way the run builds them.
namespace scan_records {

inline constexpr int64_t kMicros = 1'000'000;

// Microseconds of a clock value given as days since 1970 plus a time of day.
int64_t clock(int64_t days, int hour, int minute, int second, int64_t micros = 0);
MessageDate zoned(int64_t clock_micros, int offset_seconds);
MessageDate zone_less(int64_t clock_micros);

// Keywords "k1(1)".."kN(N)" in one source.
KeywordCounts numbered_keywords(int n);

// Hostile and edge-case records whose evidence files exist under `out`: markup and script end
// tags in subjects, quotes and backslashes, file names with blanks, '#', '%', '?' and non-ASCII,
// sources without files, zoned and zone-less dates, text that is not UTF-8.
std::vector<EmailScanResult> hostile_records(const std::filesystem::path& out);

}  // namespace scan_records
