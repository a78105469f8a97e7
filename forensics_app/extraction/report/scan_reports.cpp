#include "extraction/report/scan_reports.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "common/atomic_file.h"
#include "common/date_time.h"
#include "common/html_escape.h"
#include "extraction/report/scan_rows.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void append_padded(std::string& out, long value, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(static_cast<std::size_t>(std::max<long>(0, width - (end - buf))), '0');
    out.append(buf, end);
}

// ---- Page data ---------------------------------------------------------------------------

// One element of emailData, before encoding. The two maps are kept as lists of pairs so that
// the page walks them in the record's order: a script object would put integer-like keys (a
// keyword such as "4111") first and would treat a "__proto__" key specially.
struct PageEntry {
    std::string subject;
    std::string delivery_time;
    std::string author;
    std::string recipients;
    std::uint64_t total_matches = 0;
    std::vector<std::pair<std::string, KeywordCounts>> sensitive_matches;
    std::vector<std::string> scan_errors;
    std::vector<std::pair<std::string, std::string>> file_paths;
};

PageEntry page_entry(const EmailScanResult& r, const std::string& output_dir) {
    PageEntry e{r.subject,       r.delivery_time,     r.author,      r.recipients,
                r.total_matches, r.sensitive_matches, r.scan_errors, {}};
    for (const auto& [source, path] : r.file_paths) {
        e.file_paths.emplace_back(source, convert_to_relative_path(path, output_dir));
    }
    return e;
}

PageEntry fallback_entry(const std::string& subject, const std::string& error) {
    PageEntry e;
    e.subject = subject;
    e.delivery_time = e.author = e.recipients = "Unknown";
    e.scan_errors = {error};
    return e;
}

class EntryWriter {
  public:
    EntryWriter(bool ascii, nlohmann::json::error_handler_t errors)
        : ascii_(ascii), errors_(errors) {}

    // One line of JSON with ", " and ": " separators. Throws on text that is not UTF-8 when
    // the handler is strict.
    std::string write(const PageEntry& e) const {
        std::string out = "{";
        member(out, "subject");
        string(out, e.subject);
        out += ", ";
        member(out, "delivery_time");
        string(out, e.delivery_time);
        out += ", ";
        member(out, "author");
        string(out, e.author);
        out += ", ";
        member(out, "recipients");
        string(out, e.recipients);
        out += ", ";
        member(out, "total_matches");
        out += std::to_string(e.total_matches);
        out += ", ";
        member(out, "sensitive_matches");
        out += '[';
        for (std::size_t i = 0; i < e.sensitive_matches.size(); ++i) {
            out += i ? ", [" : "[";
            string(out, e.sensitive_matches[i].first);
            out += ", [";
            const KeywordCounts& counts = e.sensitive_matches[i].second;
            for (std::size_t k = 0; k < counts.size(); ++k) {
                out += k ? ", [" : "[";
                string(out, counts[k].keyword);
                out += ", " + std::to_string(counts[k].count) + "]";
            }
            out += "]]";
        }
        out += "], ";
        member(out, "scan_errors");
        out += '[';
        for (std::size_t i = 0; i < e.scan_errors.size(); ++i) {
            if (i) {
                out += ", ";
            }
            string(out, e.scan_errors[i]);
        }
        out += "], ";
        member(out, "file_paths");
        out += '[';
        for (std::size_t i = 0; i < e.file_paths.size(); ++i) {
            out += i ? ", [" : "[";
            string(out, e.file_paths[i].first);
            out += ", ";
            string(out, e.file_paths[i].second);
            out += ']';
        }
        out += "]}";
        return out;
    }

  private:
    void string(std::string& out, const std::string& text) const {
        out += nlohmann::json(text).dump(-1, ' ', ascii_, errors_);
    }
    void member(std::string& out, const char* key) const {
        out += '"';
        out += key;
        out += "\": ";
    }

