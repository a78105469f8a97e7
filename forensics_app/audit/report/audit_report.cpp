#include "audit/report/audit_report.h"

#include <QSaveFile>
#include <QString>
#include <stdexcept>

#include "audit/csv_reader.h"
#include "audit/operation_columns.h"
#include "audit/report/chart_js.h"
#include "audit/report/entry_annotation.h"
#include "audit/report/html_out.h"
#include "audit/report/ip_breakdown.h"
#include "audit/report/page_assets.h"
#include "audit/report/report_text.h"
#include "audit/report/tree_views.h"

namespace {

constexpr std::string_view kLineEnd = kPlatformLineEnd;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void write_head(HtmlOut& out, const std::string& title) {
    std::string& o = out.text;
    o += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>";
    append_html_text(o, title);
    o += "</title>\n<script src=\"";
    o += kChartJsUrl;
    o += "\" integrity=\"";
    o += kChartJsIntegrity;
    o += "\" crossorigin=\"anonymous\"></script>\n<style>";
    o += kReportStyleSheet;
    o += "</style>\n</head>\n";
}

void write_filtered_table(HtmlOut& out, const AuditView& view, const std::string& note) {
    const AuditTable& table = *view.table;
    const std::vector<OperationColumn> columns = operation_columns(view);
    const size_t body_rows = operation_grid_rows(columns);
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
            const bool tint = column.operation == "MailItemsAccessed" && table.is_sync_access(row);
            o += tint ? "<td class=\"sync-tint\"" : "<td class=\"\"";
            append_entry_annotation(o, table, row, note);
            o += '>';
            const auto date = table.cell(row, "CreationDate");
            append_html_text(o, date ? *date : std::string_view("N/A"));
            o += "</td>";
        }
        o += "</tr>\n";
        out.checkpoint();
    }
    o += "</tbody>\n</table>\n";
}

void write_modals(HtmlOut& out, const std::string& comments) {
    std::string& o = out.text;
    o += "<div id=\"detailsModal\" class=\"modal\">\n<div class=\"modal-content\">\n"
         "<div class=\"modal-header\"><span class=\"close-button\" "
         "onclick=\"hideDetails()\">&times;</span><h2 id=\"modalTitle\">Entry Details</h2></div>\n"
         "<div class=\"modal-body\" id=\"modalBody\"></div>\n"
         "<div class=\"modal-footer\"><button onclick=\"hideDetails()\">Close</button></div>\n"
         "</div>\n</div>\n";
    o += "<div id=\"commentsModal\" class=\"modal\">\n<div class=\"modal-content\">\n"
         "<div class=\"modal-header\"><span class=\"close-button\" "
         "onclick=\"hideComments()\">&times;</span><h2>Report Comments</h2></div>\n"
         "<div class=\"modal-body\" id=\"commentsBody\"><p>";
    if (comments.empty()) {
        o += "No comments provided for this report.";
    } else {
        std::string_view rest = comments;
        for (size_t br = rest.find('\n'); br != std::string_view::npos; br = rest.find('\n')) {
            append_html_text(o, rest.substr(0, br));
            o += "<br>";
            rest.remove_prefix(br + 1);
        }
        append_html_text(o, rest);
    }
    o += "</p></div>\n"
         "<div class=\"modal-footer\"><button onclick=\"hideComments()\">Close</button></div>\n"
         "</div>\n</div>\n";
}

