#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/email_scan_result.h"

// What the results window and the HTML page show of the records: the shared date order, the
// summary counts and the text of each cell. Both views use these, so their rows agree.

// Where a record's date sits in the date order. A zoned date counts by the instant it denotes; a
// zone-less one by its clock value read as if it were UTC. The two kinds therefore interleave on
// one time line, and a zoned and a zone-less date with the same key are equal (their records keep
// their run order).
int64_t date_order_key(const MessageDate& date);
// The records' positions in date order, earliest first; equal dates keep their run order.
std::vector<std::size_t> date_order(const std::vector<EmailScanResult>& records);

struct ScanSummary {
    std::size_t total_emails = 0;
    std::size_t emails_with_matches = 0;
    std::size_t emails_with_errors = 0;
};
ScanSummary scan_summary(const std::vector<EmailScanResult>& records);
// "Total Emails: 3 | With Sensitive Matches: 1 | With Scan Errors: 2"
std::string summary_line(const ScanSummary& summary);

// "sensitive", "scan_error" or "normal".
const char* row_class(const EmailScanResult& record);

// "YYYY-MM-DD HH:MM" on the date's own clock.
std::string date_cell(const MessageDate& date);
// The subject, or its first `limit` code points and "..." when it is longer.
std::string shortened_subject(std::string_view subject, std::size_t limit = 60);
// The first `count` code points of a UTF-8 text (invalid bytes count as one each).
std::string first_code_points(std::string_view text, std::size_t count);

// Each keyword once with its total over all sources, "keyword(total)", in order of first
// occurrence; joined by ", " in lines of `per_line` entries. "0" without matches.
std::string keyword_totals(const EmailScanResult& record, std::size_t per_line);
// One source's counts as "keyword (count)", joined by ", " in lines of `per_line` entries
// (0: one line).
std::string source_keywords(const KeywordCounts& counts, std::size_t per_line);
std::uint64_t source_total(const KeywordCounts& counts);

// The record's file path for a source, or nullptr.
const std::string* file_path_for(const EmailScanResult& record, std::string_view source);
