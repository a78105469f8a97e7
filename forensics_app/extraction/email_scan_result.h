#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extraction/keyword_matcher.h"
#include "extraction/message_date.h"

// The text around the first occurrence of a keyword in one source of a message.
struct KeywordSnippet {
    std::string source;   // "Subject", "Email Body", an attachment's name or an item inside one
    std::string keyword;  // as the keyword list has it
    std::string text;     // the occurrence with a few words either side, on one line
};

// The record of one matched message and what its scan found. Fields in report order.
struct EmailScanResult {
    std::string message_id;  // without angle brackets, lower-cased
    // The Date header parsed; without a usable header, the local time of processing (zone-less,
    // with microseconds).
    MessageDate date;
    std::string subject;        // "N/A" without a Subject header
    std::string author;         // "N/A" without a From header
    std::string recipients;     // To, Cc, Bcc joined by ", "; "N/A" when all are empty
    std::string delivery_time;  // "YYYY-MM-DD HH:MM:SS", the raw Date value, or "N/A"
    // Per source ("Subject", "Email Body", then attachment names, with "outer.zip › inner.pdf"
    // for an item inside a container): the keywords found, in list order.
    std::vector<std::pair<std::string, KeywordCounts>> sensitive_matches;
    std::vector<std::pair<std::string, std::string>> attachment_scan_results;  // always empty
    std::vector<std::string> scan_errors;
    uint64_t total_matches = 0;
    // Per saved attachment its file path, then "Email Body" with the path of the message copy.
    std::vector<std::pair<std::string, std::string>> file_paths;
    // Per source and keyword found, the text around its first occurrence, in scan order.
    std::vector<KeywordSnippet> snippets;
    // Per source whose reader says how it read it ("pages 2, 3 read by OCR"), in scan order.
    std::vector<std::pair<std::string, std::string>> reader_notes;

    // Stores counts under `source`, replacing earlier counts of the same source in place.
    void set_matches(const std::string& source, KeywordCounts counts);
    void set_file_path(const std::string& source, const std::string& path);
};
