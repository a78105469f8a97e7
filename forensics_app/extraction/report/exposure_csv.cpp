/*
 * Flattens an exposure table into one CSV text in which every line has the 34 columns named in
 * kCsvColumns and ends in CRLF. exposure_csv writes the header and then, in this order, message
 * rows, not-found rows, unmatchable items, other mailboxes, contexts, actions and scope lines.
 * Message and not-found rows give all 34 fields by position. The later sections go through a local
 * lambda that places a few fields by column index and leaves the rest empty. Multi-valued fields
 * are collapsed into one field by joined, with "; " or " | " between values.
 */
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "common/csv_field.h"
#include "extraction/report/exposure_reports.h"

namespace {

// Puts separator between values, and an empty vector gives an empty string. The separator is added
// only once text is non-empty, so empty leading values leave no trace: {"", "a", "b"} with "; "
// gives "a; b".
std::string joined(const std::vector<std::string>& values, std::string_view separator) {
    std::string text;
    for (const std::string& value : values) {
        if (!text.empty()) {
            text += separator;
        }
        text += value;
    }
    return text;
}

// Header names in output order. A field's position in every data line must match its index here,
// and the k-constants in exposure_csv are indices into this array, so inserting or moving a name
// shifts every column after it.
constexpr const char* kCsvColumns[] = {"Class",
                                       "Basis",
                                       "Message-ID",
                                       "Subject",
                                       "PST Folder",
                                       "Audit Folders",
                                       "Date",
                                       "From",
                                       "First Seen (lower bound)",
                                       "Last Seen",
                                       "Addresses",
                                       "Network",
                                       "Sessions",
                                       "Clients",
                                       "Keyword Total",
                                       "Keywords",
                                       "Snippets",
                                       "Attachments",
                                       "Attachments Not Searched",
                                       "Evidence Path",
                                       "SHA-256",
                                       "Record IDs",
                                       "Bases",
                                       "Delivered",
                                       "Delivered From",
                                       "Users",
                                       "Logon Types",
                                       "Item ID",
                                       "Size",
                                       "Mailbox",
                                       "Reader Notes",
                                       "Deleted",
                                       "Operation",
                                       "Action"};

// Writes one record: commas between fields, each field passed through append_csv_field, then a
// CRLF. An empty list still writes the CRLF.
void csv_line(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            out += ',';
        }
        append_csv_field(out, fields[i]);
    }
    out += "\r\n";
}

}  // namespace

