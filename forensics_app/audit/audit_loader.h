#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "audit/audit_table.h"

// A loaded table, or why the file could not be read.
struct AuditLoadResult {
    std::shared_ptr<AuditTable> table;
    std::string error;
    bool ok() const { return table != nullptr; }
};

// Reads an audit-log CSV export into a table of its columns (no derived columns yet).
// `threads` 0 means one per core.
AuditLoadResult read_audit_csv(const std::string& path, unsigned threads = 0);
// The same for bytes already in memory.
AuditLoadResult parse_audit_csv(std::string bytes, unsigned threads = 0);

struct ProcessOutcome {
    bool audit_data_missing = false;  // the table has no AuditData column
};

// Adds or refills the derived columns ClientIPAddress, CreationDate (UTC) and DateTime from
// each row's AuditData document.
ProcessOutcome process_audit_data(AuditTable& table, unsigned threads = 0);

// Rewrites CreationDate from DateTime: in UTC, or in `zone` when `local` is set and the zone is
// not "UTC". A zone that cannot be converted leaves "YYYY-MM-DD HH:MM:SS" UTC values.
void update_display_dates(AuditTable& table, bool local, std::string_view zone);
