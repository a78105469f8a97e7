/*
 * Composes the whole CSV text in one string, the heading first and then one line per record in the
 * order given, and hands it to a single atomic write; append_csv_line gives every line the same
 * comma and CR LF shape.
 */
#include "extraction/run/csv_report.h"

#include <iterator>
#include <string>

#include "common/atomic_file.h"
#include "common/csv_field.h"

namespace {

template <size_t N>
void append_csv_line(std::string& csv, const std::string (&fields)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (i) {
            csv += ',';
        }
        // Quoting and escaping are left to append_csv_field; fields are joined by bare commas.
        append_csv_field(csv, fields[i]);
    }
    csv += "\r\n";
}

}  // namespace

void write_csv_report(const std::vector<EmailScanResult>& records,
                      const std::filesystem::path& output_dir, const RunLog& log) {
    if (records.empty()) {
        log("No matching emails found to generate CSV report.");
        return;
    }
    std::string csv;
    const std::string header[] = {"Message ID", "Author",          "Recipients", "Date & Time",
                                  "Subject",    "Keyword Matches", "Scan Errors"};
    append_csv_line(csv, header);
    for (const EmailScanResult& r : records) {
        const std::string fields[] = {r.message_id,
                                      r.author,
                                      r.recipients,
                                      r.delivery_time,
                                      r.subject,
                                      std::to_string(r.total_matches),
                                      std::to_string(r.scan_errors.size())};
        append_csv_line(csv, fields);
    }
    const std::filesystem::path path = output_dir / "compromised_emails_report.csv";
    file_io::write_file_atomically(path, csv);
    // Logged only after the write returns, so a throwing write leaves no success line.
    log("CSV report generated: " + path.string());
}
