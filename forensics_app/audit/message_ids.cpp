/*
 * Collects the distinct message identifiers named by a view's MailItemsAccessed rows and words the
 * boxes that report the outcome. collect_message_ids picks the operations column and selects the
 * matching rows. It reads each row's AuditData as JSON, taking InternetMessageId or else Id from
 * every folder item, and falls back to the angle-bracket pattern when the JSON cannot be walked.
 * It then scans AuditData, ObjectId and Item with the pattern as a backup. Every identifier passes
 * through one IdSet, which drops duplicates across passes and columns while keeping first-found
 * order, and counters record each stage for the summary text.
 */
#include "audit/message_ids.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "audit/audit_json.h"

namespace {

// Characters allowed between the angle brackets of a match: ASCII letters, digits, '@' and '.';
// any other character, '-' and '_' included, ends the run.
bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
           c == '.';
}

// The column list as the diagnostics print it, with each name quoted.
std::string quoted_list(const AuditTable& table) {
    std::string out = "[";
    bool first = true;
    for (const auto& column : table.columns()) {
        out += first ? "" : ", ";
        first = false;
        const bool has_single = column.name.find('\'') != std::string::npos;
        const bool has_double = column.name.find('"') != std::string::npos;
        // Double quotes only when the name has a single quote and no double quote, otherwise
        // single quotes: it's becomes "it's", while a'b"c becomes 'a\'b"c', since only backslashes
        // and the chosen quote are escaped.
        const char quote = has_single && !has_double ? '"' : '\'';
        out += quote;
        for (char c : column.name) {
            if (c == '\\' || c == quote) {
                out += '\\';
            }
            out += c;
        }
        out += quote;
    }
    return out + "]";
}

// Takes the name by value so it can be lowered in place; "OPERATIONS" and "RecordOperation" both
// match.
bool contains_operation(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("operation") != std::string::npos;
}

// Keeps each identifier once, in the order first added; add copies the text into its own strings,
// so callers may pass views into the parser's or a scratch buffer that the next row reuses.
class IdSet {
  public:
    void add(std::string_view id) {
        if (seen_.insert(std::string(id)).second) {
            ids_.emplace_back(id);
        }
    }
    // Moves the list out while seen_ stays filled; collect_message_ids calls it once, after all
    // passes.
    std::vector<std::string> take() { return std::move(ids_); }
    size_t size() const { return ids_.size(); }

  private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> ids_;
};

// The text of a member that must be "present and not empty".
std::optional<std::string> non_empty(simdjson::dom::object obj, std::string_view key) {
    simdjson::dom::element value;
    // A missing key or a JSON null gives nothing.
    if (obj.at_key(key).get(value) != simdjson::SUCCESS || value.is_null()) {
        return std::nullopt;
    }
    std::string_view text;
    // A string counts only when it has at least one character, and is returned as is.
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }
    bool flag = false;
    // false gives nothing; true, numbers (0 included), objects and arrays fall through and come
    // back as their minified JSON text, so {"Id": 42} yields "42".
    if (value.get_bool().get(flag) == simdjson::SUCCESS && !flag) {
        return std::nullopt;
    }
    return simdjson::minify(value);
}

// An array member: absent counts as empty; anything but an array breaks the row's pass.
bool array_member(simdjson::dom::object obj, std::string_view key, simdjson::dom::array& out,
                  bool& absent) {
    simdjson::dom::element value;
    absent = obj.at_key(key).get(value) != simdjson::SUCCESS;
    if (absent) {
        return true;
    }
    // A present member that is null, a string or an object fails get_array, so the caller falls
    // back to the pattern instead of treating it as empty.
    return value.get_array().get(out) == simdjson::SUCCESS;
}

// done: the JSON walk finished, whatever it found; fallback: the row's text must also be scanned
// with the pattern.
enum class Pass { done, fallback };

