/*
 * Builds the HTML exposure report by filling the named slots of a page template with escaped
 * tables and lists. Small helpers append cells, lists and tables to a caller's string. Message
 * rows register an anchor in a shared set the first time each Message-ID is shown. exposure_page
 * renders the seven message sections into separate strings before it assembles the page, so the
 * actions table, which sits above them, links only to anchors that exist. The whole table is also
 * embedded as compact JSON with every '<' escaped, followed by the report script.
 */
#include <set>
#include <string>
#include <vector>

#include "common/html_escape.h"
#include "common/page_template.h"
#include "extraction/report/exposure_assets.h"
#include "extraction/report/exposure_reports.h"

namespace {

// Writes one escaped cell, with a class attribute only when css is given. css goes in unescaped,
// so callers pass only fixed class names.
void cell(std::string& out, std::string_view text, const char* css = nullptr) {
    out += css ? std::string("<td class=\"") + css + "\">" : std::string("<td>");
    append_html_text(out, text);
    out += "</td>";
}

// Like cell, but the values go in a bulleted list inside the cell. An empty vector gives an empty
// cell with no list.
void list_cell(std::string& out, const std::vector<std::string>& values,
               const char* css = nullptr) {
    out += css ? std::string("<td class=\"") + css + "\">" : std::string("<td>");
    if (!values.empty()) {
        out += "<ul>";
        for (const std::string& value : values) {
            out += "<li>";
            append_html_text(out, value);
            out += "</li>";
        }
        out += "</ul>";
    }
    out += "</td>";
}

// The element id of a message's first row: "m-" and the identifier's bytes in hex, lower-cased
// and without angle brackets, so that an action's link finds it whatever the spelling.
std::string message_anchor(std::string_view message_id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string anchor = "m-";
    for (char c : message_id) {
        if (c == '<' || c == '>') {
            continue;
        }
        // Only ASCII A-Z are lowered. The cast to unsigned char keeps bytes at or above 0x80 in
        // 0..255, so both nibbles index kHex within its 16 digits. For example, "<Ab@x>" becomes
        // "m-61624078".
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        anchor += kHex[byte >> 4];
        anchor += kHex[byte & 15];
    }
    return anchor;
}

// Opens a row, with the message's anchor the first time the message is shown.
void open_row(std::string& out, std::string_view message_id, std::set<std::string>& anchored,
              const char* css = nullptr) {
    out += "<tr";
    if (css) {
        out += std::string(" class=\"") + css + "\"";
    }
    // The id is written only for a non-empty identifier and only if insert finds the anchor new. A
    // message shown in several tables thus gets its id on the first row written, and ids on the
    // page stay unique.
    if (std::string anchor = message_anchor(message_id);
        !message_id.empty() && anchored.insert(anchor).second) {
        out += " id=\"" + anchor + "\"";
    }
    out += ">";
}

// "None." in place of an empty table; true when it wrote it.
bool wrote_none(std::string& out, bool empty) {
    if (empty) {
        out += "<p class=\"empty\">None.</p>\n";
    }
    return empty;
}

void message_table(std::string& out, const std::vector<ExposureRow>& rows, ExposureClass klass,
                   std::set<std::string>& anchored) {
    // rows holds every class. The count decides between "None." and a table before any header is
    // written.
    size_t shown = 0;
    for (const ExposureRow& row : rows) {
        shown += row.klass == klass ? 1 : 0;
    }
    if (wrote_none(out, shown == 0)) {
        return;
    }
    out +=
        "<table><thead><tr><th>Basis</th><th>Message-ID</th><th>Subject</th>"
        "<th>PST folder</th><th>Date</th><th>Delivered</th><th>First seen</th><th>Last seen</th>"
        "<th>Record IDs</th><th>Audit folders</th><th>Users</th><th>Logon types</th>"
        "<th>Addresses</th><th>Network</th><th>Sessions</th><th>Clients</th><th>Keywords</th>"
        "<th>Snippets</th><th>Attachments</th><th>Evidence</th><th>SHA-256</th>"
        "</tr></thead>\n<tbody>\n";
    for (const ExposureRow& row : rows) {
        if (row.klass != klass) {
            continue;
        }
        // A row with at least one keyword hit gets the "hits" class.
        open_row(out, row.message_id, anchored, row.keyword_total > 0 ? "hits" : nullptr);
        cell(out, basis_text(row.basis));
        cell(out, row.message_id, "id");
        cell(out, row.subject);
        cell(out, row.pst_folder, "path");
        cell(out, row.date);
        // Delivered shows the time followed by its source in parentheses, or "unknown" when there
        // is no delivery time.
        cell(out, row.delivered ? exposure_time(row.delivered) + " (" + row.delivered_from + ")"
                                : std::string("unknown"));
        cell(out, first_seen_text(row.first_access));
        cell(out, last_seen_text(row.last_access));
        list_cell(out, row.record_ids, "id");
        list_cell(out, row.audit_folders, "path");
        list_cell(out, row.users);
        list_cell(out, row.logon_types);
        list_cell(out, row.addresses);
        list_cell(out, row.networks, "network");
        list_cell(out, row.sessions, "id");
        list_cell(out, row.clients);
        // An unscanned message shows "not scanned". Otherwise the cell shows the total, followed
        // by a colon and the keyword list when there is one, as in "0" or "3: " plus the list.
        cell(out, row.scanned ? std::to_string(row.keyword_total) +
                                    (row.keywords.empty() ? "" : ": " + keyword_list(row.keywords))
                              : "not scanned");
        std::vector<std::string> snippets;
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(snippet_text(snippet));
        }
        list_cell(out, snippets, "snippet");
        // The attachments cell also holds each unsearched attachment, prefixed "not searched: ",
        // and then the reader notes, in that order.
        std::vector<std::string> attachments = row.attachments;
        for (const std::string& item : row.unsearchable) {
            attachments.push_back("not searched: " + item);
        }
        attachments.insert(attachments.end(), row.reader_notes.begin(), row.reader_notes.end());
        list_cell(out, attachments);
        cell(out, row.evidence_path, "path");
        cell(out, row.sha256, "digest");
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

void not_found_table(std::string& out, const std::vector<NotFoundRow>& rows,
                     std::set<std::string>& anchored) {
    if (wrote_none(out, rows.empty())) {
        return;
    }
    out +=
        "<table><thead><tr><th>Message-ID</th><th>Basis</th><th>First seen</th>"
        "<th>Last seen</th><th>Audit folders</th><th>Addresses</th><th>Network</th>"
        "<th>Sessions</th>"
        "<th>Clients</th><th>Subjects</th><th>Record IDs</th><th>Deleted</th></tr></thead>\n"
        "<tbody>\n";
    for (const NotFoundRow& row : rows) {
        // Not-found rows take anchors too, so an action naming a missing identifier can still link
        // to its row.
        open_row(out, row.message_id, anchored);
        cell(out, row.message_id, "id");
        cell(out, basis_text(row.basis));
        cell(out, first_seen_text(row.first_access));
        cell(out, last_seen_text(row.last_access));
        list_cell(out, row.folders, "path");
        list_cell(out, row.addresses);
        list_cell(out, row.networks, "network");
        list_cell(out, row.sessions, "id");
        list_cell(out, row.clients);
        list_cell(out, row.subjects);
        list_cell(out, row.record_ids, "id");
        cell(out, row.deleted ? deleted_text(*row.deleted) : std::string());
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

// The actions in time order; each message an action names links to its row in the report.
void actions_table(std::string& out, const std::vector<ActionEntry>& actions,
                   const std::set<std::string>& anchored) {
    if (wrote_none(out, actions.empty())) {
        return;
    }
    out +=
        "<table class=\"actions\"><thead><tr><th>Time</th><th>Operation</th><th>What it did</th>"
        "<th>Context</th><th>Selected</th><th>Address</th><th>Client</th><th>Record ID</th>"
        "<th>Messages</th></tr></thead>\n<tbody>\n";
    for (const ActionEntry& a : actions) {
        // Selected actions and the rest get different row classes. The Selected column shows
        // "tenant" for tenant actions whatever selected says.
        out += a.selected ? "<tr class=\"selected\">" : "<tr class=\"not-chosen\">";
        cell(out, exposure_time(a.time));
        cell(out, a.operation);
        cell(out, a.detail);
        cell(out, a.context, "id");
        cell(out, a.tenant ? "tenant" : a.selected ? "yes" : "no");
        cell(out, a.address);
        cell(out, a.client);
        cell(out, a.record_id, "id");
        out += "<td class=\"id\">";
        if (!a.message_ids.empty()) {
            out += "<ul>";
            for (const std::string& id : a.message_ids) {
                const std::string anchor = message_anchor(id);
                out += "<li>";
                // A link is written only when a message or not-found row already took this anchor.
                // message_anchor's normalization lets "<AB@x>" here find the row of "ab@x".
                if (anchored.count(anchor)) {
                    out += "<a class=\"message-link\" href=\"#" + anchor + "\">";
                    append_html_text(out, id);
                    out += "</a>";
                } else {
                    append_html_text(out, id);
                }
                out += "</li>";
            }
            out += "</ul>";
        }
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n";
}

// Appends escaped li items without the enclosing list, which the caller or the template supplies.
void list_items(std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        out += "<li>";
        append_html_text(out, line);
        out += "</li>\n";
    }
}

void scope_section(std::string& out, const ExposureScope& scope) {
    out += "<ul class=\"scope\">\n";
    list_items(out, scope.selection);
    // An empty mailbox root is shown as the top of readpst's output rather than as a blank.
    list_items(out, {"Mailbox root: " +
                     (scope.mailbox_root.empty() ? std::string("(top of readpst's output)")
                                                 : scope.mailbox_root) +
                     " (" + scope.mailbox_root_how + ")"});
    list_items(out, scope.set_apart);
    list_items(out, scope.windows);
    list_items(out, scope.forwarding);
    out += "</ul>\n";
}

// One line per sign-in, its details in the line's title.
void sign_ins_cell(std::string& out, const std::vector<ContextSignIn>& signins) {
    out += "<td class=\"signins\">";
    if (!signins.empty()) {
        out += "<ul>";
        for (const ContextSignIn& joined : signins) {
            std::string details;
            // The detail lines are joined by newlines into the item's title attribute and escaped
            // for attribute context.
            for (const std::string& line : sign_in_details(joined)) {
                details += (details.empty() ? "" : "\n") + line;
            }
            out += "<li title=\"";
            append_html_attribute(out, details);
            out += "\">";
            append_html_text(out, sign_in_line(joined));
            // What the line leaves out, visible on the page and on paper.
            const SignIn& s = joined.signin;
            std::string more;
            // The fields are checked in this fixed order and only non-empty ones are kept. For
            // example, a user agent "X" and a risk "low" give "user agent: X; risk: low".
            for (const auto& [name, value] :
                 {std::pair<const char*, const std::string*>{"user agent", &s.user_agent},
                  {"device", &s.device},
                  {"location", &s.location},
                  {"authentication", &s.auth_method},
                  {"requirement", &s.auth_requirement},
                  {"result", &s.auth_result},
                  {"conditional access", &s.conditional_access},
                  {"risk", &s.risk}}) {
                if (!value->empty()) {
                    more += (more.empty() ? "" : "; ") + std::string(name) + ": " + *value;
                }
            }
            if (!more.empty()) {
                out += "<div class=\"signin-more\">";
                append_html_text(out, more);
                out += "</div>";
            }
            out += "</li>";
        }
        out += "</ul>";
    }
    out += "</td>";
}

// The sign-ins from the log's addresses that joined no context: a sign-in without mail activity.
void unmatched_sign_ins_table(std::string& out, const std::vector<SignIn>& signins) {
    // Unlike the other sections, this writes nothing at all when the list is empty, not even a
    // heading or "None.".
    if (signins.empty()) {
        return;
    }
    out +=
        "<h3>Sign-ins that no context matched</h3>\n<table class=\"unmatched-signins\"><thead>"
        "<tr><th>Time</th><th>User</th><th>Application</th><th>Client app</th>"
        "<th>User agent</th><th>Address</th><th>Location</th><th>Device</th><th>Status</th>"
        "<th>Authentication</th><th>Conditional access</th><th>Risk</th></tr></thead>\n"
        "<tbody>\n";
    for (const SignIn& s : signins) {
        out += "<tr>";
        cell(out, exposure_time(s.time));
        cell(out, s.user);
        cell(out, s.app);
        cell(out, s.client_app);
        cell(out, s.user_agent);
        cell(out, s.address);
        cell(out, s.location);
        cell(out, s.device);
        cell(out, s.status);
        cell(out, s.auth_method);
        cell(out, s.conditional_access);
        cell(out, s.risk);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

void contexts_table(std::string& out, const std::vector<ContextRow>& rows) {
    if (wrote_none(out, rows.empty())) {
        return;
    }
    out +=
        "<table class=\"contexts\"><thead><tr><th>Session</th><th>Selected</th>"
        "<th>Addresses</th><th>Clients</th><th>Users</th><th>First seen</th><th>Last seen</th>"
        "<th>Records</th><th>Bind items</th><th>Sync folders</th><th>Sign-ins</th></tr></thead>\n"
        "<tbody>\n";
    for (const ContextRow& row : rows) {
        const AccessContext& c = row.context;
        // Selected contexts get the "selected" row class. The others get a plain row.
        out += row.selected ? "<tr class=\"selected\">" : "<tr>";
        cell(out, c.session, "id");
        cell(out, row.selected ? "yes" : "no");
        list_cell(out, c.addresses);
        list_cell(out, c.clients);
        list_cell(out, c.users);
        cell(out, first_seen_text(c.first));
        cell(out, last_seen_text(c.last));
        cell(out, std::to_string(c.records));
        cell(out, std::to_string(c.bind_items));
        cell(out, std::to_string(c.sync_folders));
        sign_ins_cell(out, row.signins);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

void unmatchable_table(std::string& out, const std::vector<UnmatchableItem>& items) {
    if (wrote_none(out, items.empty())) {
        return;
    }
    // The Store ID column shows item_id, placed after Size.
    out +=
        "<table><thead><tr><th>Record ID</th><th>Folder</th><th>Time</th><th>Size</th>"
        "<th>Store ID</th></tr></thead>\n<tbody>\n";
    for (const UnmatchableItem& item : items) {
        out += "<tr>";
        cell(out, item.record_id, "id");
        cell(out, item.folder, "path");
        cell(out, exposure_time(item.time));
        cell(out, item.size);
        cell(out, item.item_id, "id");
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

void other_mailboxes_table(std::string& out, const std::vector<OtherMailbox>& mailboxes) {
    if (wrote_none(out, mailboxes.empty())) {
        return;
    }
    out +=
        "<table><thead><tr><th>Mailbox</th><th>Records</th><th>Message-IDs</th></tr></thead>\n"
        "<tbody>\n";
    for (const OtherMailbox& other : mailboxes) {
        out += "<tr>";
        cell(out, other.mailbox, "id");
        cell(out, std::to_string(other.records));
        list_cell(out, other.message_ids, "id");
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

}  // namespace

std::string exposure_page(const ExposureTable& table) {
    // The message tables first: the actions above them link to the rows they anchor.
    std::set<std::string> anchored;
    // The order of these calls decides where a message seen in several sections gets its anchor.
    // Found-once comes before found-several, which comes before not-found, and so on down the
    // list.
    std::string found, several, not_found, sent, sync, throttled, forwarded;
    message_table(found, table.rows, ExposureClass::found_once, anchored);
    message_table(several, table.rows, ExposureClass::found_several, anchored);
    not_found_table(not_found, table.not_found, anchored);
    message_table(sent, table.rows, ExposureClass::sent, anchored);
    message_table(sync, table.rows, ExposureClass::sync_presumed, anchored);
    message_table(throttled, table.rows, ExposureClass::throttled_presumed, anchored);
    message_table(forwarded, table.rows, ExposureClass::forwarded_presumed, anchored);

    std::string page;
    // The slots are filled in the sequence of these up_to calls, each followed by that slot's
    // content. finish completes the page.
    PageTemplate skeleton(exposure_assets::exposure_report_html);
    skeleton.up_to(page, "style");
    page += exposure_assets::exposure_report_css;
    skeleton.up_to(page, "headline");
    list_items(page, headline_lines(table.headline));
    skeleton.up_to(page, "coverage");
    list_items(page, table.coverage);
    skeleton.up_to(page, "scope");
    scope_section(page, table.scope);
    skeleton.up_to(page, "contexts");
    contexts_table(page, table.contexts);
    // Unmatched sign-ins go in the contexts slot, after the contexts table.
    unmatched_sign_ins_table(page, table.unmatched_signins);
    skeleton.up_to(page, "actions");
    // Every message section has been rendered by this point, so anchored is complete when the
    // actions table is written, even though it comes first on the page.
    actions_table(page, table.actions, anchored);
    for (const auto& [slot, html] : {std::pair<const char*, const std::string*>{"found", &found},
                                     {"several", &several},
                                     {"not_found", &not_found},
                                     {"sent", &sent},
                                     {"sync", &sync},
                                     {"throttled", &throttled},
                                     {"forwarded", &forwarded}}) {
        skeleton.up_to(page, slot);
        page += *html;
    }
    skeleton.up_to(page, "unmatchable");
    unmatchable_table(page, table.unmatchable);
    skeleton.up_to(page, "other_mailboxes");
    other_mailboxes_table(page, table.other_mailboxes);
    skeleton.up_to(page, "data");
    // Every '<' as \u003c: nothing in the data can end the script element.
    const std::string data = exposure_json_text(exposure_json_value(table), -1);
    std::string escaped;
    escaped.reserve(data.size());
    for (char c : data) {
        if (c == '<') {
            escaped += "\\u003c";
        } else {
            escaped += c;
        }
    }
    page += escaped;
    skeleton.up_to(page, "script");
    // The script is appended after the data, so the embedded JSON comes before it in the page
    // text.
    page += exposure_assets::exposure_report_js;
    skeleton.finish(page);
    return page;
}
