/*
 * Builds the keyword scan outputs: a pretty-printed JSON report of every record and a
 * self-contained interactive HTML page. The page is filled in from a template, name by name, with
 * CSS, the summary, one table row per record, one JSON data line per record for the page script,
 * and the script with its platform path settings. Rows and data lines follow the same date order,
 * so a row's index selects its data line. generate_keyword_scan_report writes the JSON first and
 * the page only after that succeeds; every failure is logged, not thrown.
 */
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
#include "common/page_template.h"
#include "extraction/report/scan_assets.h"
#include "extraction/report/scan_rows.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// The bytes go in as a u8string, so the path is read as UTF-8 and not in the platform's narrow
// encoding, which on Windows is the active code page.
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
    // Pads with leading zeros up to width and never cuts a longer number: 7 at width 2 gives "07",
    // 123456 at width 2 stays "123456".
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
    std::vector<std::pair<std::string, std::string>> reader_notes;  // written only when any
};

PageEntry page_entry(const EmailScanResult& r, const std::string& output_dir) {
    // The reader notes are copied as they are; only file paths are rewritten.
    PageEntry e{r.subject,           r.delivery_time, r.author, r.recipients,  r.total_matches,
                r.sensitive_matches, r.scan_errors,   {},       r.reader_notes};
    for (const auto& [source, path] : r.file_paths) {
        // Paths become relative to the output folder, so links in the page resolve from the page's
        // own folder. An empty path makes convert_to_relative_path throw, which page_data_line
        // turns into a fallback entry.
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

// Writes an entry as JSON by hand, so member order is fixed and the pair lists stay arrays; each
// text value is still escaped by nlohmann's dump.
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
        // Each source becomes [source, [[keyword, count], ...]]: "Email Body" with "ssn" found
        // twice gives ["Email Body", [["ssn", 2]]].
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
        pairs(out, e.file_paths);
        // reader_notes is written only when there are any, as in keyword_scan_json.
        if (!e.reader_notes.empty()) {
            out += ", ";
            member(out, "reader_notes");
            pairs(out, e.reader_notes);
        }
        out += "}";
        return out;
    }

  private:
    // A list of pairs of texts, as an array of two-element arrays.
    void pairs(std::string& out,
               const std::vector<std::pair<std::string, std::string>>& list) const {
        out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            out += i ? ", [" : "[";
            string(out, list[i].first);
            out += ", ";
            string(out, list[i].second);
            out += ']';
        }
        out += ']';
    }
    void string(std::string& out, const std::string& text) const {
        // With the strict handler, text that is not UTF-8 makes dump throw; with replace it
        // becomes U+FFFD. ascii_ escapes every non-ASCII character.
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
    // The strict writer keeps non-ASCII text as it is. The fallback uses ASCII output with
    // replacement, because its error text comes from e.what() and may itself hold bytes that are
    // not UTF-8.
    const EntryWriter strict(false, nlohmann::json::error_handler_t::strict);
    const EntryWriter replacement(true, nlohmann::json::error_handler_t::replace);
    std::string json;
    // The outer try catches failures while building the entry, such as an empty file path; the
    // inner one catches failures while encoding it.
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
    // Each data line is indented by 12 spaces and ends with ",\n", making it one element of the
    // list in the page.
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

#ifdef _WIN32
constexpr std::string_view kSeparators = R"(/[\\/]/)";
// Both texts are pasted into the script as they are: a regular expression for path separators,
// which on Windows accepts both slashes, and a boolean for drive-letter paths.
constexpr std::string_view kDrivePaths = "true";
#else
constexpr std::string_view kSeparators = R"(/\//)";
constexpr std::string_view kDrivePaths = "false";
#endif

}  // namespace

