#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"

// An address made safe for file names, element ids and script names: every character but an
// ASCII letter, digit or '_' becomes one '_' (a character of several UTF-8 bytes too; a byte
// that is not UTF-8 counts as one character).
std::string ip_token(std::string_view ip);

// The distinct ClientIPAddress texts in first-seen order; missing cells and "N/A" are left out.
std::vector<std::string> split_addresses(const AuditTable& table);

// A table as CSV text: the header, then the given rows; fields quoted only where needed;
// DateTime as "YYYY-MM-DD HH:MM:SS[.ffffff]"; `eol` ends every line.
void append_table_csv(std::string& out, const AuditTable& table, const std::vector<uint32_t>& rows,
                      std::string_view eol);

struct SplitFile {
    std::string ip;
    std::string file_name;
    bool renamed = false;  // the plain name was already taken by another address in this split
};

struct SplitResult {
    bool no_addresses = false;
    std::vector<SplitFile> written;
    std::string failed_ip;  // set when a write failed; the split stopped there
    // Why: with `failed_ip`, the write failure; without it, why the split could not start (out
    // of memory), before any file was written.
    std::string error;
};

// Rows written so far, of all rows that carry an address; called after each file.
using SplitProgress = std::function<void(size_t rows_written, size_t rows_total)>;

// Writes audit_log_ip_<token>.csv per address into `dir`, replacing files of earlier runs.
// Never throws: running out of memory ends the split like a failed write.
SplitResult split_by_ip(const AuditTable& table, const std::filesystem::path& dir,
                        const SplitProgress& progress = {});
