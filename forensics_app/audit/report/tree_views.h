#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"
#include "audit/report/html_out.h"

// AuditData whose JSON has a shape the trees cannot read (a document, item, folder or parameter
// that is not an object; a folder reference that is neither an object nor null). Ends the export.
class AuditDataShapeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The tree drawn below an entry, chosen by its operation.
enum class TreeKind { affected_items, mail_items, inbox_rule, generic };
TreeKind tree_kind_for(std::string_view operation);

// The description shown behind the "?" of an operation's sub-tab.
std::string_view operation_description(std::string_view operation);

// Rows in ascending DateTime, missing times last, ties in the given order.
std::vector<uint32_t> order_by_time(const AuditTable& table, std::vector<uint32_t> rows);

// One operation group of the Digested Information tab.
struct OperationGroup {
    std::string operation;       // "Unknown" for rows without an Operation
    std::vector<uint32_t> rows;  // in time order
};
// The view's rows grouped by Operation, groups in byte order of their names.
std::vector<OperationGroup> digested_groups(const AuditView& view);

// Writes the lines of one operation group's tree (entry lines and the lines of its kind) into
// `out`, or only collects when `out` is null, appending the message identifiers that the
// affected-items and mail-items kinds find to `ids`.
void write_group_tree(std::string* out, const AuditTable& table, const OperationGroup& group,
                      std::vector<std::string>& ids);

// The Digested Information fragment.
void write_digested_fragment(HtmlOut& out, const AuditView& view);
// The Timeline fragment: every row of the view in time order.
void write_timeline_fragment(HtmlOut& out, const AuditView& view);
