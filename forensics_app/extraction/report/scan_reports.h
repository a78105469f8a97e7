#pragma once

#include <functional>
#include <string>
#include <vector>

#include "extraction/email_scan_result.h"

// The two reports written at the end of an extraction run, from the run's records:
// keyword_scan_report.json (every record in full, in run order) and email_scan_results.html
// (an interactive page in date order). Both are composed whole before the file is replaced.

using ReportLog = std::function<void(const std::string&)>;

// Writes keyword_scan_report.json into `output_dir`, then the HTML page. Logs one line per
// report written, or the failure; never throws. A failed JSON report leaves the page unwritten.
void generate_keyword_scan_report(const std::vector<EmailScanResult>& records,
                                  const std::string& output_dir, const ReportLog& log);
// Writes email_scan_results.html into `output_dir` and logs the outcome; never throws.
void generate_html_report(const std::vector<EmailScanResult>& records,
                          const std::string& output_dir, const ReportLog& log);

// The JSON report's text: ASCII only, two-blank indent, no final line break.
std::string keyword_scan_json(const std::vector<EmailScanResult>& records);
// A date as the JSON report writes it: "YYYY-MM-DD HH:MM:SS[.ffffff][+HH:MM]".
std::string json_date_text(const MessageDate& date);

// The page's text (with '\n' line ends). Paths in the page data are relative to `output_dir`.
std::string scan_results_page(const std::vector<EmailScanResult>& records,
                              const std::string& output_dir);

// `absolute_path` relative to `base_dir`, with the platform's separator; unchanged when no
// relative path exists (another drive on Windows). Throws on an empty path.
std::string convert_to_relative_path(const std::string& absolute_path, const std::string& base_dir);
