#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"
#include "audit/row_documents.h"
#include "audit/text_encoding.h"

// A loaded table, or why the file could not be read.
struct AuditLoadResult {
    std::shared_ptr<AuditTable> table;
    std::string error;
    TextEncoding encoding = TextEncoding::utf8;  // how the bytes were read
    size_t repeated_headers = 0;                 // data rows that repeated the header line
    std::string shape{};  // what other than an export's CSV the file was read as
    // Parts of the file that could not be read (JSON that breaks off, lines left out).
    std::vector<std::string> problems{};
    // RecordId, RecordType, Operation and UserId are to be taken from each row's AuditData.
    bool record_columns_from_audit_data = false;
    bool ok() const { return table != nullptr; }
};

// Reads an audit-log CSV export into a table of its columns (no derived columns yet). The text
// may be UTF-8 (with or without byte-order mark), UTF-16 LE or BE with a byte-order mark, or
// else Windows-1252; comma-, tab- or semicolon-separated (see parse_csv). Data rows that repeat
// the header line (files joined end to end) are left out. The file is mapped, not copied: cells
// point into it. `threads` 0 means one per core.
AuditLoadResult read_audit_csv(const std::string& path, unsigned threads = 0);
// The same for bytes already in memory.
AuditLoadResult parse_audit_csv(std::string bytes, unsigned threads = 0);

// Reads an audit log of any shape the program knows, told apart by its content: a CSV export
// (as read_audit_csv), JSON records of Graph's audit log query or of the Management Activity
// API, JSON lines of either (see read_json_records), or a Defender XDR CloudAppEvents CSV
// export (see cloud_app_events_as_export). The table has the portal export's columns.
AuditLoadResult read_audit_log(const std::string& path, unsigned threads = 0);
AuditLoadResult parse_audit_log(std::string bytes, unsigned threads = 0);

struct ProcessOutcome {
    bool audit_data_missing = false;  // the table has no AuditData column
    size_t unreadable = 0;            // rows whose AuditData is present but no JSON object
    bool record_ids_derived = false;  // RecordId was added from AuditData's Id
    bool operations_derived = false;  // Operation was added from AuditData's Operation
    TextColumn audit_ids;             // with `keep_ids`: each row's AuditData Id, if any
};

// Adds or refills the derived columns ClientIPAddress, CreationDate (UTC) and DateTime from
// each row's AuditData document; adds RecordId (AuditData's Id) and Operation (AuditData's
// Operation) when the table lacks them. With `record_columns`, RecordId, RecordType, Operation
// and UserId are (re)filled from AuditData's Id, RecordType, Operation and UserId in place. Every
// document is parsed once. A `sink` is given every row's document on the way (not for a table
// without AuditData or whose operations column holds times): see RowDocumentSink.
ProcessOutcome process_audit_data(AuditTable& table, unsigned threads = 0, bool keep_ids = false,
                                  bool record_columns = false, RowDocumentSink* sink = nullptr);

// Rewrites CreationDate from DateTime: in UTC, or in `zone` when `local` is set and the zone is
// not "UTC". A zone that cannot be converted leaves "YYYY-MM-DD HH:MM:SS" UTC values.
void update_display_dates(AuditTable& table, bool local, std::string_view zone);
