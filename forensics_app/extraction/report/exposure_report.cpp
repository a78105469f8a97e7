/*
 * Turns the reconciliation of one extraction run into an exposure table and renders that table as
 * an HTML page, a CSV file and a JSON file. exposure_table walks the found-once, found-several,
 * Sync-presumed and not-found lists. For each message, RowBuilder joins the PST message to its
 * scan record, its attachments, its unsearched items and the SHA-256 from the run's written-file
 * list. NetworkNames then adds network names when an IP context source is given. The three
 * renderers only read the finished table, and generate_exposure_report writes all three files into
 * the output folder and logs any failure instead of throwing.
 */
#include "extraction/report/exposure_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "common/csv_field.h"
#include "common/date_time.h"
#include "common/html_escape.h"
#include "common/page_template.h"
#include "extraction/report/exposure_assets.h"
#include "network/ip_context.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// std::u8string holds char8_t, which cannot be assigned to std::string, so the UTF-8 bytes are
// copied over one by one.
std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// `path` relative to the output folder with "/" between folders; as it stands outside it.
std::string output_relative(const fs::path& path, const std::string& output_dir) {
    // Both sides are normalized so that "out/./ev/../ev/1.eml" and "out/" still compare by their
    // real folders.
    const fs::path base = fs::path(output_dir).lexically_normal();
    const fs::path relative = path.lexically_normal().lexically_relative(base);
    // relative is empty when no relative path can be formed, such as on another root. Example:
    // with output_dir "out", "out/ev/1.eml" gives "ev/1.eml", while "other/x.eml" gives
    // "../other/x.eml" and so returns the original path.
    if (relative.empty() || *relative.begin() == "..") {
        return to_utf8(path);
    }
    return to_utf8(relative.generic_string());
}

// A separator is added only once text is non-empty, so leading empty values leave no trace: {"",
// "b"} gives "b", while {"a", "", "b"} gives "a; ; b". An empty vector gives "".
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

// Merges by keyword with a linear search and keeps the first-seen order, summing the counts of
// repeats. Example: total {a:2} plus {b:1, a:3} gives {a:5, b:1}.
void add_keywords(KeywordCounts& total, const KeywordCounts& counts) {
    for (const KeywordCount& count : counts) {
        auto it = std::find_if(total.begin(), total.end(), [&](const KeywordCount& existing) {
            return existing.keyword == count.keyword;
        });
        if (it == total.end()) {
            total.push_back(count);
        } else {
            it->count += count.count;
        }
    }
}

// Gives the form "a (5); b (1)", in the list's own order; an empty list gives "".
std::string keyword_list(const KeywordCounts& counts) {
    std::string text;
    for (const KeywordCount& count : counts) {
        text +=
            (text.empty() ? "" : "; ") + count.keyword + " (" + std::to_string(count.count) + ")";
    }
    return text;
}

// Shared by the HTML snippet cell and the CSV Snippets column, so both show the same text.
std::string snippet_text(const KeywordSnippet& snippet) {
    return snippet.keyword + " in " + snippet.source + ": " + snippet.text;
}

// Builds the rows of one run; the digests come from the run's commit journal.
class RowBuilder {
  public:
    // Paths are keyed after lexically_normal so that the lookup of evidence.copy in row() matches
    // even when the two spellings differ only in "." or ".." segments. When facts.written is null,
    // every row keeps an empty sha256. Unsearched items without a message index or with an empty
    // attachment name are skipped.
    explicit RowBuilder(const ExposureFacts& facts) : facts_(facts) {
        if (facts.written != nullptr) {
            for (const file_io::WrittenFile& file : *facts.written) {
                digests_[file.path.lexically_normal()] = file.sha256;
            }
        }
        for (const UnsearchedItem& item : facts.evidence.not_searched) {
            if (item.message && !item.attachment.empty()) {
                unsearchable_[*item.message].push_back(item.attachment + ": " + item.reason);
            }
        }
    }

