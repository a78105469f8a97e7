#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "audit/accessed_items.h"
#include "audit/audit_table.h"
#include "common/access_log.h"
#include "common/mailbox_action.h"

// The accessed items and the audit table written out for other tools: the items as CSV, and
// both as JSON lines that Timesketch imports (one object per line with `message`, `datetime` and
// `timestamp_desc`, then the row's own fields). Every file is written whole or not at all.

struct ExportOutcome {
    bool ok = false;
    std::string error;        // why the file could not be written
    size_t written = 0;       // rows or lines written
    size_t without_time = 0;  // Timesketch: rows left out because they have no time
};

// The items at `order` (indices into log.items; all in order when empty), with the view's
// columns under its headings. Times are ISO 8601 with the offset of `format`'s zone; the
// network column comes from `networks` (empty without them).
ExportOutcome write_accessed_items_csv(const AccessLog& log, const std::vector<uint32_t>& order,
                                       const std::filesystem::path& path, ItemTimeFormat& format,
                                       const ItemNetworks* networks = nullptr);

// Timesketch lines for the items at `order` (all when empty), then one for each of the log's
// actions (rules, forwarding, sending, deleting, searching, granting, app consents) in table
// order, whichever items are chosen. Timesketch needs a time on every event: an item or action
// without one is left out and counted in `without_time`.
// Each line's `network` field is the client address's entry in `networks` (empty without one);
// its `item_id` the item's store Id, read again from `table` (the table the log was built from)
// where the log did not keep it (see StoreIds).
ExportOutcome write_items_timesketch(const AccessLog& log, const std::vector<uint32_t>& order,
                                     const std::filesystem::path& path,
                                     const ItemNetworks* networks = nullptr,
                                     const AuditTable* table = nullptr);

// Timesketch lines for every row of `table` (DateTime as `datetime`, every column as a field;
// a missing cell is null). Rows without a DateTime are left out and counted.
ExportOutcome write_table_timesketch(const AuditTable& table, const std::filesystem::path& path);

// One line (without its line break) for an item, and for a table row; nothing without a time.
std::string item_timesketch_line(const AccessLog& log, const AccessedItem& item,
                                 const ItemNetworks* networks = nullptr,
                                 std::string_view item_id = {});
std::string table_timesketch_line(const AuditTable& table, uint32_t row);
// One line for an action: its detail as `message`, its kind in `timestamp_desc` ("Inbox rule
// changed", "Message sent", ...), then its operation, context, what it named and its record.
std::string action_timesketch_line(const AccessLog& log, const MailboxAction& action,
                                   const ItemNetworks* networks = nullptr);
// The `timestamp_desc` of an action of `kind`.
std::string_view action_timestamp_desc(ActionKind kind);

// An instant as Timesketch's `datetime`: 2024-01-01T10:00:00+00:00 (microseconds shown when
// there are any).
std::string timesketch_datetime(int64_t micros);
