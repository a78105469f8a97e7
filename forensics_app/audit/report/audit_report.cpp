/*
 * Builds the audit HTML report by filling a page template slot by slot: title, styles, the
 * operation grid, the Digested and Timeline panels, IP Breakdown, comments, the embedded data and
 * the scripts. Views above full_markup_max_rows take a lean form, in which the grid has only its
 * head and the data slot carries the records the script draws from; smaller views get full markup
 * and a CSV string. write_page reports five parts of progress and checks for a stop between them.
 * render_audit_report streams the text into an atomic file and turns a stop or failure into a
 * result, while render_audit_report_text keeps the page in memory.
 */
#include "audit/report/audit_report.h"

#include <optional>
#include <stdexcept>

#include "audit/operation_columns.h"
#include "audit/report/chart_js.h"
#include "audit/report/entry_annotation.h"
#include "audit/report/html_out.h"
#include "audit/report/ip_breakdown.h"
#include "audit/report/page_data.h"
#include "audit/report/report_assets.h"
#include "audit/report/report_text.h"
#include "audit/report/tree_views.h"
#include "common/atomic_file.h"
#include "common/csv_field.h"
#include "common/page_template.h"

namespace {

constexpr std::string_view kLineEnd = kPlatformLineEnd;

// The six ASCII whitespace characters; every other byte is kept.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// "  Case 42 \n" becomes "Case 42"; text of only whitespace becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The table; with `body` false only its head, the large form's script draws the body.
void write_filtered_table(HtmlOut& out, const AuditView& view,
                          const std::vector<OperationColumn>& columns, const std::string& note,
                          bool body) {
    const AuditTable& table = *view.table;
    // Rows equal the longest group: groups of 3 and 5 rows give 5 grid rows, the shorter one
    // padded with two empty cells. With body false no row is written and the tbody stays empty.
    const size_t body_rows = body ? operation_grid_rows(columns) : 0;
    std::string& o = out.text;
    o += "<table>\n<thead>\n<tr><th>#</th>";
    for (const OperationColumn& column : columns) {
        o += "<th>";
        append_html_text(o, column.operation);
        o += "</th>";
    }
    o += "</tr>\n</thead>\n<tbody>\n";
    for (size_t n = 0; n < body_rows; ++n) {
        o += "<tr><td>" + std::to_string(n + 1) + "</td>";
        for (const OperationColumn& column : columns) {
            if (n >= column.rows.size()) {
                o += "<td></td>";
                continue;
            }
            const uint32_t row = column.rows[n];
            // Only the group named exactly MailItemsAccessed can be tinted, and only on rows the
            // table reports as sync access.
            const bool tint = column.operation == "MailItemsAccessed" && table.is_sync_access(row);
            o += tint ? "<td class=\"sync-tint\"" : "<td class=\"\"";
            // Whatever the annotation writes lands inside the opening td tag, so it must come
            // before the '>'.
            append_entry_annotation(o, table, row, note);
            o += '>';
            const auto date = table.cell(row, "CreationDate");
            // A row without a CreationDate cell shows N/A.
            append_html_text(o, date ? *date : std::string_view("N/A"));
            o += "</td>";
        }
        o += "</tr>\n";
        out.checkpoint();
    }
    o += "</tbody>\n</table>\n";
}

// The comments paragraph's text: one line break element per line feed.
void write_comments(std::string& o, const std::string& comments) {
    // Comments arrive trimmed, so whitespace-only input gets this sentence too.
    if (comments.empty()) {
        o += "No comments provided for this report.";
        return;
    }
    std::string_view rest = comments;
    // Each line is escaped on its own and joined with <br>: "a\nb" gives a<br>b.
    for (size_t br = rest.find('\n'); br != std::string_view::npos; br = rest.find('\n')) {
        append_html_text(o, rest.substr(0, br));
        o += "<br>";
        rest.remove_prefix(br + 1);
    }
    append_html_text(o, rest);
}

// csvData: the view as CSV (DateTime left out), one JSON string written row by row.
void write_csv_data(HtmlOut& out, const AuditView& view) {
    const AuditTable& table = *view.table;
    std::vector<const TextColumn*> columns;
    std::string line;
    for (const auto& column : table.columns()) {
        // Every instant column is left out of the header and of each row alike, so both keep the
        // same fields.
        if (column.is_instant) {
            continue;
        }
        if (!columns.empty()) {
            line += ',';
        }
        append_csv_field(line, column.name);
        columns.push_back(&column.text);
    }
    line += kLineEnd;
    out.text += "const csvData = \"";
    // The header line opens the JavaScript string; each row's line is escaped into it in turn, and
    // the closing quote follows the last row.
    append_json_chars(out.text, line, true);
    for (uint32_t row : view.rows) {
        line.clear();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) {
                line += ',';
            }
            // A missing cell leaves an empty field between its commas.
            if (!columns[c]->is_missing(row)) {
                append_csv_field(line, columns[c]->text(row));
            }
        }
        line += kLineEnd;
        append_json_chars(out.text, line, true);
        out.checkpoint();
    }
    out.text += "\";\n";
}

// Thrown when the export is asked to stop.
struct ExportStopped : std::runtime_error {
    // Derives from std::runtime_error, so render_audit_report catches it before std::exception to
    // tell a stop from a failure.
    ExportStopped() : std::runtime_error("the export was cancelled") {}
};

void stop_if_asked(const AuditReportInput& input) {
    // Without a cancelled callback the export never stops early.
    if (input.cancelled && input.cancelled()) {
        throw ExportStopped();
    }
}

