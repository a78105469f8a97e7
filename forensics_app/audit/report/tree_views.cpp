/*
 * Builds the report's Digested Information and Timeline trees from audit table rows, either as
 * HTML text or as numeric line codes for the page script. digested_groups buckets the view's rows
 * by Operation and order_by_time sorts each bucket. tree_kind_for then picks how a row's AuditData
 * JSON is read. TreeWriter parses that JSON with simdjson and emits each line through line(): a
 * number when code_into has set a code vector, otherwise an HTML div when it has an output string.
 * kind_lines rolls back a partly drawn entry on shape errors. LineCoder holds two TreeWriters that
 * share one LineTexts table, so a repeated title is stored once.
 */
#include "audit/report/tree_views.h"

#include <simdjson.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "audit/audit_fields.h"
#include "audit/report/entry_annotation.h"
#include "audit/report/report_text.h"

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// A branch ends each line. Each outer level adds one prefix, which carries the vertical bar only
// while that outer entry has later siblings.
constexpr std::string_view kBranch = "\u251c\u2500\u2500";      // ├──
constexpr std::string_view kLastBranch = "\u2514\u2500\u2500";  // └──
constexpr std::string_view kPrefix = "\u2502   ";               // │ and three blanks
constexpr std::string_view kBlankPrefix = "    ";

std::string_view branch(bool last) {
    return last ? kLastBranch : kBranch;
}
std::string_view prefix(bool last) {
    return last ? kBlankPrefix : kPrefix;
}

