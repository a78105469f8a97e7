#include <string>
#include <vector>

#include "common/html_escape.h"
#include "common/page_template.h"
#include "extraction/report/exposure_assets.h"
#include "extraction/report/exposure_reports.h"

namespace {

void cell(std::string& out, std::string_view text, const char* css = nullptr) {
    out += css ? std::string("<td class=\"") + css + "\">" : std::string("<td>");
    append_html_text(out, text);
    out += "</td>";
}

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

// "None." in place of an empty table; true when it wrote it.
bool wrote_none(std::string& out, bool empty) {
    if (empty) {
        out += "<p class=\"empty\">None.</p>\n";
    }
    return empty;
}

void message_table(std::string& out, const std::vector<ExposureRow>& rows, ExposureClass klass) {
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
        out += row.keyword_total > 0 ? "<tr class=\"hits\">" : "<tr>";
        cell(out, basis_text(row.basis));
        cell(out, row.message_id, "id");
        cell(out, row.subject);
        cell(out, row.pst_folder, "path");
        cell(out, row.date);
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
        cell(out, row.scanned ? std::to_string(row.keyword_total) +
                                    (row.keywords.empty() ? "" : ": " + keyword_list(row.keywords))
                              : "not scanned");
        std::vector<std::string> snippets;
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(snippet_text(snippet));
        }
        list_cell(out, snippets, "snippet");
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

void not_found_table(std::string& out, const std::vector<NotFoundRow>& rows) {
    if (wrote_none(out, rows.empty())) {
        return;
    }
    out +=
        "<table><thead><tr><th>Message-ID</th><th>Basis</th><th>First seen</th>"
        "<th>Last seen</th><th>Audit folders</th><th>Addresses</th><th>Network</th>"
        "<th>Sessions</th>"
        "<th>Clients</th><th>Subjects</th><th>Record IDs</th></tr></thead>\n<tbody>\n";
    for (const NotFoundRow& row : rows) {
        out += "<tr>";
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
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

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
    list_items(out, {"Mailbox root: " +
                     (scope.mailbox_root.empty() ? std::string("(top of readpst's output)")
                                                 : scope.mailbox_root) +
                     " (" + scope.mailbox_root_how + ")"});
    list_items(out, scope.set_apart);
    list_items(out, scope.windows);
    out += "</ul>\n";
}

void contexts_table(std::string& out, const std::vector<ContextRow>& rows) {
    if (wrote_none(out, rows.empty())) {
        return;
    }
    out +=
        "<table class=\"contexts\"><thead><tr><th>Session</th><th>Selected</th>"
        "<th>Addresses</th><th>Clients</th><th>Users</th><th>First seen</th><th>Last seen</th>"
        "<th>Records</th><th>Bind items</th><th>Sync folders</th></tr></thead>\n<tbody>\n";
    for (const ContextRow& row : rows) {
        const AccessContext& c = row.context;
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
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

void unmatchable_table(std::string& out, const std::vector<UnmatchableItem>& items) {
    if (wrote_none(out, items.empty())) {
        return;
    }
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
    std::string page;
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
    skeleton.up_to(page, "found");
    message_table(page, table.rows, ExposureClass::found_once);
    skeleton.up_to(page, "several");
    message_table(page, table.rows, ExposureClass::found_several);
    skeleton.up_to(page, "not_found");
    not_found_table(page, table.not_found);
    skeleton.up_to(page, "sync");
    message_table(page, table.rows, ExposureClass::sync_presumed);
    skeleton.up_to(page, "throttled");
    message_table(page, table.rows, ExposureClass::throttled_presumed);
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
    page += exposure_assets::exposure_report_js;
    skeleton.finish(page);
    return page;
}