    // Access data is always copied, but any message without a valid evidence index returns early,
    // keeping the PST subject and staying unscanned with no attachments, path or digest. A
    // non-empty recorded_id wins over the PST Message-ID, so Sync-presumed rows, which pass {},
    // use the PST one.
    ExposureRow row(ExposureClass klass, unsigned basis, const PstMessage& message,
                    const AccessSummary& access, const std::string& recorded_id) const {
        ExposureRow row;
        row.klass = klass;
        row.basis = basis;
        row.message_id = recorded_id.empty() ? message.message_id : recorded_id;
        row.pst_folder = message.folder;
        row.subject = message.subject;
        row.first_access = access.first;
        row.last_access = access.last;
        row.addresses = access.addresses;
        row.sessions = access.sessions;
        row.clients = access.clients;
        if (!message.evidence || *message.evidence >= facts_.evidence.messages.size()) {
            return row;
        }
        const MessageEvidence& evidence = facts_.evidence.messages[*message.evidence];
        // The record index is bounds-checked as well. scanned becomes true only here, and the scan
        // record's subject replaces the PST subject.
        if (evidence.record && *evidence.record < facts_.records.size()) {
            const EmailScanResult& record = facts_.records[*evidence.record];
            row.scanned = true;
            row.record = evidence.record;
            row.subject = record.subject;
            row.date = record.delivery_time;
            row.from = record.author;
            row.keyword_total = record.total_matches;
            // Each source in the record has its own keyword counts, and they are folded into one
            // list per row, so a keyword found in both body and attachment shows once with the
            // summed count.
            for (const auto& [source, counts] : record.sensitive_matches) {
                add_keywords(row.keywords, counts);
            }
            row.snippets = record.snippets;
        }
        // Only the attachment names reach the row; the attachment files themselves are not used
        // here.
        for (const auto& [name, file] : evidence.attachments) {
            row.attachments.push_back(name);
        }
        // The lookup reads the unsearched-item lists gathered in the constructor, keyed by the
        // same evidence index.
        if (auto it = unsearchable_.find(*message.evidence); it != unsearchable_.end()) {
            row.unsearchable = it->second;
        }
        if (!evidence.copy.empty()) {
            // Evidence kept inside the output folder is shown relative to it, so the report stays
            // valid if the folder is moved as a whole.
            row.evidence_path = output_relative(evidence.copy, facts_.output_dir);
            if (auto it = digests_.find(evidence.copy.lexically_normal()); it != digests_.end()) {
                row.sha256 = it->second;
            }
        }
        return row;
    }

  private:
    // Bound to the caller's facts, which must outlive the builder; exposure_table keeps both in
    // one scope.
    const ExposureFacts& facts_;
    // Maps each normalized written path to its SHA-256 text; a path written twice keeps the last
    // digest.
    std::map<fs::path, std::string> digests_;
    // Maps a message evidence index to its "attachment: reason" lines, in the order the items
    // appear in not_searched.
    std::map<std::size_t, std::vector<std::string>> unsearchable_;
};

// Positional aggregate initialization: the order of these values must follow the member order of
// NotFoundRow, and the trailing {} leaves its last member empty.
NotFoundRow not_found_row(const ReconciledId& id) {
    return {id.as_recorded,
            id.basis,
            id.access.first,
            id.access.last,
            id.access.folders,
            id.access.addresses,
            id.access.sessions,
            id.access.clients,
            id.access.subjects,
            id.access.record_ids,
            {}};
}

// The network of each address, each distinct address looked up once.
class NetworkNames {
  public:
    // Only a reference to the source is kept, so it must outlive this object.
    explicit NetworkNames(const IpContextSource& source) : source_(source) {}

    // Returns one name per address, in the same order and with the same length, repeats included.
    // The cache lives as long as the object, so one instance shared across several calls looks up
    // each distinct address only once.
    std::vector<std::string> of(const std::vector<std::string>& addresses) {
        std::vector<std::string> names;
        names.reserve(addresses.size());
        for (const std::string& address : addresses) {
            auto found = cache_.find(address);
            if (found == cache_.end()) {
                found = cache_.emplace(address, ip_context_text(source_.lookup(address))).first;
            }
            names.push_back(found->second);
        }
        return names;
    }

