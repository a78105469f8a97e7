/*
 * Builds the two HTML attributes each report entry carries: a hover tooltip and a JSON object of
 * the row's cells for the details dialog. append_entry_annotation calls the other two functions
 * and writes both values through the attribute encoder. report_tooltip_text edits the grid's
 * tooltip in place using fixed character offsets.
 */
#include "audit/report/entry_annotation.h"

#include "audit/entry_text.h"
#include "audit/report/report_text.h"

std::string report_tooltip_text(const AuditTable& table, uint32_t row,
                                std::string_view date_suffix) {
    // The grid's lines start "Operation: <op or N/A>\nCreation Date: <date or N/A>"; the report
    // names a missing operation "Unknown" and adds the suffix to the date line.
    std::string text = entry_tooltip_text(table, row);
    const auto operation = table.cell(row, "Operation");
    const auto date = table.cell(row, "CreationDate");
    // "Operation: " is 11 characters and "\nCreation Date: " is 16, with "N/A" (3) standing in for
    // a missing value. For operation "Send" and a 19-character date: operation_end is 15 and
    // date_end is 15 + 16 + 19 = 50.
    const size_t operation_end = 11 + (operation ? operation->size() : 3);
    const size_t date_end = operation_end + 16 + (date ? date->size() : 3);
    // The suffix is inserted before "N/A" becomes "Unknown", because that replacement lengthens
    // the text by 4 and would shift date_end.
    text.insert(date_end, date_suffix);
    if (!operation) {
        text.replace(11, 3, "Unknown");
    }
    return text;
}

std::string entry_details_json(const AuditTable& table, uint32_t row) {
    std::string json = "{";
    bool first = true;
    for (const auto& column : table.columns()) {
        // Instant-valued columns are skipped, and missing cells are left out entirely rather than
        // written as null.
        if (column.is_instant || column.text.is_missing(row)) {
            continue;
        }
        if (!first) {
            json += ", ";
        }
        first = false;
        append_json_string(json, column.name, false);
        json += ": ";
        append_json_string(json, column.text.text(row), false);
    }
    json += '}';
    return json;
}

void append_entry_annotation(std::string& out, const AuditTable& table, uint32_t row,
                             std::string_view date_suffix) {
    out += " data-tooltip=\"";
    append_html_attribute(out, report_tooltip_text(table, row, date_suffix));
    out += "\" onclick=\"showDetails(this)\" data-fulldetails=\"";
    append_html_attribute(out, entry_details_json(table, row));
    out += '"';
}