std::string json_date_text(const MessageDate& date) {
    // Fractional seconds are added only when non-zero, as six digits: 250000 µs gives ".250000".
    std::string text = format_datetime(date.clock_micros, ' ');
    if (const int64_t micros = micros_of_second(date.clock_micros); micros != 0) {
        text += '.';
        append_padded(text, static_cast<long>(micros), 6);
    }
    // The offset is written only when the date has one. -19800 s gives magnitude 19800, so hours 5
    // and minutes 30 give "-05:30"; 3661 s leaves 1 s over, giving "+01:01:01".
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
                // The objects keep insertion order; if a keyword or source occurs twice, the later
                // value replaces the earlier one.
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
        if (!r.reader_notes.empty()) {  // how the readers read a source: pages read by OCR
            ordered_json notes = ordered_json::object();
            for (const auto& [source, text] : r.reader_notes) {
                notes[source] = text;
            }
            item["reader_notes"] = std::move(notes);
        }
        report.push_back(std::move(item));
    }
    // A byte that is not UTF-8 (a file name from a broken header, say) is written as \ufffd
    // rather than losing the whole report.
    return report.dump(2, ' ', true, ordered_json::error_handler_t::replace);
}

std::string convert_to_relative_path(const std::string& absolute_path,
                                     const std::string& base_dir) {
    // An empty path is refused with invalid_argument, since it would otherwise resolve to the
    // current folder.
    if (absolute_path.empty()) {
        throw std::invalid_argument("no path specified");
    }
    const fs::path target = fs::absolute(from_utf8(absolute_path)).lexically_normal();
    fs::path base = fs::absolute(from_utf8(base_dir)).lexically_normal();
    // After normalising, "/a/out/" keeps an empty file name; taking the parent gives "/a/out", so
    // the comparison uses real components. A bare root such as "/" is left alone.
    if (!base.has_filename() && base.has_relative_path()) {
        base = base.parent_path();
    }
    // On Windows, paths on different drives such as C: and D: have no relative form, so the input
    // is returned unchanged.
    if (target.root_name() != base.root_name()) {
        return absolute_path;
    }
    // Example: target /a/out/files/x.eml from base /a/out gives files/x.eml; /a/other/y gives
    // ../other/y.
    fs::path relative = target.lexically_relative(base);
    // lexically_relative returns empty when no relative path exists; the original text is then
    // used.
    if (relative.empty()) {
        return absolute_path;
    }
    // make_preferred switches to native separators, backslashes on Windows.
    return to_utf8(relative.make_preferred());
}

std::string scan_results_page(const std::vector<EmailScanResult>& records,
                              const std::string& output_dir) {
    // The same order drives the rows and the data lines, which keeps their indexes paired.
    const std::vector<std::size_t> order = date_order(records);
    PageTemplate skeleton(scan_assets::scan_results_html);
    std::string page;
    // The skeleton's names are taken in order (style, summary, rows, email_data, script) and each
    // piece is appended after its call.
    skeleton.up_to(page, "style");
    page += scan_assets::scan_results_css;
    skeleton.up_to(page, "summary");
    page += summary_line(scan_summary(records));
    skeleton.up_to(page, "rows");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const EmailScanResult& r = records[order[i]];
        // The 0-based index goes to showEmailDetails and data-email-index, and matches this
        // record's position among the data lines; the visible counter is i + 1.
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
    skeleton.up_to(page, "email_data");
    for (std::size_t position : order) {
        page += page_data_line(records[position], output_dir);
    }
    skeleton.up_to(page, "script");
    // The script template is filled separately (separators, then drive-path flag) and written out
    // inside the skeleton's script place.
    PageTemplate script(scan_assets::scan_results_js);
    script.up_to(page, "path_separators");
    page += kSeparators;
    script.up_to(page, "drive_paths");
    page += kDrivePaths;
    script.finish(page);
    skeleton.finish(page);
    return page;
}

void generate_html_report(const std::vector<EmailScanResult>& records,
                          const std::string& output_dir, const ReportLog& log) {
    try {
        const std::string page = scan_results_page(records, output_dir);
        const fs::path path = from_utf8(output_dir) / "email_scan_results.html";
        // The page is written with the platform's line endings; a failure at any step is logged
        // and the function returns normally.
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
        // The JSON file is written first; if it fails the function returns after logging, so no
        // HTML page is written for that run.
        file_io::write_file_atomically(path, keyword_scan_json(records),
                                       file_io::LineEnds::platform);
        log("Detailed keyword scan report generated: " + to_utf8(path));
    } catch (const std::exception& e) {
        log(std::string("Error generating keyword scan report: ") + e.what());
        return;
    }
    // The page logs its own success or failure.
    generate_html_report(records, output_dir, log);
}
