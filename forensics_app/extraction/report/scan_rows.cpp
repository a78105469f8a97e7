/*
 * Computes what both result views show of the run's records: a date order of record positions,
 * summary counts, a row class, and the text of date, subject and keyword cells. date_order sorts
 * positions by date_order_key and leaves the records where they are, so callers read records
 * through the returned positions. The keyword cells share join_in_lines for their line breaking,
 * and first_code_points cuts UTF-8 only at sequence boundaries, so a shortened subject never ends
 * inside a character.
 */
#include "extraction/report/scan_rows.h"

#include <algorithm>
#include <numeric>

#include "common/date_time.h"

int64_t date_order_key(const MessageDate& date) {
    if (date.offset_seconds) {
        // Subtracting the offset gives the UTC instant in microseconds: a clock of 10:00 with
        // offset +3600 s yields the key for 09:00, so it sorts before a zone-less 09:30.
        return date.clock_micros - int64_t{*date.offset_seconds} * kMicrosPerSecond;
    }
    return date.clock_micros;
}

std::vector<std::size_t> date_order(const std::vector<EmailScanResult>& records) {
    std::vector<std::size_t> order(records.size());
    // Positions 0..n-1 are sorted, not the records, and stable_sort keeps run order among equal
    // keys.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        return date_order_key(records[a].date) < date_order_key(records[b].date);
    });
    return order;
}

ScanSummary scan_summary(const std::vector<EmailScanResult>& records) {
    ScanSummary summary;
    summary.total_emails = records.size();
    for (const EmailScanResult& r : records) {
        // The two counts are independent: a record with matches and scan errors counts in both, so
        // their sum can exceed total_emails.
        summary.emails_with_matches += r.total_matches > 0 ? 1 : 0;
        summary.emails_with_errors += r.scan_errors.empty() ? 0 : 1;
    }
    return summary;
}

std::string summary_line(const ScanSummary& summary) {
    return "Total Emails: " + std::to_string(summary.total_emails) +
           " | With Sensitive Matches: " + std::to_string(summary.emails_with_matches) +
           " | With Scan Errors: " + std::to_string(summary.emails_with_errors);
}

const char* row_class(const EmailScanResult& record) {
    // Matches take precedence, so a record with both matches and scan errors is "sensitive", never
    // "scan_error".
    if (record.total_matches > 0) {
        return "sensitive";
    }
    return record.scan_errors.empty() ? "normal" : "scan_error";
}

std::string date_cell(const MessageDate& date) {
    // Only clock_micros is formatted, so the offset plays no part, and the first 16 characters are
    // the "YYYY-MM-DD HH:MM" part.
    return format_datetime(date.clock_micros, ' ').substr(0, 16);
}

std::string first_code_points(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        // The lead byte gives the expected length: 0xC3 gives 2, 0xE2 gives 3, and a continuation
        // byte (0x80 to 0xBF) in lead position gives 1.
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
        // A cut sequence or a stray continuation byte counts as one unit per byte.
        std::size_t i = 1;
        while (i < length && pos + i < text.size() &&
               (static_cast<unsigned char>(text[pos + i]) & 0xC0) == 0x80) {
            ++i;
        }
        // For "\xE2\x82A", length is 3 but i stops at 2, so pos moves one byte; the next step then
        // takes 0x82 alone, and 'A' is the third unit.
        pos += i < length ? 1 : length;
    }
    return std::string(text.substr(0, pos));
}

std::string shortened_subject(std::string_view subject, std::size_t limit) {
    std::string head = first_code_points(subject, limit);
    // Equal byte sizes mean nothing was cut, so a subject of exactly `limit` code points gets no
    // "...".
    if (head.size() == subject.size()) {
        return head;
    }
    return head + "...";
}

namespace {

std::string join_in_lines(const std::vector<std::string>& entries, std::size_t per_line) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            // A newline goes before every per_line-th entry, otherwise ", ": per_line 2 with a, b,
            // c gives "a, b\nc"; per_line 0 never breaks.
            text += per_line != 0 && i % per_line == 0 ? "\n" : ", ";
        }
        text += entries[i];
    }
    return text;
}

}  // namespace

std::string keyword_totals(const EmailScanResult& record, std::size_t per_line) {
    if (record.sensitive_matches.empty()) {
        return "0";
    }
    std::vector<std::pair<std::string, std::uint64_t>> totals;
    for (const auto& [source, counts] : record.sensitive_matches) {
        for (const KeywordCount& kc : counts) {
            // A linear search keeps the order of first occurrence; its cost grows with the square
            // of the number of distinct keywords.
            auto it = std::find_if(totals.begin(), totals.end(),
                                   [&kc](const auto& t) { return t.first == kc.keyword; });
            if (it == totals.end()) {
                totals.emplace_back(kc.keyword, kc.count);
            } else {
                it->second += kc.count;
            }
        }
    }
    std::vector<std::string> entries;
    entries.reserve(totals.size());
    for (const auto& [keyword, total] : totals) {
        // No space before the parenthesis here, unlike source_keywords' "keyword (count)".
        entries.push_back(keyword + "(" + std::to_string(total) + ")");
    }
    return join_in_lines(entries, per_line);
}

std::string source_keywords(const KeywordCounts& counts, std::size_t per_line) {
    std::vector<std::string> entries;
    entries.reserve(counts.size());
    for (const KeywordCount& kc : counts) {
        entries.push_back(kc.keyword + " (" + std::to_string(kc.count) + ")");
    }
    return join_in_lines(entries, per_line);
}

std::uint64_t source_total(const KeywordCounts& counts) {
    std::uint64_t total = 0;
    for (const KeywordCount& kc : counts) {
        total += kc.count;
    }
    return total;
}

const std::string* file_path_for(const EmailScanResult& record, std::string_view source) {
    // The first source with that name wins; the pointer refers into record.file_paths and stays
    // valid only while the record and its list are unchanged.
    for (const auto& [name, path] : record.file_paths) {
        if (name == source) {
            return &path;
        }
    }
    return nullptr;
}