std::string exposure_csv(const ExposureTable& table) {
    std::string out;
    // The header comes from the same array whose size sets the width of the lambda-built lines.
    csv_line(out, std::vector<std::string>(std::begin(kCsvColumns), std::end(kCsvColumns)));
    for (const ExposureRow& row : table.rows) {
        // Snippets become text first so they can share the single Snippets column, joined with " |
        // ".
        std::vector<std::string> snippets;
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(snippet_text(snippet));
        }
        // Fields follow kCsvColumns by position. The empty strings fill Item ID, Size and Mailbox
        // (27 to 29) and Deleted, Operation and Action (31 to 33), which only other sections use.
        // Keyword Total is left empty for an unscanned message, so "0" means a scan found no hits.
        csv_line(out, {exposure_class_text(row.klass),
                       basis_text(row.basis),
                       row.message_id,
                       row.subject,
                       row.pst_folder,
                       joined(row.audit_folders, "; "),
                       row.date,
                       row.from,
                       exposure_time(row.first_access),
                       exposure_time(row.last_access),
                       joined(row.addresses, "; "),
                       joined(row.networks, "; "),
                       joined(row.sessions, "; "),
                       joined(row.clients, " | "),
                       row.scanned ? std::to_string(row.keyword_total) : "",
                       keyword_list(row.keywords),
                       joined(snippets, " | "),
                       joined(row.attachments, "; "),
                       joined(row.unsearchable, "; "),
                       row.evidence_path,
                       row.sha256,
                       joined(row.record_ids, "; "),
                       joined(basis_names(row.basis), "; "),
                       exposure_time(row.delivered),
                       row.delivered_from,
                       joined(row.users, "; "),
                       joined(row.logon_types, "; "),
                       "",
                       "",
                       "",
                       joined(row.reader_notes, "; "),
                       "",
                       "",
                       ""});
    }
    // Not-found rows reuse the message columns: the identifier's subjects, joined with " | ", go
    // under Subject and its folders under Audit Folders. Deleted is filled only when the row holds
    // a deletion.
    for (const NotFoundRow& row : table.not_found) {
        csv_line(out, {"not found",
                       basis_text(row.basis),
                       row.message_id,
                       joined(row.subjects, " | "),
                       "",
                       joined(row.folders, "; "),
                       "",
                       "",
                       exposure_time(row.first_access),
                       exposure_time(row.last_access),
                       joined(row.addresses, "; "),
                       joined(row.networks, "; "),
                       joined(row.sessions, "; "),
                       joined(row.clients, " | "),
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       joined(row.record_ids, "; "),
                       joined(basis_names(row.basis), "; "),
                       "",
                       "",
                       joined(row.users, "; "),
                       joined(row.logon_types, "; "),
                       "",
                       "",
                       "",
                       "",
                       row.deleted ? deleted_text(*row.deleted) : "",
                       "",
                       ""});
    }
    const size_t columns = std::size(kCsvColumns);
    // The other lines: each field in its column, the rest empty.
    auto line = [&](std::initializer_list<std::pair<size_t, std::string>> fields) {
        // values starts as one empty string per column. A column named twice keeps the last value,
        // and every index passed must be below columns.
        std::vector<std::string> values(columns);
        for (const auto& [column, value] : fields) {
            values[column] = value;
        }
        csv_line(out, values);
    };
    // Indices into kCsvColumns. For example, kRecordIds is 21 because "Record IDs" is the 22nd
    // name.
    constexpr size_t kClass = 0, kBasis = 1, kMessageId = 2, kAuditFolders = 5, kFirst = 8,
                     kSessions = 12, kClients = 13, kAddresses = 10, kRecordIds = 21, kItemId = 27,
                     kSize = 28, kMailbox = 29, kOperation = 32, kAction = 33;
    // Items without a Message-ID put their folder under Audit Folders and their time under First
    // Seen, with their item ID and size in their own columns.
    for (const UnmatchableItem& item : table.unmatchable) {
        line({{kClass, "cannot be matched: no Message-ID in the log"},
              {kAuditFolders, item.folder},
              {kFirst, exposure_time(item.time)},
              {kRecordIds, item.record_id},
              {kItemId, item.item_id},
              {kSize, item.size}});
    }
    // Each other mailbox's identifiers share one field. Its count becomes text, so 12 gives "12
    // records".
    for (const OtherMailbox& other : table.other_mailboxes) {
        line({{kClass, "accessed in other mailboxes"},
              {kMessageId, joined(other.message_ids, "; ")},
              {kRecordIds, std::to_string(other.records) + " records"},
              {kMailbox, other.mailbox}});
    }
    // Basis carries the selected flag here, and the three counters share Record IDs: 4, 2 and 1
    // give "4 records, 2 Bind items, 1 Sync folders".
    for (const ContextRow& row : table.contexts) {
        line({{kClass, "context"},
              {kBasis, row.selected ? "selected" : "not chosen"},
              {kFirst, exposure_time(row.context.first)},
              {kAddresses, joined(row.context.addresses, "; ")},
              {kSessions, row.context.session},
              {kClients, joined(row.context.clients, " | ")},
              {kRecordIds, std::to_string(row.context.records) + " records, " +
                               std::to_string(row.context.bind_items) + " Bind items, " +
                               std::to_string(row.context.sync_folders) + " Sync folders"}});
    }
    // The class is "tenant action" when tenant is set and "action" otherwise. Sessions holds the
    // action's context.
    for (const ActionEntry& action : table.actions) {
        line({{kClass, action.tenant ? "tenant action" : "action"},
              {kBasis, action.selected ? "selected" : "not chosen"},
              {kMessageId, joined(action.message_ids, "; ")},
              {kFirst, exposure_time(action.time)},
              {kAddresses, action.address},
              {kSessions, action.context},
              {kClients, action.client},
              {kRecordIds, action.record_id},
              {kOperation, action.operation},
              {kAction, action.detail}});
    }
    // Scope statements are gathered in a fixed order: the selection lines, then one mailbox-root
    // line with path and method, then the set-apart, throttled-window and forwarding lines.
    const ExposureScope& scope = table.scope;
    std::vector<std::string> scope_lines = scope.selection;
    scope_lines.push_back("Mailbox root: " + scope.mailbox_root + " (" + scope.mailbox_root_how +
                          ")");
    scope_lines.insert(scope_lines.end(), scope.set_apart.begin(), scope.set_apart.end());
    scope_lines.insert(scope_lines.end(), scope.windows.begin(), scope.windows.end());
    scope_lines.insert(scope_lines.end(), scope.forwarding.begin(), scope.forwarding.end());
    // Each statement repeats the mailbox, so any scope line read alone still names it.
    for (const std::string& text : scope_lines) {
        line({{kClass, "scope"}, {kBasis, text}, {kMailbox, scope.mailbox}});
    }
    return out;
}
