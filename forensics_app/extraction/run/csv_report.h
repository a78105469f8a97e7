#pragma once

#include <filesystem>
#include <vector>

#include "extraction/email_scan_result.h"
#include "extraction/run/run_observer.h"

// Writes compromised_emails_report.csv into `output_dir`: a heading line, then per record its
// identifier, author, recipients, date and time, subject, keyword total and error count, with
// CR LF line ends. Logs the file written; with no records it logs that and writes nothing.
// Throws file_io::FileError when the file cannot be written (an earlier report stays as it was).
void write_csv_report(const std::vector<EmailScanResult>& records,
                      const std::filesystem::path& output_dir, const RunLog& log);