  private:
    const IpContextSource& source_;
    std::unordered_map<std::string, std::string> cache_;
};

// ---- CSV ---------------------------------------------------------------------------------

constexpr const char* kCsvColumns[] = {"Class",
                                       "Basis",
                                       "Message-ID",
                                       "Subject",
                                       "PST Folder",
                                       "Audit Folders",
                                       "Date",
                                       "From",
                                       "First Access",
                                       "Last Access",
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
                                       "Record IDs"};

// Fields are joined by commas, with quoting left to append_csv_field, and each line ends in CRLF.
// exposure_csv must pass exactly the 22 fields of kCsvColumns, in the same order.
void csv_line(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            out += ',';
        }
        append_csv_field(out, fields[i]);
    }
    out += "\r\n";
}

// ---- HTML --------------------------------------------------------------------------------

void cell(std::string& out, std::string_view text, const char* css = nullptr) {
    // The text is HTML-escaped, but css is pasted in as it is, so callers only pass fixed class
    // names.
    out += css ? std::string("<td class=\"") + css + "\">" : std::string("<td>");
    append_html_text(out, text);
    out += "</td>";
}

// An empty list gives an empty cell with no <ul>.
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

// rows holds every class mixed together, and each call shows one class. The first pass counts
// matches so that a class with no rows prints "None." instead of an empty table. The 16 header
// cells must match the 16 cells written per row, in the same order.
void message_table(std::string& out, const std::vector<ExposureRow>& rows, ExposureClass klass) {
    size_t shown = 0;
    for (const ExposureRow& row : rows) {
        shown += row.klass == klass ? 1 : 0;
    }
    if (shown == 0) {
        out += "<p class=\"empty\">None.</p>\n";
        return;
    }
    out +=
        "<table><thead><tr><th>Basis</th><th>Message-ID</th><th>Subject</th>"
        "<th>PST folder</th><th>Date</th><th>First access</th><th>Last access</th>"
        "<th>Addresses</th><th>Network</th><th>Sessions</th><th>Clients</th><th>Keywords</th>"
        "<th>Snippets</th><th>Attachments</th><th>Evidence</th><th>SHA-256</th>"
        "</tr></thead>\n<tbody>\n";
    for (const ExposureRow& row : rows) {
        if (row.klass != klass) {
            continue;
        }
        // Rows with any keyword hit get the "hits" class, which the page's stylesheet can mark.
        out += row.keyword_total > 0 ? "<tr class=\"hits\">" : "<tr>";
        cell(out, basis_text(row.basis));
        cell(out, row.message_id, "id");
        cell(out, row.subject);
        cell(out, row.pst_folder, "path");
        cell(out, row.date);
        cell(out, exposure_time(row.first_access));
        cell(out, exposure_time(row.last_access));
        list_cell(out, row.addresses);
        list_cell(out, row.networks, "network");
        list_cell(out, row.sessions, "id");
        list_cell(out, row.clients);
        // Example: a scanned row with a total of 3 and keywords {a:2, b:1} shows "3: a (2); b
        // (1)". A scanned row with no hits shows "0", and an unscanned row shows "not scanned".
        cell(out, row.scanned ? std::to_string(row.keyword_total) +
                                    (row.keywords.empty() ? "" : ": " + keyword_list(row.keywords))
                              : "not scanned");
        std::vector<std::string> snippets;
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(snippet_text(snippet));
        }
        list_cell(out, snippets, "snippet");
        // The copy lets the unsearched items join the same list, marked by their "not searched: "
        // prefix.
        std::vector<std::string> attachments = row.attachments;
        for (const std::string& item : row.unsearchable) {
            attachments.push_back("not searched: " + item);
        }
        list_cell(out, attachments);
        cell(out, row.evidence_path, "path");
        cell(out, row.sha256, "digest");
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

// It has 11 columns, and the header order must match the cell order below.
void not_found_table(std::string& out, const std::vector<NotFoundRow>& rows) {
    if (rows.empty()) {
        out += "<p class=\"empty\">None.</p>\n";
        return;
    }
    out +=
        "<table><thead><tr><th>Message-ID</th><th>Basis</th><th>First access</th>"
        "<th>Last access</th><th>Audit folders</th><th>Addresses</th><th>Network</th>"
        "<th>Sessions</th>"
        "<th>Clients</th><th>Subjects</th><th>Record IDs</th></tr></thead>\n<tbody>\n";
    for (const NotFoundRow& row : rows) {
        out += "<tr>";
        cell(out, row.message_id, "id");
        cell(out, basis_text(row.basis));
        cell(out, exposure_time(row.first_access));
        cell(out, exposure_time(row.last_access));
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

// Only writes <li> items; the enclosing list comes from the page template.
void list_items(std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        out += "<li>";
        append_html_text(out, line);
        out += "</li>\n";
    }
}

// An absent time becomes JSON null, while exposure_time would give an empty string, so consumers
// can tell "no time" from text.
ordered_json time_json(const std::optional<int64_t>& micros) {
    return micros ? ordered_json(exposure_time(micros)) : ordered_json(nullptr);
}

// ordered_json keeps keys in insertion order, so the JSON follows the order written here. Some
// headline keys differ from the field names, such as found_several becoming found_several_times.
ordered_json table_json(const ExposureTable& table) {
    const ExposureHeadline& h = table.headline;
    ordered_json data;
    data["has_access_log"] = table.has_access_log;
    data["headline"] = {{"accessed_items", h.accessed_items},
                        {"identifiers", h.identifiers},
                        {"found", h.found},
                        {"found_several_times", h.found_several},
                        {"not_found", h.not_found},
                        {"presumed_read_by_sync", h.sync_presumed},
                        {"messages_with_keyword_hits", h.keyword_hits},
                        {"attachments_not_searchable", h.attachments_not_searchable}};
    data["coverage"] = table.coverage;
    ordered_json messages = ordered_json::array();
    for (const ExposureRow& row : table.rows) {
        ordered_json keywords = ordered_json::array();
        for (const KeywordCount& count : row.keywords) {
            keywords.push_back({{"keyword", count.keyword}, {"count", count.count}});
        }
        ordered_json snippets = ordered_json::array();
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(
                {{"source", snippet.source}, {"keyword", snippet.keyword}, {"text", snippet.text}});
        }
        messages.push_back({{"class", exposure_class_text(row.klass)},
                            {"basis", basis_text(row.basis)},
                            {"message_id", row.message_id},
                            {"subject", row.subject},
                            {"pst_folder", row.pst_folder},
                            {"date", row.date},
                            {"from", row.from},
                            {"first_access", time_json(row.first_access)},
                            {"last_access", time_json(row.last_access)},
                            {"addresses", row.addresses},
                            {"network", row.networks},
                            {"sessions", row.sessions},
                            {"clients", row.clients},
                            {"scanned", row.scanned},
                            {"keyword_total", row.keyword_total},
                            {"keywords", std::move(keywords)},
                            {"snippets", std::move(snippets)},
                            {"attachments", row.attachments},
                            {"attachments_not_searched", row.unsearchable},
                            {"evidence_path", row.evidence_path},
                            {"sha256", row.sha256}});
    }
    data["messages"] = std::move(messages);
    ordered_json not_found = ordered_json::array();
    for (const NotFoundRow& row : table.not_found) {
        not_found.push_back({{"message_id", row.message_id},
                             {"basis", basis_text(row.basis)},
                             {"first_access", time_json(row.first_access)},
                             {"last_access", time_json(row.last_access)},
                             {"folders", row.folders},
                             {"addresses", row.addresses},
                             {"network", row.networks},
                             {"sessions", row.sessions},
                             {"clients", row.clients},
                             {"subjects", row.subjects},
                             {"record_ids", row.record_ids}});
    }
    data["not_found"] = std::move(not_found);
    return data;
}

// An indent of -1 gives compact output. ensure_ascii false keeps non-ASCII text as UTF-8, and the
// replace handler turns invalid UTF-8 from mail data into U+FFFD instead of throwing type_error.
std::string dump(const ordered_json& data, int indent) {
    return data.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

// The switch has no default, so any value outside the three enumerators falls through to the empty
// string below.
std::string exposure_class_text(ExposureClass klass) {
    switch (klass) {
        case ExposureClass::found_once:
            return "found once";
        case ExposureClass::found_several:
            return "found several times";
        case ExposureClass::sync_presumed:
            return "presumed read by Sync";
    }
    return {};
}

// An absent time gives an empty string, which is what the CSV and HTML cells show.
std::string exposure_time(const std::optional<int64_t>& micros) {
    return micros ? format_datetime(*micros) + " UTC" : std::string();
}

// Rows are added in a fixed order: found-once, then found-several with one row per PST copy, then
// Sync-presumed. Not-found identifiers go to their own list.
ExposureTable exposure_table(const ExposureFacts& facts) {
    const Reconciliation& r = facts.reconciliation;
    const RowBuilder builder(facts);
    ExposureTable table;
    table.has_access_log = r.has_access_log;
    for (const ReconciledId& id : r.found_once) {
        // Each found-once identifier must have at least one copy, since copies[0] is read
        // unchecked. The basis is worked out for that particular copy.
        table.rows.push_back(builder.row(ExposureClass::found_once, r.copy_basis(id, id.copies[0]),
                                         r.messages[id.copies[0]], id.access, id.as_recorded));
    }
    for (const ReconciledId& id : r.found_several) {
        for (size_t copy : id.copies) {
            table.rows.push_back(builder.row(ExposureClass::found_several, r.copy_basis(id, copy),
                                             r.messages[copy], id.access, id.as_recorded));
        }
    }
    for (const PresumedRead& presumed : r.sync_presumed) {
        table.rows.push_back(builder.row(ExposureClass::sync_presumed, presumed.basis,
                                         r.messages[presumed.message], presumed.access, {}));
    }
    for (const ReconciledId& id : r.not_found) {
        table.not_found.push_back(not_found_row(id));
    }
    ExposureHeadline& h = table.headline;
    h.accessed_items = r.accessed_items;
    h.identifiers = r.identifiers;
    // found counts identifiers, not rows. Example: an identifier matched by 3 PST copies adds 1 to
    // found and 1 to found_several, but 3 rows.
    h.found = r.found_once.size() + r.found_several.size();
    h.found_several = r.found_several.size();
    h.not_found = r.not_found.size();
    h.sync_presumed = r.sync_presumed.size();
    // Both counters run over rows, so each copy counts on its own. Two copies with hits add 2 to
    // keyword_hits, and their unsearched attachments are counted once per copy.
    for (const ExposureRow& row : table.rows) {
        h.keyword_hits += row.keyword_total > 0 ? 1 : 0;
        h.attachments_not_searchable += row.unsearchable.size();
    }
    // Without an audit log there are no access times, so the fixed statement explains what cannot
    // be known.
    if (r.has_access_log) {
        table.coverage = coverage_statement(r.coverage);
    } else {
        table.coverage = {
            "No audit log came with the identifiers: when, where from and how each was read is "
            "unknown, and folders read by Sync and throttled windows cannot be told."};
    }
    // Networks are filled only after the rows and the headline are done. One NetworkNames serves
    // both lists, so an address in both is looked up once. Without an IP source, networks stay
    // empty and coverage gets no IP status lines.
    if (facts.ip_context != nullptr) {
        NetworkNames names(*facts.ip_context);
        for (ExposureRow& row : table.rows) {
            row.networks = names.of(row.addresses);
        }
        for (NotFoundRow& row : table.not_found) {
            row.networks = names.of(row.addresses);
        }
        for (std::string& line : ip_data_lines(facts.ip_context->status())) {
            table.coverage.push_back(std::move(line));
        }
    }
    return table;
}

// Gives six summary lines in a fixed order, used for the headline list of the HTML page.
std::vector<std::string> headline_lines(const ExposureHeadline& h) {
    return {"Accessed items: " + std::to_string(h.accessed_items) + " (" +
                std::to_string(h.identifiers) + " identifiers handed over)",
            "Found in the PST: " + std::to_string(h.found) + " (" +
                std::to_string(h.found_several) + " of them several times)",
            "Not found in the PST: " + std::to_string(h.not_found),
            "Presumed read by Sync: " + std::to_string(h.sync_presumed) + " other messages",
            "Messages with keyword hits: " + std::to_string(h.keyword_hits),
            "Attachments not searchable: " + std::to_string(h.attachments_not_searchable)};
}

// Writes the header, then one line per message row, then one per not-found identifier. Message
// rows leave Audit Folders and Record IDs empty. Not-found rows put their joined subjects into
// Subject and their audit folders into Audit Folders, and leave the scan and evidence columns
// empty.
std::string exposure_csv(const ExposureTable& table) {
    std::string out;
    csv_line(out, std::vector<std::string>(std::begin(kCsvColumns), std::end(kCsvColumns)));
    for (const ExposureRow& row : table.rows) {
        std::vector<std::string> snippets;
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(snippet_text(snippet));
        }
        // Keyword Total is empty for unscanned rows, so a "0" always means scanned with no hits.
        // Clients and snippets are joined with " | " instead of "; ", since their text may well
        // hold semicolons.
        csv_line(out, {exposure_class_text(row.klass),
                       basis_text(row.basis),
                       row.message_id,
                       row.subject,
                       row.pst_folder,
                       "",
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
                       ""});
    }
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
                       joined(row.record_ids, "; ")});
    }
    return out;
}