// Reads one row's AuditData as JSON. A folder or folder item that is not an object breaks the
// pass off there: the identifiers taken so far stay and the row is read again with the pattern.
Pass json_pass(simdjson::dom::parser& parser, std::string_view text, HandoffCounters& counters,
               IdSet& ids) {
    simdjson::dom::element doc;
    // Covers text that is not JSON at all; the parser is reused for every row, so doc and
    // everything taken from it last only until the next parse.
    if (parse_audit_json_text(parser, text, doc) != simdjson::SUCCESS) {
        return Pass::fallback;
    }
    // A document that is valid JSON but not an object (a collector that wrote the object again
    // as a string, or an array) is read with the pattern, like text that is not JSON.
    simdjson::dom::object obj;
    if (doc.get_object().get(obj) != simdjson::SUCCESS) {
        return Pass::fallback;
    }
    simdjson::dom::array folders;
    bool absent = false;
    // A Folders member that is present but not an array is handled like unreadable JSON.
    if (!array_member(obj, "Folders", folders, absent)) {
        return Pass::fallback;
    }
    // No Folders member means nothing to take, and no pattern scan for this row.
    if (absent) {
        return Pass::done;
    }
    // Counted before the walk, so a pass broken off part way still counts every folder of the
    // array.
    counters.debug_folders_processed += folders.size();
    for (simdjson::dom::element folder : folders) {
        simdjson::dom::object folder_obj;
        if (folder.get_object().get(folder_obj) != simdjson::SUCCESS) {
            // Identifiers added from earlier folders stay; the pattern scan that follows may find
            // them again, which IdSet ignores.
            return Pass::fallback;
        }
        simdjson::dom::array items;
        if (!array_member(folder_obj, "FolderItems", items, absent)) {
            return Pass::fallback;
        }
        // The same `absent` flag now reports each folder's FolderItems; a folder without that
        // member is skipped.
        if (absent) {
            continue;
        }
        counters.debug_folder_items_processed += items.size();
        for (simdjson::dom::element item : items) {
            simdjson::dom::object item_obj;
            if (item.get_object().get(item_obj) != simdjson::SUCCESS) {
                return Pass::fallback;
            }
            // InternetMessageId wins; Id is used only when InternetMessageId is missing, null,
            // empty or false, so each item adds at most one identifier.
            if (auto id = non_empty(item_obj, "InternetMessageId")) {
                ids.add(*id);
                ++counters.debug_internetmsgid_found;
            } else if (auto item_id = non_empty(item_obj, "Id")) {
                ids.add(*item_id);
                ++counters.debug_itemid_found;
            }
        }
    }
    return Pass::done;
}

}  // namespace

// Each match includes its angle brackets. When a run fails, scanning resumes one past that '<': in
// "<<a@b>" the first '<' is passed over and "<a@b>" is found, while "<>" and "<abc" with no
// closing bracket give nothing.
void for_each_message_id_match(std::string_view text,
                               const std::function<void(std::string_view)>& found) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos) {
            return;
        }
        size_t end = open + 1;
        while (end < text.size() && is_id_char(text[end])) {
            ++end;
        }
        if (end > open + 1 && end < text.size() && text[end] == '>') {
            found(text.substr(open, end + 1 - open));
            // Resuming after '>' keeps matches from overlapping.
            pos = end + 1;
        } else {
            pos = open + 1;
        }
    }
}

const AuditTable::Column* find_operations_column(const AuditTable& table) {
    for (const auto& column : table.columns()) {
        if (contains_operation(column.name)) {
            return &column;
        }
    }
    return nullptr;
}

std::vector<uint32_t> mail_items_accessed_rows(const AuditView& view,
                                               const AuditTable::Column& operations) {
    std::vector<uint32_t> selected;
    // An instant column has no text cells to test, so no row is selected.
    if (operations.is_instant) {
        return selected;
    }
    for (uint32_t row : view.rows) {
        if (!operations.text.is_missing(row) && is_mail_items_accessed(operations.text.text(row))) {
            selected.push_back(row);
        }
    }
    return selected;
}