// csvData: the view as CSV (DateTime left out), one JSON string written row by row.
void write_csv_data(HtmlOut& out, const AuditView& view) {
    const AuditTable& table = *view.table;
    std::vector<const TextColumn*> columns;
    std::string line;
    for (const auto& column : table.columns()) {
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
    append_json_chars(out.text, line, true);
    for (uint32_t row : view.rows) {
        line.clear();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) {
                line += ',';
            }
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
    ExportStopped() : std::runtime_error("the export was cancelled") {}
};

void stop_if_asked(const AuditReportInput& input) {
    if (input.cancelled && input.cancelled()) {
        throw ExportStopped();
    }
}

constexpr int kPageParts = 5;

void page_part_done(const AuditReportInput& input, int parts_done) {
    stop_if_asked(input);
    if (input.progress) {
        input.progress(parts_done, kPageParts);
    }
}

void write_page(HtmlOut& out, const AuditReportInput& input) {
    const AuditView& view = input.view;
    if (!view.table) {
        throw std::invalid_argument("no table to report");
    }
    if (!view.table->has("Operation")) {
        throw std::runtime_error("the view has no 'Operation' column");
    }
    const std::string title = report_title(input.title);
    const std::string comments = report_comments(input.comments);
    const std::string note = time_zone_note(input.display_local_time, input.timezone);
    const AuditTable& whole = input.whole ? *input.whole : *view.table;
    const std::vector<IpSummary> summaries = ip_summaries(whole, input.timezone);

    write_head(out, title);
    std::string& o = out.text;
    o += "<body>\n<div class=\"header-container\"><h1>";
    append_html_text(o, title);
    o += "</h1><button class=\"action-button\" onclick=\"showComments()\">View Comments</button>"
         "<button class=\"action-button\" onclick=\"downloadCSV()\">Download Filtered "
         "CSV</button></div>\n<div class=\"timezone-note\">All times displayed";
    append_html_text(o, note);
    o +=
        "</div>\n<div class=\"tab-container\">\n<div class=\"tab-buttons\">\n"
        "<button class=\"tab-button active\" onclick=\"openTab(event, 'tableTab')\">Filtered "
        "Table</button>\n"
        "<button class=\"tab-button\" onclick=\"openTab(event, 'digestedTab')\">Digested "
        "Information</button>\n"
        "<button class=\"tab-button\" onclick=\"openTab(event, 'timelineTab')\">Timeline</button>\n"
        "<button class=\"tab-button\" onclick=\"openTab(event, 'breakdownTab')\">IP "
        "Breakdown</button>\n</div>\n"
        "<div id=\"tableTab\" class=\"tab-content active\">\n";
    page_part_done(input, 0);
    write_filtered_table(out, view, note);
    page_part_done(input, 1);
    out.text += "</div>\n<div id=\"digestedTab\" class=\"tab-content\">\n";
    write_digested_fragment(out, view);
    page_part_done(input, 2);
    out.text += "</div>\n<div id=\"timelineTab\" class=\"tab-content\">\n";
    write_timeline_fragment(out, view);
    page_part_done(input, 3);
    out.text += "</div>\n<div id=\"breakdownTab\" class=\"tab-content\">\n";
    write_ip_breakdown_panel(out, summaries, input.timezone);
    out.text += "</div>\n</div>\n";
    write_modals(out, comments);
    out.text += "<script>\n";
    write_csv_data(out, view);
    page_part_done(input, 4);
    out.text += kReportScriptHead;
    write_initialize_charts(out, summaries);
    out.text += kReportScriptTail;
    out.text += "</script>\n</body>\n</html>\n";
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
    write_page(out, input);
    return std::move(out.text);
}

AuditReportResult render_audit_report(const AuditReportInput& input,
                                      const std::filesystem::path& path) {
    QSaveFile file(QString::fromStdString(path.string()));
    // Text mode writes the platform's line ends (CR LF on Windows).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return {false, file.errorString().toStdString()};
    }
    try {
        HtmlOut out([&](std::string_view piece) {
            stop_if_asked(input);
            if (file.write(piece.data(), static_cast<qint64>(piece.size())) !=
                static_cast<qint64>(piece.size())) {
                throw std::runtime_error(file.errorString().toStdString());
            }
        });
        write_page(out, input);
        out.flush();
        page_part_done(input, kPageParts);
    } catch (const ExportStopped&) {
        file.cancelWriting();
        AuditReportResult stopped;
        stopped.cancelled = true;
        return stopped;
    } catch (const std::exception& e) {
        file.cancelWriting();
        return {false, e.what()};
    }
    if (!file.commit()) {
        return {false, file.errorString().toStdString()};
    }
    return {true, {}};
}
