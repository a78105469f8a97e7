#include <string>
#include <vector>

#include "common/csv_field.h"
#include "extraction/report/exposure_reports.h"

namespace {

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
                                       "Record IDs",
                                       "Reader Notes"};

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
    csv_line(out, std::vector<std::string>(std::begin(kCsvColumns), std::end(kCsvColumns)));
    for (const ExposureRow& row : table.rows) {
        std::vector<std::string> snippets;
        for (const KeywordSnippet& snippet : row.snippets) {
            snippets.push_back(snippet_text(snippet));
        }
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
                       "",
                       joined(row.reader_notes, "; ")});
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
                       joined(row.record_ids, "; "),
                       ""});
    }
    return out;
}