// Steps 0 through 4 are reported inside write_page; step 5 comes only after render_audit_report
// has flushed the page.
constexpr int kPageParts = 5;

void page_part_done(const AuditReportInput& input, int parts_done) {
    // The stop check comes first, so a cancel requested during a part ends the page before the
    // next part is written.
    stop_if_asked(input);
    if (input.progress) {
        input.progress(parts_done, kPageParts);
    }
}

void write_page(HtmlOut& out, const AuditReportInput& input) {
    const AuditView& view = input.view;
    // Both checks throw before any text is written; render_audit_report returns the message as its
    // error.
    if (!view.table) {
        throw std::invalid_argument("no table to report");
    }
    if (!view.table->has("Operation")) {
        throw std::runtime_error("the view has no 'Operation' column");
    }
    const std::string title = report_title(input.title);
    const std::string comments = report_comments(input.comments);
    const std::string note = time_zone_note(input.display_local_time, input.timezone);
    // IP Breakdown uses the whole loaded table when given, else the view's own table.
    const AuditTable& whole = input.whole ? *input.whole : *view.table;
    const std::vector<IpSummary> summaries = ip_summaries(whole, input.timezone);
    std::optional<IpBreakdownContext> context;
    if (input.ip_context) {
        context = ip_breakdown_context(summaries, *input.ip_context);
    }
    // Stays null without an IP context source; the panel and the charts then show the addresses
    // alone.
    const IpBreakdownContext* where = context ? &*context : nullptr;
    const std::vector<OperationColumn> columns = operation_columns(view);
    // Large views: the script draws the panels from one record per row (see page_data.h).
    const bool lean = view.rows.size() > input.full_markup_max_rows;
    std::vector<OperationGroup> groups;
    if (lean) {
        // The groups are needed only by the lean frame and page data.
        groups = digested_groups(view);
    }

    PageTemplate page(report_assets::page_html);
    std::string& o = out.text;
    // The slots are filled in the order the template holds them; "title" is filled at two places.
    page.up_to(o, "title");
    append_html_text(o, title);
    page.up_to(o, "chart_js_url");
    o += kChartJsUrl;
    page.up_to(o, "chart_js_integrity");
    o += kChartJsIntegrity;
    page.up_to(o, "style");
    o += report_assets::report_css;
    if (lean) {
        o += report_assets::lean_css;
    }
    page.up_to(o, "title");
    append_html_text(o, title);
    page.up_to(o, "time_zone_note");
    append_html_text(o, note);
    page.up_to(o, "filtered_table");
    page_part_done(input, 0);
    // In the lean form only the grid head is written.
    write_filtered_table(out, view, columns, note, !lean);
    page_part_done(input, 1);
    page.up_to(o, "digested");
    if (lean) {
        write_digested_frame(out, groups);
    } else {
        write_digested_fragment(out, view);
    }
    page_part_done(input, 2);
    page.up_to(o, "timeline");
    if (lean) {
        write_timeline_frame(out, view);
    } else {
        write_timeline_fragment(out, view);
    }
    page_part_done(input, 3);
    page.up_to(o, "ip_breakdown");
    write_ip_breakdown_panel(out, summaries, input.timezone, where);
    page.up_to(o, "comments");
    write_comments(o, comments);
    page.up_to(o, "data");
    // Lean pages carry per-row records; full pages carry the view as CSV.
    if (lean) {
        write_page_data(out, view, columns, groups, note);
    } else {
        write_csv_data(out, view);
    }
    page_part_done(input, 4);
    page.up_to(o, "page_js");
    o += report_assets::page_js;
    page.up_to(o, "charts");
    write_initialize_charts(out, summaries, where);
    page.up_to(o, "lean_js");
    // The lean script goes in only with the lean form.
    if (lean) {
        o += report_assets::lean_js;
    }
    page.finish(o);
}

}  // namespace

std::string report_title(std::string_view typed) {
    const std::string_view title = trimmed(typed);
    return title.empty() ? "Audit Log Report" : std::string(title);
}

std::string report_comments(std::string_view typed) {
    return std::string(trimmed(typed));
}

std::string time_zone_note(bool display_local_time, std::string_view zone) {
    if (display_local_time && zone != "UTC") {
        return " (Displayed in " + std::string(zone) + ")";
    }
    return " (UTC)";
}

std::string render_audit_report_text(const AuditReportInput& input) {
    HtmlOut out;
    // out.text holds the whole page once write_page returns.
    write_page(out, input);
    return std::move(out.text);
}

AuditReportResult render_audit_report(const AuditReportInput& input,
                                      const std::filesystem::path& path) {
    try {
        // Text mode writes the platform's line ends (CR LF on Windows). An export that is
        // stopped or fails leaves nothing under `path`: the temporary file is dropped.
        file_io::AtomicFile file(path, file_io::LineEnds::platform);
        // Every piece handed to the file is preceded by a stop check, so a cancel can also end the
        // export in the middle of a part.
        HtmlOut out([&](std::string_view piece) {
            stop_if_asked(input);
            file.write(piece);
        });
        write_page(out, input);
        // Passes on any text still held before the last progress step and the commit.
        out.flush();
        page_part_done(input, kPageParts);
        // Reached only when nothing threw; any throw leaves the temporary file uncommitted.
        file.commit();
    } catch (const ExportStopped&) {
        AuditReportResult stopped;
        stopped.cancelled = true;
        return stopped;
    } catch (const file_io::FileError& e) {
        // Caught before std::exception so the file error's reason() is reported.
        return {false, e.reason()};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
    return {true, {}};
}
