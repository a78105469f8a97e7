#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_table.h"

// The most rows the compliance portal puts in one export.
inline constexpr size_t kPortalExportLimit = 50'000;
// Search-UnifiedAuditLog's result size when none is asked for, and the most one call returns.
inline constexpr size_t kCmdletDefaultResultSize = 100;
inline constexpr size_t kCmdletMaxResultSize = 5'000;

// Renames the columns that older portal exports and PowerShell's Search-UnifiedAuditLog |
// Export-Csv name differently: Operations → Operation, UserIds → UserId, Identity → RecordId,
// each only when the table lacks the usual name. Returns the renamings as "Operations →
// Operation".
std::vector<std::string> apply_column_aliases(AuditTable& table);

// What a cmdlet export says about its search: the highest ResultIndex of its rows and the
// ResultCount the search reported (the highest one given).
struct ResultRange {
    uint64_t highest_index = 0;
    uint64_t count = 0;
};
// Nothing when the table lacks either column or neither holds a number.
std::optional<ResultRange> cmdlet_result_range(const AuditTable& table);

// The columns the grid needs that the table lacks: RecordId, Operation, CreationDate,
// ClientIPAddress, in that order.
std::vector<std::string> missing_grid_columns(const AuditTable& table);

// The error text for those columns, as the grid words it.
std::string missing_columns_message(const std::vector<std::string>& missing);

// Whether a CSV table is an export of Defender XDR's CloudAppEvents (advanced hunting): it has
// the columns Timestamp, ActionType and RawEventData, and no AuditData.
bool is_cloud_app_events(const AuditTable& table);

// Such an export in the portal export's columns: RawEventData (the record's AuditData, its
// cells shared, not copied) becomes AuditData; RecordId, CreationDate, RecordType, Operation and
// UserId are left to be filled from it at load (process_audit_data with `record_columns`).
std::shared_ptr<AuditTable> cloud_app_events_as_export(const AuditTable& table);