    bool ascii_;
    nlohmann::json::error_handler_t errors_;
};

// The emailData line of one record: the entry, or the replacement when it cannot be built or
// encoded. Every "<" becomes \u003c so that no text can end the script element.
std::string page_data_line(const EmailScanResult& record, const std::string& output_dir) {
    const EntryWriter strict(false, nlohmann::json::error_handler_t::strict);
    const EntryWriter replacement(true, nlohmann::json::error_handler_t::replace);
    std::string json;
    try {
        const PageEntry entry = page_entry(record, output_dir);
        try {
            json = strict.write(entry);
        } catch (const std::exception& e) {
            json = replacement.write(
                fallback_entry("JSON serialization error", std::string("JSON error: ") + e.what()));
        }
    } catch (const std::exception& e) {
        json = replacement.write(fallback_entry(
            "Error processing email data", std::string("Error processing email: ") + e.what()));
    }
    std::string line(12, ' ');
    for (char c : json) {
        if (c == '<') {
            line += "\\u003c";
        } else {
            line += c;
        }
    }
    line += ",\n";
    return line;
}

// ---- Page text ---------------------------------------------------------------------------

constexpr std::string_view kHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <title>Email Keyword Scan Results</title>
    <style>
        body { font-family: Arial, sans-serif; margin: 20px; background-color: #f5f5f5; }
        .container { max-width: 1200px; margin: 0 auto; background-color: white; padding: 20px; border-radius: 8px; box-shadow: 0 2px 10px rgba(0,0,0,0.1); }
        h1 { color: #333; text-align: center; margin-bottom: 30px; }
        .summary { background-color: #e8f4fd; padding: 15px; border-radius: 5px; margin-bottom: 20px; text-align: center; font-weight: bold; }
        .email-table { width: 100%; border-collapse: collapse; margin-bottom: 20px; }
        .email-table th { background-color: #4CAF50; color: white; padding: 12px; text-align: left; border: 1px solid #ddd; }
        .email-table td { padding: 12px; border: 1px solid #ddd; vertical-align: top; }
        .email-row { cursor: pointer; transition: background-color 0.2s; }
        .email-row:hover { background-color: #f0f0f0; }
        .sensitive { background-color: #ffcccc; }
        .scan_error { background-color: #ffffcc; }
        .normal { background-color: white; }
        .modal { display: none; position: fixed; z-index: 1000; left: 0; top: 0; width: 100%; height: 100%; background-color: rgba(0,0,0,0.5); }
        .modal-content { background-color: white; margin: 5% auto; padding: 20px; border-radius: 8px; width: 80%; max-height: 80%; overflow-y: auto; position: relative; }
        .close { color: #aaa; float: right; font-size: 28px; font-weight: bold; cursor: pointer; position: absolute; right: 20px; top: 10px; }
        .close:hover { color: black; }
        .email-info { background-color: #f9f9f9; padding: 15px; border-radius: 5px; margin-bottom: 20px; }
        .email-info h3 { margin-top: 0; color: #333; }
        .matches-table { width: 100%; border-collapse: collapse; margin-bottom: 20px; }
        .matches-table th { background-color: #2196F3; color: white; padding: 10px; text-align: left; border: 1px solid #ddd; }
        .matches-table td { padding: 10px; border: 1px solid #ddd; vertical-align: top; }
        .file-link { color: #2196F3; text-decoration: underline; cursor: pointer; }
        .file-link:hover { color: #1976D2; }
        .open-email-btn { background-color: #4CAF50; color: white; padding: 8px 16px; border: none; border-radius: 4px; cursor: pointer; margin-top: 10px; }
        .open-email-btn:hover { background-color: #45a049; }
        .errors-section { background-color: #fff3cd; border: 1px solid #ffeaa7; border-radius: 5px; padding: 15px; margin-top: 20px; }
        .sensitive-matches { white-space: pre-line; max-width: 300px; word-wrap: break-word; }
        .counter-column { text-align: center; font-weight: bold; width: 30px; min-width: 30px; }
        .instruction { text-align: center; font-style: italic; color: #666; margin-bottom: 20px; }
    </style>
</head>
<body>
    <div class="container">
        <h1>Email Keyword Scan Results</h1>
)html";

constexpr std::string_view kTableHead =
    R"html(        <div class="instruction">Click on any email row to view detailed keyword matches</div>
        <table class="email-table">
            <thead>
                <tr>
                    <th class="counter-column">#</th>
                    <th>Email Date</th>
                    <th>Email Subject</th>
                    <th>Sensitive Matches</th>
                </tr>
            </thead>
            <tbody>
)html";

constexpr std::string_view kModal = R"html(            </tbody>
        </table>
    </div>

    <div id="emailModal" class="modal">
        <div class="modal-content">
            <span class="close" onclick="closeModal()">&times;</span>
            <div id="modalContent"></div>
        </div>
    </div>

    <script>
        const emailData = [
)html";

#ifdef _WIN32
constexpr std::string_view kSeparators = R"(/[\\/]/)";
constexpr std::string_view kDrivePaths = "true";
#else
constexpr std::string_view kSeparators = R"(/\//)";
constexpr std::string_view kDrivePaths = "false";
#endif

constexpr std::string_view kScript = R"html(        ];

        // Saved files open by their path relative to this page. Each segment is percent-encoded
        // on the way, so that names holding "#", "?" or "%" reach the right file.
        const pathSeparators = @SEPARATORS@;
        const drivePaths = @DRIVES@;

        function escapeHtml(text) {
            return String(text)
                .replace(/&/g, '&amp;')
                .replace(/</g, '&lt;')
                .replace(/>/g, '&gt;')
                .replace(/"/g, '&quot;')
                .replace(/'/g, '&#039;');
        }

        function shownOrUnknown(value) {
            return escapeHtml(value ? value : 'Unknown');
        }

        function pathOf(filePaths, source) {
            const entry = (filePaths || []).find((pair) => pair[0] === source);
            return entry ? entry[1] : '';
        }

        function showEmailDetails(index) {
            if (index < 0 || index >= emailData.length) {
                alert(`Error: Invalid email index ${index}. Total emails: ${emailData.length}`);
                return;
            }
            const email = emailData[index];
            if (!email) {
                alert(`Error: No email data found at index ${index}`);
                return;
            }
            const total = email.total_matches || 0;
            const matches = email.sensitive_matches || [];
            const errors = email.scan_errors || [];
            const linkPaths = [];

            let html = '<div class="email-info"><h3>Email Information</h3>';
            html += `<p><strong>Subject:</strong> ${shownOrUnknown(email.subject)}</p>`;
            html += `<p><strong>Date:</strong> ${shownOrUnknown(email.delivery_time)}</p>`;
            html += `<p><strong>From:</strong> ${shownOrUnknown(email.author)}</p>`;
            html += `<p><strong>To:</strong> ${shownOrUnknown(email.recipients)}</p>`;
            html += '<p><strong>Total Keyword Matches:</strong> <span style="font-weight: bold; color: ' +
                (total > 0 ? 'red' : 'green') + ';">' + escapeHtml(total) + '</span></p>';
            html += '<button class="open-email-btn">Open Email File</button>';
            html += '</div>';

            if (matches.length > 0) {
                html += '<div><h3>Sensitive Keyword Matches</h3><table class="matches-table">';
                html += '<thead><tr><th>Source File</th><th>Sensitive Matches</th><th>Total Count</th></tr></thead><tbody>';
                for (const [source, counts] of matches) {
                    const keywords = counts.map(([keyword, count]) => `${escapeHtml(keyword)} (${count})`).join(', ');
                    const sum = counts.reduce((acc, pair) => acc + pair[1], 0);
                    html += `<tr><td><span class="file-link" data-link="${linkPaths.length}">${escapeHtml(source)}</span></td>` +
                        `<td>${keywords}</td><td>${sum}</td></tr>`;
                    linkPaths.push(pathOf(email.file_paths, source));
                }
                html += '</tbody></table>';
                html += '<p style="font-style: italic; color: #666;">Click on any source file name to open the corresponding file</p></div>';
            }

            if (errors.length > 0) {
                html += '<div class="errors-section"><h3>Scan Errors</h3><ul>';
                for (const error of errors) {
                    html += `<li>${escapeHtml(error)}</li>`;
                }
                html += '</ul></div>';
            }

            const content = document.getElementById('modalContent');
            content.innerHTML = html;
            // Paths are handed over by the script, never through markup, so no character of a
            // path can end a string or an attribute.
            const emailPath = pathOf(email.file_paths, 'Email Body');
            content.querySelector('.open-email-btn').addEventListener('click', () => openEmailFile(emailPath));
            content.querySelectorAll('.file-link').forEach((link) => {
                link.addEventListener('click', () => openFile(linkPaths[Number(link.dataset.link)]));
            });
            document.getElementById('emailModal').style.display = 'block';
        }

        function closeModal() {
            document.getElementById('emailModal').style.display = 'none';
        }

        function fileAddress(filePath) {
            const segments = filePath.split(pathSeparators);
            let prefix = '';
            if (drivePaths && /^[A-Za-z]:$/.test(segments[0])) {
                prefix = 'file:///' + segments.shift() + '/';
            }
            return prefix + segments.map(encodeURIComponent).join('/');
        }

        function openFile(filePath) {
            if (!filePath) {
                alert('File path not available');
                return;
            }
            window.open(fileAddress(filePath), '_blank');
        }

        function openEmailFile(filePath) {
            if (!filePath) {
                alert('Email file path not available');
                return;
            }
            openFile(filePath);
        }

        window.onclick = function(event) {
            if (event.target === document.getElementById('emailModal')) {
                closeModal();
            }
        };
    </script>
</body>
</html>
)html";

std::string script_text() {
    std::string text(kScript);
    text.replace(text.find("@SEPARATORS@"), 12, kSeparators);
    text.replace(text.find("@DRIVES@"), 8, kDrivePaths);
    return text;
}

}  // namespace

std::string json_date_text(const MessageDate& date) {
    std::string text = format_datetime(date.clock_micros, ' ');
    if (const int64_t micros = micros_of_second(date.clock_micros); micros != 0) {
        text += '.';
        append_padded(text, static_cast<long>(micros), 6);
    }
    if (date.offset_seconds) {
        const int offset = *date.offset_seconds;
        const long magnitude = std::labs(offset);
        text += offset < 0 ? '-' : '+';
        append_padded(text, magnitude / 3600, 2);
        text += ':';
        append_padded(text, magnitude % 3600 / 60, 2);
        if (magnitude % 60 != 0) {
            text += ':';
            append_padded(text, magnitude % 60, 2);
        }
    }
    return text;
}

std::string keyword_scan_json(const std::vector<EmailScanResult>& records) {
    ordered_json report = ordered_json::array();
    for (const EmailScanResult& r : records) {
        ordered_json matches = ordered_json::object();
        for (const auto& [source, counts] : r.sensitive_matches) {
            ordered_json keywords = ordered_json::object();
            for (const KeywordCount& kc : counts) {
                keywords[kc.keyword] = kc.count;
            }
            matches[source] = std::move(keywords);
        }
        ordered_json attachment_results = ordered_json::object();
        for (const auto& [name, value] : r.attachment_scan_results) {
            attachment_results[name] = value;
        }
        ordered_json paths = ordered_json::object();
        for (const auto& [source, path] : r.file_paths) {
            paths[source] = path;
        }
        ordered_json item = ordered_json::object();
        item["message_id"] = r.message_id;
        item["date"] = json_date_text(r.date);
        item["subject"] = r.subject;
        item["author"] = r.author;
        item["recipients"] = r.recipients;
        item["delivery_time"] = r.delivery_time;
        item["sensitive_matches"] = std::move(matches);
        item["attachment_scan_results"] = std::move(attachment_results);
        item["scan_errors"] = r.scan_errors;
        item["total_matches"] = r.total_matches;
        item["file_paths"] = std::move(paths);
        report.push_back(std::move(item));
    }
    // A byte that is not UTF-8 (a file name from a broken header, say) is written as \ufffd
    // rather than losing the whole report.
    return report.dump(2, ' ', true, ordered_json::error_handler_t::replace);
}

std::string convert_to_relative_path(const std::string& absolute_path,
                                     const std::string& base_dir) {
    if (absolute_path.empty()) {
        throw std::invalid_argument("no path specified");
    }
    const fs::path target = fs::absolute(from_utf8(absolute_path)).lexically_normal();
    fs::path base = fs::absolute(from_utf8(base_dir)).lexically_normal();
    if (!base.has_filename() && base.has_relative_path()) {
        base = base.parent_path();
    }
    if (target.root_name() != base.root_name()) {
        return absolute_path;
    }
    fs::path relative = target.lexically_relative(base);
    if (relative.empty()) {
        return absolute_path;
    }
    return to_utf8(relative.make_preferred());
}

std::string scan_results_page(const std::vector<EmailScanResult>& records,
                              const std::string& output_dir) {
    const std::vector<std::size_t> order = date_order(records);
    std::string page(kHead);
    page += "        <div class=\"summary\">" + summary_line(scan_summary(records)) + "</div>\n";
    page += kTableHead;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const EmailScanResult& r = records[order[i]];
        const std::string index = std::to_string(i);
        page += "                <tr class=\"email-row ";
        page += row_class(r);
        page +=
            "\" onclick=\"showEmailDetails(" + index + ")\" data-email-index=\"" + index + "\">\n";
        page +=
            "                    <td class=\"counter-column\">" + std::to_string(i + 1) + "</td>\n";
        page += "                    <td>" +
                html_escaped(date_cell(r.date), Apostrophe::padded_decimal) + "</td>\n";
        page += "                    <td>" +
                html_escaped(shortened_subject(r.subject), Apostrophe::padded_decimal) + "</td>\n";
        page += "                    <td class=\"sensitive-matches\">" +
                html_escaped(keyword_totals(r, 5), Apostrophe::padded_decimal) + "</td>\n";
        page += "                </tr>\n";
    }
    page += kModal;
    for (std::size_t position : order) {
        page += page_data_line(records[position], output_dir);
    }
    page += script_text();
    return page;
}

void generate_html_report(const std::vector<EmailScanResult>& records,
                          const std::string& output_dir, const ReportLog& log) {
    try {
        const std::string page = scan_results_page(records, output_dir);
        const fs::path path = from_utf8(output_dir) / "email_scan_results.html";
        file_io::write_file_atomically(path, page, file_io::LineEnds::platform);
        log("Interactive HTML report generated: " + to_utf8(path));
    } catch (const std::exception& e) {
        log(std::string("Error generating HTML report: ") + e.what());
    }
}

void generate_keyword_scan_report(const std::vector<EmailScanResult>& records,
                                  const std::string& output_dir, const ReportLog& log) {
    try {
        const fs::path path = from_utf8(output_dir) / "keyword_scan_report.json";
        file_io::write_file_atomically(path, keyword_scan_json(records),
                                       file_io::LineEnds::platform);
        log("Detailed keyword scan report generated: " + to_utf8(path));
    } catch (const std::exception& e) {
        log(std::string("Error generating keyword scan report: ") + e.what());
        return;
    }
    generate_html_report(records, output_dir, log);
}