// An indent of 2 makes the file readable, while the page embeds the compact form.
std::string exposure_json(const ExposureTable& table) {
    return dump(table_json(table), 2);
}

// Each section is appended right after its skeleton.up_to call, in this fixed order: style,
// headline, coverage, found, several, not_found, sync, data, script. finish then closes the page.
// The stylesheet and script come from exposure_assets, so the page is a single file.
std::string exposure_page(const ExposureTable& table) {
    std::string page;
    PageTemplate skeleton(exposure_assets::exposure_report_html);
    skeleton.up_to(page, "style");
    page += exposure_assets::exposure_report_css;
    skeleton.up_to(page, "headline");
    list_items(page, headline_lines(table.headline));
    skeleton.up_to(page, "coverage");
    list_items(page, table.coverage);
    skeleton.up_to(page, "found");
    message_table(page, table.rows, ExposureClass::found_once);
    skeleton.up_to(page, "several");
    message_table(page, table.rows, ExposureClass::found_several);
    skeleton.up_to(page, "not_found");
    not_found_table(page, table.not_found);
    skeleton.up_to(page, "sync");
    message_table(page, table.rows, ExposureClass::sync_presumed);
    skeleton.up_to(page, "data");
    // Every '<' as \u003c: nothing in the data can end the script element.
    const std::string data = dump(table_json(table), -1);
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

// The HTML, CSV and JSON files are written in that order, each atomically. If one write throws,
// the files already written stay, the later ones are skipped, and the error is logged, not
// rethrown. The success message is logged only after all three have been written.
void generate_exposure_report(const ExposureTable& table, const std::string& output_dir,
                              const std::function<void(const std::string&)>& log) {
    try {
        const fs::path dir(output_dir);
        file_io::write_file_atomically(dir / "exposure_report.html", exposure_page(table));
        file_io::write_file_atomically(dir / "exposure_report.csv", exposure_csv(table));
        file_io::write_file_atomically(dir / "exposure_report.json", exposure_json(table));
        log("Exposure report generated: " + to_utf8(dir / "exposure_report.html"));
    } catch (const std::exception& e) {
        log(std::string("Error generating exposure report: ") + e.what());
    }
}
