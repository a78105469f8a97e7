#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"

// The audit records of a JSON file, as the portal's CSV export would hold them.
//
// Understood: a page of Graph's audit log query results ({"value": [records]}, each record with
// its AuditData in the member `auditData`), a content blob of the Office 365 Management Activity
// API (an array of AuditData objects), and JSON lines, one record (or one page) per line, of
// either kind. Pages and arrays may follow one another in one file.
//
// The text is scanned once and nothing is copied: each row's AuditData cell is the byte range
// of the record's AuditData object in `text`, and RecordId, Operation, UserId and RecordType are
// the byte ranges of the AuditData's Id, Operation, UserId and RecordType values (the Graph
// envelope's id, operation, userPrincipalName and auditLogRecordType where the AuditData lacks
// them). Only a value written with escapes is unescaped into memory of its own. CreationDate and
// the two AssociatedAdminUnits columns are left missing, as the load fills or leaves them.
struct JsonRecordsResult {
    std::shared_ptr<AuditTable> table;  // null when the text holds none of the shapes
    std::string error;
    std::string shape;                  // what the text was read as, for the load's notes
    std::vector<std::string> problems;  // parts of the text that could not be read
    unsigned scanned_parts = 1;         // parts of the text whose records were scanned at once
    bool ok() const { return table != nullptr; }
};

// Whether `text` (after a UTF-8 byte-order mark and white space) starts like JSON.
bool looks_like_json(std::string_view text);

// Reads the records. `owner` keeps `text` alive for as long as the table's cells need it. JSON
// lines are scanned in parts on `threads` threads (0: one per core); any other text from 1 MiB
// on in two halves at once when a record is found to start near its middle.
JsonRecordsResult read_json_records(std::shared_ptr<const void> owner, std::string_view text,
                                    unsigned threads = 0);

// The words of the error for a file of none of the shapes the loader reads.
std::string unknown_shape_message();

// Appends the text of a JSON string's contents (between the quotes, escapes still in it).
void append_json_unescaped(std::string_view raw, std::string& out);
