#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audit/audit_table.h"
#include "audit/report/html_out.h"

// AuditData whose JSON has a shape the trees cannot read (a document, item, folder or parameter
// that is not an object; a folder reference that is neither an object nor null). Raised inside
// the tree of one entry, which then shows its error line; the export goes on.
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

// The id of an operation's panel in the Digested Information tab: "op-" and the bytes of the
// name as the browser reads them (ill-formed UTF-8 as U+FFFD), ASCII letters, digits and '-' as
// they are and every other byte as '_' and two lower-case hex digits. No two names share an id and
// none meets the page's own ids; the page script derives the same id (operationPanelId).
std::string operation_panel_id(std::string_view operation);

// Texts that the coded lines below refer to, each held once, numbered in order of first use.
class LineTexts {
  public:
    uint32_t index_of(std::string_view text);
    const std::deque<std::string>& texts() const { return texts_; }

  private:
    std::deque<std::string> texts_;  // stable addresses: the index views them
    std::unordered_map<std::string_view, uint32_t> index_;
};

// The lines below entries as numbers for the page script to draw: per line, the index of its text
// in LineTexts × 64 + connector × 8 + title class. The connector is the part after the entry's
// prefix: 0 "├──", 1 "└──", 2 "│   ├──", 3 "│   └──", 4 "    ├──", 5 "    └──"; the title classes
// are folder-title, subject-title, rule-title, param-title, item-id (its text without the "..."
// the line shows), info-title, error-title.
class LineCoder {
  public:
    LineCoder(const AuditTable& table, LineTexts& texts);
    ~LineCoder();
    LineCoder(const LineCoder&) = delete;
    LineCoder& operator=(const LineCoder&) = delete;

    // The Digested Information lines below `row`, an entry of the group `operation`; the message
    // identifiers its tree finds are appended to `ids`.
    void digested(uint32_t row, std::string_view operation, std::vector<uint64_t>& lines,
                  std::vector<std::string>& ids);
    // The Timeline's lines below `row` when its tree kind draws them differently there (the
    // mail-items kind); false, with `lines` untouched, when they are the Digested ones.
    bool timeline(uint32_t row, std::string_view operation, std::vector<uint64_t>& lines);

  private:
    class Writers;
    std::unique_ptr<Writers> writers_;
};

// Writes the lines of one operation group's tree (entry lines and the lines of its kind) into
// `out`, or only collects when `out` is null, appending the message identifiers that the
// affected-items and mail-items kinds find to `ids`.
void write_group_tree(std::string* out, const AuditTable& table, const OperationGroup& group,
                      std::vector<std::string>& ids);

// The Digested Information fragment.
void write_digested_fragment(HtmlOut& out, const AuditView& view);
// The same without the trees, which the page script draws from coded lines: sub-tab buttons and
// panels with their headers and empty tree containers; Export IDs hands over
// operationIds(<group>).
void write_digested_frame(HtmlOut& out, const std::vector<OperationGroup>& groups);
// The Timeline fragment: every row of the view in time order.
void write_timeline_fragment(HtmlOut& out, const AuditView& view);
// The same with an empty tree container, which the page script fills.
void write_timeline_frame(HtmlOut& out, const AuditView& view);