// Any failed lookup, such as a missing key, gives nothing. Callers tell absent from null with
// is_null.
std::optional<element> member(object obj, std::string_view key) {
    element value;
    if (obj.at_key(key).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// An object member that may be absent or null (both: no members).
std::optional<object> object_member(object obj, std::string_view key) {
    auto value = member(obj, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    object result;
    if (value->get_object().get(result) != simdjson::SUCCESS) {
        // TreeWriter::kind_lines catches AuditDataShapeError and turns the whole entry into its
        // error line.
        throw AuditDataShapeError("AuditData member '" + std::string(key) +
                                  "' is neither an object nor null");
    }
    return result;
}

object as_object(element value, std::string_view what) {
    object result;
    if (value.get_object().get(result) != simdjson::SUCCESS) {
        throw AuditDataShapeError("AuditData " + std::string(what) + " is not an object");
    }
    return result;
}

// A text member; absent or null gives the default, a non-text value its JSON.
std::string text_member(std::optional<object> obj, std::string_view key,
                        std::string_view fallback) {
    if (!obj) {
        return std::string(fallback);
    }
    auto value = member(*obj, key);
    if (!value || value->is_null()) {
        return std::string(fallback);
    }
    std::string_view text;
    if (value->get_string().get(text) == simdjson::SUCCESS) {
        return std::string(text);
    }
    // Numbers, booleans, lists and objects come back as compact JSON; for example, 42 gives "42".
    return simdjson::minify(*value);
}

// A non-empty text member, or nothing.
std::optional<std::string_view> non_empty_text(object obj, std::string_view key) {
    auto value = member(obj, key);
    std::string_view text;
    if (value && value->get_string().get(text) == simdjson::SUCCESS && !text.empty()) {
        return text;
    }
    return std::nullopt;
}

enum class ListState { absent, null, list };

// A list member: absent, null, or a list (anything else cannot be read).
ListState list_member(object obj, std::string_view key, array& list) {
    auto value = member(obj, key);
    if (!value) {
        return ListState::absent;
    }
    if (value->is_null()) {
        return ListState::null;
    }
    if (value->get_array().get(list) != simdjson::SUCCESS) {
        // This throws like the object helpers, so kind_lines turns the entry into its error line.
        throw AuditDataShapeError("AuditData member '" + std::string(key) + "' is not a list");
    }
    return ListState::list;
}

// A missing item, a missing or null ParentFolder, or a missing or null Path all give "Unknown
// Path". A ParentFolder that is neither an object nor null throws.
std::string parent_folder_path(std::optional<object> item) {
    if (!item) {
        return "Unknown Path";
    }
    return text_member(object_member(*item, "ParentFolder"), "Path", "Unknown Path");
}

// InternetMessageId wins over Id. An empty result means neither is a non-empty text, and callers
// then record no ID.
std::string_view identifier_of(object item) {
    if (auto id = non_empty_text(item, "InternetMessageId")) {
        return *id;
    }
    if (auto id = non_empty_text(item, "Id")) {
        return *id;
    }
    return {};
}

// For example, "a/b/c" gives "c"; an id ending in '/' gives an empty view.
std::string_view after_last_slash(std::string_view id) {
    const size_t slash = id.rfind('/');
    return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

// The numbers of connectors and title classes in coded lines (see LineCoder).
constexpr std::string_view kTitleClasses[] = {"folder-title", "subject-title", "rule-title",
                                              "param-title",  "item-id",       "info-title",
                                              "error-title"};
// This is the place of "item-id" in kTitleClasses and must move with it.
constexpr uint64_t kItemIdClass = 4;
// Put before every item-id title; line_code strips it again, so the texts table holds the bare
// identifier.
constexpr std::string_view kItemIdMark = "...";

// Gives the place in kTails, 0 to 5, which fits the three bits line_code keeps for it. For
// example, kPrefix followed by kLastBranch is 3. The entry prefix is never part of this tail,
// because line() passes only connector_tail here.
uint64_t connector_number(std::string_view tail) {
    static const std::string kTails[] = {
        std::string(kBranch),
        std::string(kLastBranch),
        std::string(kPrefix) + std::string(kBranch),
        std::string(kPrefix) + std::string(kLastBranch),
        std::string(kBlankPrefix) + std::string(kBranch),
        std::string(kBlankPrefix) + std::string(kLastBranch),
    };
    for (uint64_t i = 0; i < std::size(kTails); ++i) {
        if (kTails[i] == tail) {
            return i;
        }
    }
    // Any other tail, such as one with two levels of prefix, has no code.
    throw std::logic_error("tree line with an unknown connector");
}

// The result is 0 to 6, which fits the low three bits of a line code.
uint64_t title_class_number(std::string_view title_class) {
    for (uint64_t i = 0; i < std::size(kTitleClasses); ++i) {
        if (kTitleClasses[i] == title_class) {
            return i;
        }
    }
    throw std::logic_error("tree line with an unknown title class");
}

// Writes tree lines and parses AuditData for one tree.
class TreeWriter {
  public:
    // HTML mode appends lines to *out. With a null out, nothing is written and only IDs are
    // collected, as write_group_tree does. texts_ stays null here, and line_code reads it, so
    // codes belong only to writers built with LineTexts.
    TreeWriter(std::string* out, const AuditTable& table, bool timeline)
        : out_(out), table_(table), timeline_(timeline) {}
    // Lines as numbers into `codes` (set per entry), their texts in `texts`.
    TreeWriter(LineTexts& texts, const AuditTable& table, bool timeline)
        : out_(nullptr), table_(table), timeline_(timeline), texts_(&texts) {}

    // While a vector is set, line() pushes codes and writes no HTML. LineCoder sets it around each
    // call and resets it to null afterwards.
    void code_into(std::vector<uint64_t>* codes) { codes_ = codes; }

    // Only HTML mode draws entry lines; coded output holds just the lines below the entry. The
    // date span carries the row's annotation, and timeline mode adds the operation in parentheses.
    void entry_line(uint32_t row, bool last, std::string_view operation) {
        if (!out_) {
            return;
        }
        std::string& o = *out_;
        o += "<div class=\"tree-line\"><span class=\"connector\">";
        o += branch(last);
        o += "</span><span class=\"date-title\" style=\"cursor: pointer;\"";
        append_entry_annotation(o, table_, row, "");
        o += '>';
        const auto date = table_.cell(row, "CreationDate");
        append_html_text(o, date ? *date : std::string_view("N/A"));
        o += "</span>";
        if (timeline_) {
            o += "<span style=\"margin-left: 10px; color: #666; font-size: 0.9em;\">(";
            append_html_text(o, operation);
            o += ")</span>";
        }
        o += "</div>\n";
    }

    // The lines of `kind` below one entry; `entry_prefix` begins each of them.
    // AuditData of a shape the kind cannot read (a document, folder, item or parameter that is
    // not an object, ...) gives the entry the error line alone, as text that is not JSON does:
    // the lines and identifiers it had given so far are taken back, and the next entry goes on.
    void kind_lines(TreeKind kind, uint32_t row, std::string_view operation,
                    std::string_view entry_prefix, std::vector<std::string>* ids) {
        // line() writes this prefix before every connector. prefix(last) keeps the outer bar going
        // only when more entries follow.
        entry_prefix_ = entry_prefix;
        // These sizes are marks, so a shape error can cut text, codes and IDs back to where the
        // entry began.
        const size_t text_mark = out_ ? out_->size() : 0;
        const size_t code_mark = codes_ ? codes_->size() : 0;
        const size_t id_mark = ids ? ids->size() : 0;
        try {
            switch (kind) {
                case TreeKind::affected_items:
                    affected_items(row, ids);
                    break;
                case TreeKind::mail_items:
                    mail_items(row, ids);
                    break;
                case TreeKind::inbox_rule:
                    inbox_rule(row);
                    break;
                case TreeKind::generic:
                    generic(row, operation);
                    break;
            }
        } catch (const AuditDataShapeError&) {
            if (out_) {
                out_->resize(text_mark);
            }
            if (codes_) {
                codes_->resize(code_mark);
            }
            if (ids) {
                ids->resize(id_mark);
            }
            error_line();
        }
    }

  private:
    // Coded mode wins over HTML, and with neither set the line is dropped. Only the title is
    // escaped; the connector and class are this file's constants.
    void line(std::string_view connector_tail, std::string_view title_class,
              std::string_view title) {
        if (codes_) {
            codes_->push_back(line_code(connector_tail, title_class, title));
            return;
        }
        if (!out_) {
            return;
        }
        std::string& o = *out_;
        o += "<div class=\"tree-line\"><span class=\"connector\">";
        o += entry_prefix_;
        o += connector_tail;
        o += "</span><span class=\"";
        o += title_class;
        o += "\">";
        append_html_text(o, title);
        o += "</span></div>\n";
    }

    void error_line() { line(kLastBranch, "error-title", "Error parsing audit data"); }

    // The row's AuditData as a document: nothing when the cell is missing; `parsed` false when
    // the text is not JSON.
    std::optional<object> document(uint32_t row, bool& present, bool& parsed) {
        const auto cell = table_.cell(row, "AuditData");
        present = cell.has_value();
        parsed = false;
        if (!present) {
            return std::nullopt;
        }
        element doc;
        // Passing true lets simdjson copy the cell into a padded buffer when needed. The returned
        // object points into parser_, so it stays valid only until this writer parses again.
        if (parser_.parse(cell->data(), cell->size(), true).get(doc) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        parsed = true;
        // Valid JSON that is not an object throws here and reaches kind_lines' catch.
        return as_object(doc, "document");
    }

    // A missing AuditData cell draws nothing, and unparsable text draws the error line. A
    // non-empty AffectedItems list is grouped by parent folder path in first-seen order: items in
    // folders A, B, A draw folder A with two subjects, then B with one. Otherwise a non-empty Item
    // object draws one folder and one subject. IDs are collected in drawn order.
    void affected_items(uint32_t row, std::vector<std::string>* ids) {
        bool present = false;
        bool parsed = false;
        auto doc = document(row, present, parsed);
        if (!present) {
            return;
        }
        if (!parsed) {
            error_line();
            return;
        }
        array items;
        if (list_member(*doc, "AffectedItems", items) == ListState::list && items.size() > 0) {
            // The vector keeps first-seen folder order; the map only finds a path's slot.
            std::vector<std::pair<std::string, std::vector<object>>> folders;
            std::unordered_map<std::string, size_t> folder_index;
            for (element item : items) {
                const object obj = as_object(item, "affected item");
                std::string path = parent_folder_path(obj);
                auto [it, added] = folder_index.try_emplace(path, folders.size());
                if (added) {
                    folders.emplace_back(std::move(path), std::vector<object>{});
                }
                folders[it->second].second.push_back(obj);
            }
            for (size_t f = 0; f < folders.size(); ++f) {
                const bool last_folder = f + 1 == folders.size();
                line(branch(last_folder), "folder-title", folders[f].first);
                const auto& folder_items = folders[f].second;
                for (size_t i = 0; i < folder_items.size(); ++i) {
                    // An ID is recorded only when a list was passed and the item has an
                    // identifier.
                    if (const auto id = identifier_of(folder_items[i]); !id.empty() && ids) {
                        ids->emplace_back(id);
                    }
                    const std::string tail = std::string(prefix(last_folder)) +
                                             std::string(branch(i + 1 == folder_items.size()));
                    line(tail, "subject-title",
                         text_member(folder_items[i], "Subject", "No Subject"));
                }
            }
            return;
        }
        const auto item = object_member(*doc, "Item");
        if (item && item->size() > 0) {
            if (const auto id = identifier_of(*item); !id.empty() && ids) {
                ids->emplace_back(id);
            }
            // The single Item case draws a folder line and a subject line under a blank prefix.
            line(kBranch, "folder-title", parent_folder_path(item));
            line(std::string(kBlankPrefix) + std::string(kLastBranch), "subject-title",
                 text_member(item, "Subject", "No Subject"));
        }
    }

    // A missing AuditData cell draws nothing, and unparsable text or a null Folders list draws the
    // error line; an absent list draws nothing. Each folder draws its Path, then one item-id line
    // per identified item. A null FolderItems ends the entry with an error line after the lines
    // already drawn.
    void mail_items(uint32_t row, std::vector<std::string>* ids) {
        bool present = false;
        bool parsed = false;
        auto doc = document(row, present, parsed);
        if (!present) {
            return;
        }
        array folders;
        // Text that is not JSON is treated as a null list, so both draw the error line.
        const ListState folders_state =
            parsed ? list_member(*doc, "Folders", folders) : ListState::null;
        if (folders_state == ListState::null) {
            error_line();
            return;
        }
        if (folders_state == ListState::absent) {
            return;
        }
        // The counts are taken up front so the range loops can mark the last element with ++f ==
        // count.
        const size_t folder_count = folders.size();
        size_t f = 0;
        for (element folder_value : folders) {
            const object folder = as_object(folder_value, "folder");
            const bool last_folder = ++f == folder_count;
            line(branch(last_folder), "folder-title", text_member(folder, "Path", "Unknown Path"));
            array items;
            const ListState state = list_member(folder, "FolderItems", items);
            if (state == ListState::null) {
                error_line();
                return;
            }
            if (state == ListState::absent) {
                continue;
            }
            const size_t item_count = items.size();
            size_t i = 0;
            for (element item_value : items) {
                const object item = as_object(item_value, "folder item");
                const bool last_item = ++i == item_count;
                std::optional<std::string_view> shown;
                // The timeline shows Id after its last slash and collects nothing. The digested
                // tree prefers InternetMessageId, then Id; it records the full identifier but
                // shows Id only after its last slash, so "a/b/c" shows "...c".
                if (timeline_) {
                    if (auto id = non_empty_text(item, "Id")) {
                        shown = after_last_slash(*id);
                    }
                } else if (auto message_id = non_empty_text(item, "InternetMessageId")) {
                    if (ids) {
                        ids->emplace_back(*message_id);
                    }
                    shown = *message_id;
                } else if (auto id = non_empty_text(item, "Id")) {
                    if (ids) {
                        ids->emplace_back(*id);
                    }
                    shown = after_last_slash(*id);
                    // An Id ending in '/' is still exported, but it draws no line.
                    if (shown->empty()) {
                        shown.reset();
                    }
                }
                if (shown) {
                    line(std::string(prefix(last_folder)) + std::string(branch(last_item)),
                         "item-id", std::string(kItemIdMark) + std::string(*shown));
                }
            }
        }
    }

    // A missing AuditData cell draws nothing, and unparsable text or a null Parameters list draws
    // the error line. The rule name is the Value of the first parameter whose Name is the text
    // "Name". Every parameter is then listed as "Name: Value", with non-text values as JSON. An
    // absent list draws only "Rule: Unknown Rule".
    void inbox_rule(uint32_t row) {
        bool present = false;
        bool parsed = false;
        auto doc = document(row, present, parsed);
        if (!present) {
            return;
        }
        array parameters;
        const ListState state =
            parsed ? list_member(*doc, "Parameters", parameters) : ListState::null;
        if (state == ListState::null) {
            error_line();
            return;
        }
        std::vector<object> params;
        // Every parameter is checked as an object before any line is drawn.
        if (state == ListState::list) {
            for (element value : parameters) {
                params.push_back(as_object(value, "parameter"));
            }
        }
        std::string rule_name = "Unknown Rule";
        for (const object& param : params) {
            auto name = member(param, "Name");
            std::string_view name_text;
            if (name && name->get_string().get(name_text) == simdjson::SUCCESS &&
                name_text == "Name") {
                rule_name = text_member(param, "Value", "Unknown Rule");
                break;
            }
        }
        line(kBranch, "rule-title", "Rule: " + rule_name);
        for (size_t i = 0; i < params.size(); ++i) {
            line(std::string(kBlankPrefix) + std::string(branch(i + 1 == params.size())),
                 "param-title",
                 text_member(params[i], "Name", "Unknown") + ": " +
                     text_member(params[i], "Value", "Unknown"));
        }
    }

    // Operations other than Create show the operation and the ClientIPAddress cell, and never read
    // AuditData. Create takes the folder path from ParentFolder, then Item.ParentFolder, then
    // DestFolder, first present wins. A missing or unparsable AuditData cell keeps "Unknown Path".
    void generic(uint32_t row, std::string_view operation) {
        if (operation != "Create") {
            line(kBranch, "info-title", "Operation: " + std::string(operation));
            const auto ip = table_.cell(row, "ClientIPAddress");
            line(kLastBranch, "info-title",
                 "Client IP: " + std::string(ip ? *ip : std::string_view("N/A")));
            return;
        }
        std::string path = "Unknown Path";
        bool present = false;
        bool parsed = false;
        auto doc = document(row, present, parsed);
        if (doc) {
            // Presence picks the branch even when the member is null. A null ParentFolder gives
            // "Unknown Path" without trying the later members.
            if (member(*doc, "ParentFolder")) {
                path = text_member(object_member(*doc, "ParentFolder"), "Path", "Unknown Path");
            } else if (auto item = object_member(*doc, "Item");
                       item && member(*item, "ParentFolder")) {
                path = parent_folder_path(item);
            } else if (member(*doc, "DestFolder")) {
                path = text_member(object_member(*doc, "DestFolder"), "Path", "Unknown Path");
            }
        }
        // The subject comes from the shared helper on the raw cell, not from the parsed document.
        const auto subject = get_subject_from_audit_data(table_.cell(row, "AuditData"));
        line(kBranch, "folder-title", "Parent Folder: " + path);
        line(kLastBranch, "subject-title", "Subject: " + subject.value_or("No Subject"));
    }

    // Packs a line into one number: text index × 64 + connector (0–5) × 8 + title class (0–6). For
    // example, text 3 with kLastBranch (1) and subject-title (1) gives 3×64 + 8 + 1 = 201. The
    // 32-bit index times 64 always fits in 64 bits.
    uint64_t line_code(std::string_view connector_tail, std::string_view title_class,
                       std::string_view title) {
        const uint64_t title_number = title_class_number(title_class);
        if (title_number == kItemIdClass) {
            title.remove_prefix(kItemIdMark.size());  // every item line shows "..." first
        }
        return uint64_t{texts_->index_of(title)} * 64 + connector_number(connector_tail) * 8 +
               title_number;
    }

    std::string* out_;
    const AuditTable& table_;
    bool timeline_;
    // Set by each kind_lines call; it views either a file constant or an empty string.
    std::string_view entry_prefix_;
    // Reused across rows, so each document() call replaces the previous document.
    simdjson::dom::parser parser_;
    // Set only by the LineTexts constructor.
    LineTexts* texts_ = nullptr;
    std::vector<uint64_t>* codes_ = nullptr;
};

// Builds a script call such as openOperationTab(event, "Send") or exportIds("Send", ["id1",
// "id2"]), with each argument written as a JSON string. It then appends the call
// attribute-encoded, ready for an onclick value.
void append_handler_call(std::string& out, std::string_view function, std::string_view first,
                         const std::vector<std::string>* list) {
    std::string call(function);
    call += "(";
    if (function == "openOperationTab") {
        call += "event, ";
    }
    append_json_string(call, first, false);
    if (list) {
        call += ", [";
        for (size_t i = 0; i < list->size(); ++i) {
            if (i > 0) {
                call += ", ";
            }
            append_json_string(call, (*list)[i], false);
        }
        call += ']';
    }
    call += ')';
    append_html_attribute(out, call);
}

}  // namespace

// Matching is exact and case-sensitive. Anything else, including "Create" and "Unknown", is
// generic.
TreeKind tree_kind_for(std::string_view operation) {
    if (operation == "HardDelete" || operation == "MoveToDeletedItems" || operation == "Send" ||
        operation == "SoftDelete" || operation == "Update") {
        return TreeKind::affected_items;
    }
    if (operation == "MailItemsAccessed") {
        return TreeKind::mail_items;
    }
    if (operation == "New-InboxRule") {
        return TreeKind::inbox_rule;
    }
    return TreeKind::generic;
}

std::string_view operation_description(std::string_view operation) {
    static const std::map<std::string_view, std::string_view> kDescriptions = {
        {"HardDelete", "Items permanently deleted from the mailbox."},
        {"MoveToDeletedItems", "Items moved to the Deleted Items folder."},
        {"Send", "Items sent from the mailbox."},
        {"SoftDelete", "Items deleted but retained in the mailbox."},
        {"Update", "Items updated in the mailbox."},
        {"MailItemsAccessed", "Items accessed in the mailbox."},
        {"New-InboxRule", "New inbox rules created."},
        {"Create", "New items created in the mailbox."},
    };
    const auto it = kDescriptions.find(operation);
    return it == kDescriptions.end() ? "No description available." : it->second;
}

// Sorts by the DateTime column's instants when that column exists and holds instants; otherwise
// the rows keep their given order. Missing times go after present ones, and stable_sort keeps view
// order among ties. For example, times 5, missing, 3 give the rows with 3, then 5, then the
// missing one.
std::vector<uint32_t> order_by_time(const AuditTable& table, std::vector<uint32_t> rows) {
    const auto index = table.find("DateTime");
    if (!index || !table.column(*index).is_instant) {
        return rows;
    }
    const InstantColumn& times = table.column(*index).instants;
    std::stable_sort(rows.begin(), rows.end(), [&times](uint32_t a, uint32_t b) {
        const bool ma = times.is_missing(a);
        const bool mb = times.is_missing(b);
        if (ma || mb) {
            // a comes first only when a has a time and b lacks one; two missing times compare
            // equal.
            return !ma && mb;
        }
        return times.values()[a] < times.values()[b];
    });
    return rows;
}

// Rows are grouped by their Operation cell, with a missing cell counted as "Unknown". The map
// yields groups in byte order of their names, and each group's rows are sorted by time.
std::vector<OperationGroup> digested_groups(const AuditView& view) {
    const AuditTable& table = *view.table;
    std::map<std::string, std::vector<uint32_t>, std::less<>> groups;
    for (uint32_t row : view.rows) {
        const auto operation = table.cell(row, "Operation");
        const std::string_view name = operation ? *operation : std::string_view("Unknown");
        // The transparent std::less<> lets find take the string_view without building a string.
        auto it = groups.find(name);
        if (it == groups.end()) {
            it = groups.emplace(std::string(name), std::vector<uint32_t>{}).first;
        }
        it->second.push_back(row);
    }
    std::vector<OperationGroup> result;
    result.reserve(groups.size());
    for (auto& [name, rows] : groups) {
        result.push_back({name, order_by_time(table, std::move(rows))});
    }
    return result;
}

// Draws one group's entries in its row order. With a null out it only fills `ids`. Each entry's
// lines get prefix(last), so the group's bar stops after its last entry.
void write_group_tree(std::string* out, const AuditTable& table, const OperationGroup& group,
                      std::vector<std::string>& ids) {
    TreeWriter writer(out, table, false);
    const TreeKind kind = tree_kind_for(group.operation);
    for (size_t i = 0; i < group.rows.size(); ++i) {
        const bool last = i + 1 == group.rows.size();
        writer.entry_line(group.rows[i], last, group.operation);
        writer.kind_lines(kind, group.rows[i], group.operation, prefix(last), &ids);
    }
}

namespace {

// Opens the tabs container and the button row, with the first button active. The contents div is
// left open for the panels, and the caller closes both.
void write_operation_buttons(std::string& o, const std::vector<OperationGroup>& groups) {
    o += "<div class=\"operation-tabs-container\">\n<div class=\"operation-tab-buttons\">\n";
    for (size_t g = 0; g < groups.size(); ++g) {
        o += g == 0 ? "<button class=\"operation-tab-button active\" onclick=\""
                    : "<button class=\"operation-tab-button\" onclick=\"";
        append_handler_call(o, "openOperationTab", groups[g].operation, nullptr);
        o += "\">";
        append_html_text(o, groups[g].operation);
        o += "</button>\n";
    }
    o += "</div>\n<div class=\"operation-tab-contents\">\n";
}

// A panel up to the opening of its tree; `export_call` is the Export IDs button's handler,
// attribute-encoded.
void write_panel_head(std::string& o, const OperationGroup& group, bool first,
                      std::string_view export_call) {
    o += "<div id=\"";
    append_html_attribute(o, operation_panel_id(group.operation));
    // The first group's panel is active, matching the active first button.
    o += first ? "\" class=\"operation-tab-content active\">\n"
               : "\" class=\"operation-tab-content\">\n";
    o += "<div class=\"operation-header\"><h3>";
    append_html_text(o, group.operation);
    o += "</h3><div class=\"operation_description\"><p "
         "class=\"operation_description_trigger\">?</p><p "
         "class=\"operation_description_text\">";
    append_html_text(o, operation_description(group.operation));
    o += "</p></div><button class=\"export-ids-btn\" onclick=\"";
    o += export_call;
    o += "\">Export IDs</button></div>\n";
    // Leaves tree-container and tree-ascii open; the caller closes them and the panel with three
    // </div> tags.
    o += "<div class=\"tree-container\"><div class=\"tree-ascii\">\n";
}

}  // namespace

// Each group takes two passes. A silent pass collects IDs so the Export IDs call can go into the
// head, then a second pass writes the tree. Only affected_items and mail_items groups collect IDs;
// other groups export an empty list.
void write_digested_fragment(HtmlOut& out, const AuditView& view) {
    if (view.rows.empty()) {
        out.text += "<div class=\"no-data\">No data available for digested view.</div>\n";
        return;
    }
    const AuditTable& table = *view.table;
    const std::vector<OperationGroup> groups = digested_groups(view);
    write_operation_buttons(out.text, groups);
    for (size_t g = 0; g < groups.size(); ++g) {
        const OperationGroup& group = groups[g];
        // The Export IDs button precedes the tree but carries the final list: collect first.
        std::vector<std::string> ids;
        const TreeKind kind = tree_kind_for(group.operation);
        if (kind == TreeKind::affected_items || kind == TreeKind::mail_items) {
            write_group_tree(nullptr, table, group, ids);
        }
        std::string export_call;
        append_handler_call(export_call, "exportIds", group.operation, &ids);
        write_panel_head(out.text, group, g == 0, export_call);
        TreeWriter writer(&out.text, table, false);
        for (size_t i = 0; i < group.rows.size(); ++i) {
            const bool last = i + 1 == group.rows.size();
            writer.entry_line(group.rows[i], last, group.operation);
            writer.kind_lines(kind, group.rows[i], group.operation, prefix(last), nullptr);
            // Called once per entry, so HtmlOut is handed the text at entry boundaries.
            out.checkpoint();
        }
        out.text += "</div></div>\n</div>\n";
    }
    out.text += "</div>\n</div>\n";
}

// Writes the same panels with empty trees, for the page script to fill. Export IDs calls
// operationIds(g), where g is the group's place in `groups`. The call is attribute-encoded here
// because write_panel_head inserts it as given.
void write_digested_frame(HtmlOut& out, const std::vector<OperationGroup>& groups) {
    if (groups.empty()) {
        out.text += "<div class=\"no-data\">No data available for digested view.</div>\n";
        return;
    }
    write_operation_buttons(out.text, groups);
    for (size_t g = 0; g < groups.size(); ++g) {
        std::string export_call = "exportIds(";
        append_json_string(export_call, groups[g].operation, false);
        export_call += ", operationIds(" + std::to_string(g) + "))";
        write_panel_head(out.text, groups[g], g == 0, html_attribute(export_call));
        out.text += "</div></div>\n</div>\n";
    }
    out.text += "</div>\n</div>\n";
}

// Draws all view rows in time order as one tree. Each row shows its operation beside the date and
// its kind lines below; no IDs are collected.
void write_timeline_fragment(HtmlOut& out, const AuditView& view) {
    if (view.rows.empty()) {
        out.text += "<div class=\"no-data\">No data available for timeline view.</div>\n";
        return;
    }
    const AuditTable& table = *view.table;
    const std::vector<uint32_t> rows = order_by_time(table, view.rows);
    out.text += "<div class=\"tree-container\"><div class=\"tree-ascii\">\n";
    TreeWriter writer(&out.text, table, true);
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool last = i + 1 == rows.size();
        const auto cell = table.cell(rows[i], "Operation");
        const std::string_view operation = cell ? *cell : std::string_view("Unknown");
        writer.entry_line(rows[i], last, operation);
        writer.kind_lines(tree_kind_for(operation), rows[i], operation, prefix(last), nullptr);
        out.checkpoint();
    }
    out.text += "</div></div>\n";
}

// Writes only the empty container for the page script, or the no-data notice when the view has no
// rows.
void write_timeline_frame(HtmlOut& out, const AuditView& view) {
    out.text += view.rows.empty()
                    ? "<div class=\"no-data\">No data available for timeline view.</div>\n"
                    : "<div class=\"tree-container\"><div class=\"tree-ascii\">\n</div></div>\n";
}

// The id is "op-" followed by each byte of the decoded UTF-8 name. ASCII letters, digits and '-'
// are kept, and any other byte becomes '_' plus two lowercase hex digits. So "New-InboxRule" gives
// "op-New-InboxRule", "Hard Delete" gives "op-Hard_20Delete", and an empty name gives "op-".
std::string operation_panel_id(std::string_view operation) {
    // The name as the browser decodes the page: each ill-formed UTF-8 sequence as U+FFFD.
    std::string name(operation);
    if (!operation.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        // One UTF-16 unit per input byte is enough, since no UTF-8 sequence or replaced byte
        // yields more units than bytes.
        std::u16string wide(operation.size(), u'\0');
        u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &length,
                             operation.data(), static_cast<int32_t>(operation.size()), 0xFFFD,
                             nullptr, &status);
        if (U_SUCCESS(status)) {
            wide.resize(static_cast<size_t>(length));
            // Each UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for
            // two units.
            name.assign(wide.size() * 3, '\0');
            u_strToUTF8(name.data(), static_cast<int32_t>(name.size()), &length, wide.data(),
                        static_cast<int32_t>(wide.size()), &status);
            // A failed conversion empties the name, and the check below then throws.
            name.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
        }
        if (U_FAILURE(status)) {
            throw std::runtime_error("cannot read the operation name " + std::string(operation));
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "op-";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
            b == '-') {
            id += c;
        } else {
            id += '_';
            id += kHex[b >> 4];
            id += kHex[b & 0xF];
        }
    }
    return id;
}

// A repeated text returns its first index, and a new text is appended with the next index from 0
// up. The map key views the stored copy, not the caller's text.
uint32_t LineTexts::index_of(std::string_view text) {
    if (const auto it = index_.find(text); it != index_.end()) {
        return it->second;
    }
    const auto index = static_cast<uint32_t>(texts_.size());
    texts_.emplace_back(text);
    index_.emplace(texts_.back(), index);
    return index;
}

// The two writers share one LineTexts, so texts from both trees get one numbering. The timeline
// writer shows Id tails and collects nothing.
class LineCoder::Writers {
  public:
    Writers(const AuditTable& table, LineTexts& texts)
        : digested(texts, table, false), timeline(texts, table, true) {}
    TreeWriter digested;
    TreeWriter timeline;
};

LineCoder::LineCoder(const AuditTable& table, LineTexts& texts)
    : writers_(std::make_unique<Writers>(table, texts)) {}

LineCoder::~LineCoder() = default;

// Codes the lines below one entry into `lines` with an empty entry prefix and appends identifiers
// to `ids`; no entry line is coded. Clearing code_into afterwards keeps the writer from writing to
// `lines` later.
void LineCoder::digested(uint32_t row, std::string_view operation, std::vector<uint64_t>& lines,
                         std::vector<std::string>& ids) {
    writers_->digested.code_into(&lines);
    writers_->digested.kind_lines(tree_kind_for(operation), row, operation, {}, &ids);
    writers_->digested.code_into(nullptr);
}

// Only mail_items rows get coded timeline lines. Any other kind returns false and leaves `lines`
// untouched.
bool LineCoder::timeline(uint32_t row, std::string_view operation, std::vector<uint64_t>& lines) {
    const TreeKind kind = tree_kind_for(operation);
    if (kind != TreeKind::mail_items) {
        return false;
    }
    writers_->timeline.code_into(&lines);
    writers_->timeline.kind_lines(kind, row, operation, {}, nullptr);
    writers_->timeline.code_into(nullptr);
    return true;
}