HandoffResult collect_message_ids(const AuditView& view, const HandoffProgress& progress) {
    HandoffResult result;
    // Ends at once with no_data, before the column list is built.
    if (!view.table || view.rows.empty()) {
        result.status = HandoffResult::Status::no_data;
        return result;
    }
    const AuditTable& table = *view.table;
    // Built before the operations check so the no_operations_column message can list what was
    // there.
    result.columns_list = quoted_list(table);
    const AuditTable::Column* operations = find_operations_column(table);
    if (!operations) {
        result.status = HandoffResult::Status::no_operations_column;
        return result;
    }
    result.operations_column = operations->name;
    HandoffCounters& counters = result.counters;
    counters.total_rows = view.rows.size();
    const std::vector<uint32_t> selected = mail_items_accessed_rows(view, *operations);
    counters.mailaccess_count = selected.size();
    // Four visits per selected row: one in the JSON pass and one for each of the three backup
    // columns, so 1000 rows give 4000. Absent or instant columns add no visits; the closing
    // progress call reports the total regardless.
    const size_t visits_total = selected.size() * 4;
    size_t visits = 0;
    auto visited = [&] {
        ++visits;
        // Reports only on every 4096th visit, so a run of 4000 visits makes no call before the
        // closing one.
        if (progress && visits % 4096 == 0) {
            progress(visits, visits_total);
        }
    };

    IdSet ids;
    // Any std::exception from the passes turns into a failed result carrying its message;
    // identifiers gathered so far are dropped.
    try {
        const auto audit_index = table.find("AuditData");
        if (audit_index && !table.column(*audit_index).is_instant) {
            const TextColumn& audit = table.column(*audit_index).text;
            simdjson::dom::parser parser;
            std::string scratch;
            for (uint32_t row : selected) {
                ++counters.debug_audit_entries;
                visited();
                // A missing cell is still counted as an audit entry and as a visit.
                if (audit.is_missing(row)) {
                    continue;
                }
                // The view serves both the JSON walk and the fallback scan before scratch goes to
                // the next read.
                const std::string_view text = audit.read(row, scratch);
                if (json_pass(parser, text, counters, ids) == Pass::fallback) {
                    ++counters.debug_regex_fallback;
                    for_each_message_id_match(text, [&](std::string_view id) { ids.add(id); });
                }
            }
        }
        // Runs over every selected row even when its JSON pass succeeded, and AuditData is scanned
        // again here; debug_backup_ids counts every match, duplicates included, while IdSet keeps
        // only new ones.
        for (const char* name : {"AuditData", "ObjectId", "Item"}) {
            const auto index = table.find(name);
            if (!index || table.column(*index).is_instant) {
                continue;
            }
            const TextColumn& column = table.column(*index).text;
            std::string scratch;
            for (uint32_t row : selected) {
                visited();
                if (column.is_missing(row)) {
                    continue;
                }
                for_each_message_id_match(column.read(row, scratch), [&](std::string_view id) {
                    ++counters.debug_backup_ids;
                    ids.add(id);
                });
            }
        }
    } catch (const std::exception& e) {
        result.status = HandoffResult::Status::failed;
        result.error = e.what();
        return result;
    }
    if (progress) {
        progress(visits_total, visits_total);
    }
    result.ids = ids.take();
    // found needs at least one distinct identifier from any pass.
    result.status =
        result.ids.empty() ? HandoffResult::Status::none_found : HandoffResult::Status::found;
    return result;
}

std::string handoff_summary(const HandoffResult& result) {
    const HandoffCounters& c = result.counters;
    std::string text = "=== DEBUGGING EXTRACTION ===\n";
    text += "\u2022 Total rows in current view: " + std::to_string(c.total_rows) + "\n";
    text += "\u2022 MailItemsAccessed rows: " + std::to_string(c.mailaccess_count) + "\n";
    text += "\u2022 Audit entries processed: " + std::to_string(c.debug_audit_entries) + "\n";
    text += "\u2022 Folders processed: " + std::to_string(c.debug_folders_processed) + "\n";
    text +=
        "\u2022 Folder items processed: " + std::to_string(c.debug_folder_items_processed) + "\n";
    text += "\u2022 InternetMessageId found: " + std::to_string(c.debug_internetmsgid_found) + "\n";
    text += "\u2022 ItemId found: " + std::to_string(c.debug_itemid_found) + "\n";
    text +=
        "\u2022 JSON parse failures (regex fallback): " + std::to_string(c.debug_regex_fallback) +
        "\n";
    text += "\u2022 Backup regex IDs: " + std::to_string(c.debug_backup_ids) + "\n";
    text += "\u2022 FINAL UNIQUE IDs: " + std::to_string(result.ids.size()) + "\n";
    text += "\nThese have been sent to the Email Extraction tab.\n";
    text += "\nNote: Compare this with HTML Export 'Export IDs' count.\n";
    text += "\nSample IDs:";
    // The first three identifiers in found order; with five, three are listed followed by "... and
    // 2 more".
    for (size_t i = 0; i < result.ids.size() && i < 3; ++i) {
        text += "\n" + result.ids[i];
    }
    if (result.ids.size() > 3) {
        text += "\n... and " + std::to_string(result.ids.size() - 3) + " more";
    }
    return text;
}

std::string handoff_none_found(const HandoffResult& result) {
    const HandoffCounters& c = result.counters;
    // Shows only the row and audit-entry counters, without the folder, item and pattern counters.
    return "No MailItemsAccessed IDs were found in the current displayed audit log data.\n\n"
           "DEBUG INFO:\n"
           "\u2022 Total rows: " +
           std::to_string(c.total_rows) +
           "\n"
           "\u2022 MailItemsAccessed rows: " +
           std::to_string(c.mailaccess_count) +
           "\n"
           "\u2022 Audit entries processed: " +
           std::to_string(c.debug_audit_entries) +
           "\n\n"
           "Try clearing any active filters if you expect to see MailItemsAccessed operations.";
}

std::string handoff_failure(const HandoffResult& result) {
    switch (result.status) {
        case HandoffResult::Status::no_operations_column:
            return "No operations column found. Available columns: " + result.columns_list;
        case HandoffResult::Status::failed:
            return "An error occurred while extracting MailItemsAccessed IDs: " + result.error;
        // found, none_found and no_data give an empty string.
        default:
            return {};
    }
}
