#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"

// Calls `found` for every match of <[A-Za-z0-9@.]+> in `text`, left to right, without overlap.
void for_each_message_id_match(std::string_view text,
                               const std::function<void(std::string_view)>& found);

struct HandoffCounters {
    size_t total_rows = 0;
    size_t mailaccess_count = 0;
    size_t debug_audit_entries = 0;
    size_t debug_folders_processed = 0;
    size_t debug_folder_items_processed = 0;
    size_t debug_internetmsgid_found = 0;
    size_t debug_itemid_found = 0;
    size_t debug_regex_fallback = 0;
    size_t debug_backup_ids = 0;
};

struct HandoffResult {
    enum class Status { no_data, no_operations_column, found, none_found, failed };
    Status status = Status::no_data;
    std::string columns_list;       // ['RecordId', 'Operation', ...]
    std::string operations_column;  // the column that was used
    HandoffCounters counters;
    std::vector<std::string> ids;  // distinct, in the order first found
    std::string error;             // the failure's description
};

// How far the collection has got: row visits done of all (each MailItemsAccessed row is visited
// once for its JSON and once per column searched for identifiers); called now and then.
using HandoffProgress = std::function<void(size_t rows_done, size_t rows_total)>;

// The hand-off's operations column: the first column whose name contains "operation" in any
// letter case; nullptr when none does.
const AuditTable::Column* find_operations_column(const AuditTable& table);
// Whether the hand-off takes a row of this operation as a MailItemsAccessed row: the cell
// contains "MailItemsAccessed" (case matters).
inline bool is_mail_items_accessed(std::string_view operation) {
    return operation.find("MailItemsAccessed") != std::string_view::npos;
}
// The rows of `view` the hand-off takes as MailItemsAccessed rows, in view order.
std::vector<uint32_t> mail_items_accessed_rows(const AuditView& view,
                                               const AuditTable::Column& operations);

// Collects the message identifiers named by the MailItemsAccessed rows of a view.
HandoffResult collect_message_ids(const AuditView& view, const HandoffProgress& progress = {});

// The texts of the summary box and of the box shown when nothing was found.
std::string handoff_summary(const HandoffResult& result);
std::string handoff_none_found(const HandoffResult& result);
// The error box's text of a hand-off that failed (no operations column, or a failure while
// collecting); empty for any other status.
std::string handoff_failure(const HandoffResult& result);
