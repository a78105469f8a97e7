/*
 * Runs one extraction: readpst unpacks the PST into a temporary folder, and every file it wrote is
 * read up to its header block and matched by normalized Message-ID against the requested set. Each
 * match is then re-read whole, scanned for keywords in its body and attachments, and saved as
 * evidence next to a CSV report. ExtractionRun holds the results and counters that process_file
 * fills and write_csv_report reads; extract_emails resets them at its start. All progress, log
 * lines and error boxes go through the RunObserver, and the temporary folder is removed at the end
 * unless the observer asks to keep it.
 */
#include "extraction/run/extraction_run.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "audit/csv_reader.h"
#include "audit/date_time.h"
#include "extraction/attachments/attachment_text.h"
#include "extraction/run/message_headers.h"
#include "extraction/run/mime_message.h"
#include "extraction/unicode_text.h"

namespace fs = std::filesystem;

namespace {

// Strips every '<' and '>' from both ends, in any mix and number, but leaves blanks alone; its
// callers trim white space first, so "<a@b>" gives "a@b" while "< a@b >" keeps its inner spaces.
std::string trim_brackets(std::string_view text) {
    while (!text.empty() && (text.front() == '<' || text.front() == '>'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '<' || text.back() == '>'))
        text.remove_suffix(1);
    return std::string(text);
}

// Reads a file up to the end of its header block (or whole, when it has none): files that do not
// match are never read further.
std::string read_header_block(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The text imitates an OS errno message; process_file logs it and skips the file.
    if (!in) {
        throw std::runtime_error("[Errno 2] No such file or directory: '" + path.string() + "'");
    }
    std::string text;
    char buffer[1 << 16];
    // Reads 64 KiB chunks until one contains the end of the header block; a file with no blank
    // line is read to its end.
    for (;;) {
        in.read(buffer, sizeof buffer);
        const auto got = in.gcount();
        if (got <= 0) {
            break;
        }
        const size_t before = text.size();
        text.append(buffer, static_cast<size_t>(got));
        // A file that opens with an empty line has no headers, so reading stops after the first
        // chunk.
        if (before == 0 && (text[0] == '\n' || text.rfind("\r\n", 0) == 0)) {
            break;
        }
        // The search starts two bytes before the new chunk because a separator of up to three
        // bytes can straddle two chunks, e.g. a chunk ending in "\n" followed by one starting with
        // "\r\n".
        const size_t from = before > 2 ? before - 2 : 0;
        if (text.find("\n\n", from) != std::string::npos ||
            text.find("\n\r\n", from) != std::string::npos) {
            break;
        }
    }
    // Only a real read error sets bad(); reaching end of file sets eof and fail, which are
    // expected here.
    if (in.bad()) {
        throw std::runtime_error("cannot read '" + path.string() + "'");
    }
    return text;
}

// Reads the full message of a matched file, with the same error texts as read_header_block.
std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("[Errno 2] No such file or directory: '" + path.string() + "'");
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read '" + path.string() + "'");
    }
    return text;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("[Errno 13] cannot write '" + path.string() + "'");
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checking after close also catches a failed flush of buffered bytes, not only a failed open.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write '" + path.string() + "'");
    }
}

// `present` tells callers whether the header exists even when its decoded value is empty, so only
// a missing header becomes "N/A".
std::string header_value(const MessageHeaders& headers, std::string_view name, bool& present) {
    const auto raw = headers.raw(name);
    present = raw.has_value();
    return present ? decode_header_text(*raw) : std::string();
}

MessageDate local_now() {
    const QDateTime now = QDateTime::currentDateTime();
    // offsetFromUtc is in seconds; adding it shifts the UTC instant to the local wall clock, e.g.
    // 12:00 UTC at +3600 s reads as 13:00.
    const int64_t local_ms = now.toMSecsSinceEpoch() + int64_t{now.offsetFromUtc()} * 1000;
    // QDateTime stops at milliseconds, so the last three microsecond digits come from the system
    // clock.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() %
                        1000;
    // No offset is set: the value is a local clock reading without a zone.
    return MessageDate{local_ms * 1000 + micros, std::nullopt};
}

}  // namespace

std::set<std::string> clean_message_ids(const std::string& text) {
    std::set<std::string> ids;
    size_t pos = 0;
    // `<=` also handles the text after the last line break, which may be empty; CR LF produces an
    // empty segment between its two characters, which is dropped below.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line =
            unicode_text::trim_white_space(std::string_view(text).substr(pos, end - pos));
        // This is the same normalization process_file applies to headers, so a typed id and a
        // header id compare byte for byte.
        std::string id = unicode_text::to_lower(trim_brackets(line));
        if (!id.empty()) {
            ids.insert(std::move(id));
        }
        pos = end + 1;
    }
    return ids;
}

std::vector<std::string> message_id_log_lines(const std::set<std::string>& ids) {
    std::vector<std::string> lines{"Input IDs to search for (" + std::to_string(ids.size()) + "):"};
    size_t shown = 0;
    for (const std::string& id : ids) {  // std::set of UTF-8: byte order is code-point order
        // At most five ids are listed: the sixth pass breaks before adding its id.
        if (shown++ == 5)
            break;
        lines.push_back("  - " + id);
    }
    if (ids.size() > 5) {
        lines.push_back("  ... (and more)");
    }
    return lines;
}

std::string get_readpst_executable(const std::string& data_dir,
                                   const std::function<void(const std::string&)>& log) {
#ifdef _WIN32
    // On Windows a bundled copy under data_dir/bin is preferred over any installed one.
    const fs::path bundled = fs::path(data_dir) / "bin" / "readpst.exe";
    if (fs::exists(bundled)) {
        return bundled.string();
    }
    log("Warning: Bundled readpst.exe not found, trying system installation...");
    for (const char* candidate :
         {"readpst.exe", "C:\\Program Files\\LibPST\\readpst.exe", "C:\\Tools\\readpst.exe"}) {
        // Each candidate is probed with --version, given 5 s to start and 5 s to finish; the first
        // that exits in time is returned, and one that hangs is killed.
        QProcess probe;
        probe.start(QString::fromLocal8Bit(candidate), {"--version"});
        if (!probe.waitForStarted(5000))
            continue;
        if (probe.waitForFinished(5000))
            return candidate;
        probe.kill();
        probe.waitForFinished(1000);
    }
    // When nothing is found, the bare name is returned and the search-path check in extract_emails
    // reports it missing.
    return "readpst.exe";
#else
    (void)data_dir;
    (void)log;
    // On other platforms the name is resolved from the search path by extract_emails.
    return "readpst";
#endif
}

void run_extraction_thread(ExtractionRun& run, const std::function<void(RunOutcome)>& done) {
    RunOutcome outcome;
    // Every exception, including non-standard ones, becomes an `escaped` outcome, so `done` is
    // called exactly once.
    try {
        outcome = run.extract_emails();
    } catch (const std::exception& e) {
        outcome = {RunOutcome::Kind::escaped, e.what()};
    } catch (...) {
        outcome = {RunOutcome::Kind::escaped, "unknown error"};
    }
    done(outcome);
}

std::string temp_folder_name_now() {
    return "temp_pst_extract_" +
           QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
}

ExtractionRun::ExtractionRun(RunInputs inputs, RunObserver& observer)
    : in_(std::move(inputs)), observer_(observer) {}

// Lists every file under root: the files directly in a folder come before those of its subfolders,
// and links to files are kept. An unreadable folder throws filesystem_error, which reaches the
// handler in extract_emails.
std::vector<fs::path> ExtractionRun::list_files(const fs::path& root) const {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.is_symlink() && entry.is_directory()) {
            continue;  // links to folders are not followed
        }
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        } else {
            files.push_back(entry.path());
        }
    }
    for (const fs::path& folder : folders) {
        auto inner = list_files(folder);
        files.insert(files.end(), inner.begin(), inner.end());
    }
    return files;
}

RunOutcome ExtractionRun::extract_emails() {
    // Results and counters are reset so that a repeated call starts from nothing.
    email_scan_results.clear();
    eml_files_found = 0;
    extracted_count = 0;
    try {
        const fs::path temp = fs::path(in_.output_dir) / in_.temp_dir_name;
        temp_extract_dir = temp.string();
        fs::create_directories(temp);
        // is_directory confirms the folder exists before readpst is pointed at it.
        if (!fs::is_directory(temp)) {
            throw std::runtime_error("cannot create '" + temp.string() + "'");
        }
        observer_.log("Temporary extraction directory created: " + temp_extract_dir);
    } catch (const std::exception& e) {
        // A failure here returns `escaped` with no error box, and no cleanup is attempted.
        return {RunOutcome::Kind::escaped, e.what()};
    }

    RunOutcome outcome;
    try {
        // A readpst given in the inputs is used as it stands; otherwise it is looked up, with log
        // lines going through the observer.
        const std::string readpst =
            in_.readpst.empty()
                ? get_readpst_executable(in_.data_dir,
                                         [this](const std::string& line) { observer_.log(line); })
                : in_.readpst;
        // "-j 0" keeps readpst to one process: its parallel jobs (the default) now and then
        // drop a message from the output, which would silently lose evidence.
        const QStringList arguments{"-j",
                                    "0",
                                    "-e",
                                    "-o",
                                    QString::fromStdString(temp_extract_dir),
                                    "-D",
                                    "-M",
                                    QString::fromStdString(in_.pst_path)};
        observer_.log("Running command: " + readpst + " " + arguments.join(' ').toStdString());
        const QString program = QString::fromStdString(readpst);
        // A name with no path separator is looked up on the search path; anything else must be an
        // existing file.
        const bool bare = !program.contains('/') && !program.contains('\\');
        const bool found =
            bare ? !QStandardPaths::findExecutable(program).isEmpty() : QFileInfo(program).isFile();
        if (!found) {
            observer_.log(
                "Error: 'readpst' command not found. Please ensure 'libpst' is installed via "
                "Homebrew.");
            observer_.error_box("Error",
                                "'readpst' command not found. Please install 'libpst' via Homebrew "
                                "(`brew install libpst`).");
            outcome = {RunOutcome::Kind::reported_failure, {}};
        } else {
            QProcess process;
            // stdin comes from the null device so readpst cannot sit waiting for input during the
            // unbounded waits below.
            process.setStandardInputFile(QProcess::nullDevice());
            process.start(program, arguments);
            // -1 means no timeout, since a large PST can take long; a start failure throws into
            // the handler below.
            if (!process.waitForStarted(-1)) {
                throw std::runtime_error(process.errorString().toStdString());
            }
            process.waitForFinished(-1);
            const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
            const QString err = QString::fromLocal8Bit(process.readAllStandardError());
            // A crash has no meaningful exit code, so it is counted as -1 and fails the run.
            const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            observer_.log("readpst exited with return code: " + std::to_string(code));
            if (!out.trimmed().isEmpty()) {
                observer_.log("readpst stdout:\n" + out.trimmed().toStdString());
            }
            if (!err.trimmed().isEmpty()) {
                observer_.log("readpst stderr:\n" + err.trimmed().toStdString());
            }
            if (code != 0) {
                const std::string stderr_text = err.toStdString();
                observer_.log("readpst command failed with error: " + stderr_text +
                              ". Check your PST file or readpst installation.");
                observer_.error_box("readpst Error", "readpst command failed: " + stderr_text +
                                                         ". Check your PST file or readpst "
                                                         "installation.");
                outcome = {RunOutcome::Kind::reported_failure, {}};
            } else {
                observer_.log("readpst extraction complete. Counting extracted files...");
                observer_.log(
                    "Scanning temporary directory to count total emails for progress tracking...");
                // Every file readpst wrote is handed on, whatever its name; process_file decides
                // whether it is a matching email.
                const std::vector<fs::path> files = list_files(temp_extract_dir);
                observer_.log("File counting complete: Found " + std::to_string(files.size()) +
                              " files to process.");
                observer_.log("Initializing progress bar for email analysis phase...");
                // init_progress gets the file count so that each step_progress below advances the
                // bar by one; with no files the bar is hidden.
                if (!files.empty()) {
                    observer_.init_progress(static_cast<int>(files.size()));
                } else {
                    observer_.hide_progress();
                }
                observer_.log("Parsing extracted emails and scanning for keywords...");
                for (const fs::path& file : files) {
                    // The step comes before processing so the bar still advances for files that
                    // fail.
                    observer_.step_progress();
                    process_file(file);
                }
                observer_.log("Finished parsing " + std::to_string(eml_files_found) +
                              " potential email files.");
                // write_csv_report throws on a write failure, which is caught below and shown.
                write_csv_report();
                // generate_reports is optional and runs only after the CSV step.
                if (generate_reports) {
                    generate_reports(in_.output_dir);
                }
                observer_.log("Successfully extracted and scanned " +
                              std::to_string(extracted_count) + " matching emails.");
            }
        }
    } catch (const std::exception& e) {
        // Any failure after the folder exists is shown in a box and turns the outcome into
        // reported_failure rather than escaped.
        observer_.log(std::string("An unexpected error occurred during extraction: ") + e.what());
        observer_.error_box("Error", std::string("An unexpected error occurred: ") + e.what());
        outcome = {RunOutcome::Kind::reported_failure, {}};
    }
    // The keep choice is read only now, so a change the analyst makes during the run still counts;
    // every path past folder creation reaches this point.
    if (!observer_.keep_temporary_files()) {
        cleanup_temp_dir();
    }
    return outcome;
}

bool remove_temporary_folder(const std::string& path,
                             const std::function<void(const std::string&)>& log) {
    std::error_code ec;
    // The error_code overloads keep this from throwing; an empty or non-directory path returns
    // false without any log line.
    if (path.empty() || !fs::is_directory(path, ec)) {
        return false;
    }
    fs::remove_all(path, ec);
    if (ec) {
        log("Error cleaning up temporary directory " + path + ": " + ec.message());
        return false;
    }
    log("Cleaned up temporary directory: " + path);
    return true;
}

void ExtractionRun::cleanup_temp_dir() {
    if (remove_temporary_folder(temp_extract_dir,
                                [this](const std::string& line) { observer_.log(line); })) {
        // The path is forgotten only on success, so later calls are no-ops, while after a failure
        // the path is kept for a retry.
        temp_extract_dir.clear();
    }
}

void ExtractionRun::add_counts(EmailScanResult& record, const std::string& source,
                               std::string_view text) {
    // Without a matcher or text, nothing is scanned and no entry is made for this source.
    if (!in_.matcher || text.empty()) {
        return;
    }
    KeywordScan scan = scan_text_for_keywords(*in_.matcher, text, source);
    // The scan may produce a log line even when it has no counts.
    if (scan.log_line) {
        observer_.log(*scan.log_line);
    }
    if (scan.counts.empty()) {
        return;
    }
    // total_matches adds up across the body and every attachment, e.g. 3 body hits plus 2 in an
    // attachment gives 5.
    for (const KeywordCount& count : scan.counts) {
        record.total_matches += count.count;
    }
    record.set_matches(source, std::move(scan.counts));
}

void ExtractionRun::process_file(const fs::path& file) {
    const std::string filename = file.filename().string();
    try {
        // Only the header block is read first; if the read throws, the catch below skips the file
        // and it is not counted.
        const std::string head = read_header_block(file);
        // Counts every file whose headers could be read, whether or not it matches.
        ++eml_files_found;
        MessageHeaders headers = MessageHeaders::parse(head);
        const auto raw_id = headers.raw("Message-ID");
        const std::string message_id_header =
            raw_id ? header_bytes_to_utf8(*raw_id) : std::string();
        // Normalized like the input ids: blanks trimmed, brackets stripped, then lower-cased.
        const std::string message_id = unicode_text::to_lower(
            trim_brackets(unicode_text::trim_white_space(message_id_header)));
        if (!message_id.empty()) {
            observer_.log("  Found Message-ID in PST: " + message_id_header +
                          " (from file: " + filename + ")");
        } else {
            observer_.log("  Warning: No Message-ID found for file: " + filename + " in " +
                          file.string());
        }
        // A file with no Message-ID, or one outside the requested set, ends here with nothing
        // written.
        if (message_id.empty() || !in_.ids.count(message_id)) {
            return;
        }
        ++extracted_count;
        observer_.log("  *** MATCH FOUND for Message-ID: " + message_id_header + " ***");

        // A match is re-read whole and its headers parsed again from the full text, which the MIME
        // step also needs.
        const std::string message = read_whole(file);
        headers = MessageHeaders::parse(message);
        EmailScanResult record;
        record.message_id = message_id;
        bool present = false;
        record.author = header_value(headers, "From", present);
        if (!present)
            record.author = "N/A";
        std::vector<std::string> recipients;
        // To, Cc or Bcc headers that are missing or decode empty are skipped, and the rest are
        // joined with ", " in that order, e.g. To "a@x" and Bcc "b@y" give "a@x, b@y".
        for (const char* name : {"To", "Cc", "Bcc"}) {
            std::string value = header_value(headers, name, present);
            if (!value.empty())
                recipients.push_back(std::move(value));
        }
        if (recipients.empty()) {
            record.recipients = "N/A";
        } else {
            for (size_t i = 0; i < recipients.size(); ++i) {
                record.recipients += (i ? ", " : "") + recipients[i];
            }
        }
        const auto raw_date = headers.raw("Date");
        const std::string date_text = raw_date ? header_bytes_to_utf8(*raw_date) : "N/A";
        // The parsed date is kept only when a Date header exists; otherwise the record gets the
        // local time now, and delivery_time shows the raw text or "N/A".
        if (auto parsed = parse_rfc5322_date(date_text); parsed && raw_date) {
            record.date = *parsed;
            record.delivery_time = parsed->clock_text();
        } else {
            record.date = local_now();
            record.delivery_time = date_text;
        }
        record.subject = header_value(headers, "Subject", present);
        if (!present)
            record.subject = "N/A";
        observer_.log("  Scanning email for keywords...");

        const MimeContent content = parse_mime_content(message);
        add_counts(record, "Email Body", content.body_text);

        // claim may return a path other than the one asked for; this email's attachment folder is
        // created even when it has no attachments.
        const fs::path folder =
            names_.claim(fs::path(in_.output_dir) / ("attachments_" + filename));
        fs::create_directories(folder);
        for (const MessageAttachment& attachment : content.attachments) {
            std::string name = attachment.file_name;
            try {
                // An empty payload is logged and skipped without a scan error entry.
                if (!attachment.content || attachment.content->empty()) {
                    observer_.log("    Warning: No payload found for attachment " + name);
                    continue;
                }
                const std::string base = attachment_base_name(name);
                // A last component that is empty, "." or ".." cannot name a file, so it is
                // recorded as a scan error through the catch below.
                if (base.empty() || base == "." || base == "..") {
                    throw std::runtime_error("the file name '" + name +
                                             "' has no usable last component");
                }
                const fs::path target = names_.claim(folder / base);
                // When claim hands back a different file name, the record, log lines and errors
                // use that name.
                if (target.filename().string() != base) {
                    name = target.filename().string();  // saved under a new name
                }
                write_file(target, *attachment.content);
                record.set_file_path(name, target.string());
                observer_.log("    Scanning attachment: " + name);
                const AttachmentText text = extract_attachment_text(
                    target.string(), [this](const std::string& line) { observer_.log(line); });
                // A failed text extraction goes into scan_errors, but the saved attachment stays
                // on disk and in the record.
                if (!text.ok()) {
                    record.scan_errors.push_back(name + ": " + text.error());
                    observer_.log("    Error scanning " + name + ": " + text.error());
                } else {
                    add_counts(record, name, text.text());
                }
            } catch (const std::exception& e) {
                const std::string line = "Failed to process attachment " + name + ": " + e.what();
                record.scan_errors.push_back(line);
                observer_.log("    " + line);
            }
        }
        // The record is stored before the .eml copy, so a failed copy leaves it in the report
        // without an Email Body path; later updates go through the stored element.
        email_scan_results.push_back(record);
        EmailScanResult& stored = email_scan_results.back();

        const fs::path copy = names_.claim(
            fs::path(in_.output_dir) / (safe_subject(stored.subject) + "_" + filename + ".eml"));
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        stored.set_file_path("Email Body", copy.string());
        observer_.log("  Saved matched email: " + copy.filename().string());
    } catch (const std::exception& e) {
        observer_.log("  Error parsing file " + filename + " as email: " + e.what() +
                      ". Skipping.");
    }
}

void ExtractionRun::write_csv_report() {
    // No file is written when nothing matched, so an older report in the folder is left as it is.
    if (email_scan_results.empty()) {
        observer_.log("No matching emails found to generate CSV report.");
        return;
    }
    std::string csv;
    const char* const header[] = {"Message ID", "Author",          "Recipients", "Date & Time",
                                  "Subject",    "Keyword Matches", "Scan Errors"};
    for (size_t i = 0; i < std::size(header); ++i) {
        if (i)
            csv += ',';
        append_csv_field(csv, header[i]);
    }
    // Rows end in CR LF.
    csv += "\r\n";
    for (const EmailScanResult& r : email_scan_results) {
        // The last two columns are counts rather than lists: the total keyword hits and the number
        // of scan errors.
        const std::string fields[] = {r.message_id,
                                      r.author,
                                      r.recipients,
                                      r.delivery_time,
                                      r.subject,
                                      std::to_string(r.total_matches),
                                      std::to_string(r.scan_errors.size())};
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i)
                csv += ',';
            append_csv_field(csv, fields[i]);
        }
        csv += "\r\n";
    }
    const fs::path path = fs::path(in_.output_dir) / "compromised_emails_report.csv";
    // QSaveFile writes to a temporary file and replaces the report only on commit, so a failed
    // write never leaves a partial report.
    QSaveFile out(QString::fromStdString(path.string()));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
        !out.commit()) {
        // The error is thrown to extract_emails, which shows it and marks the run as failed.
        throw std::runtime_error(out.errorString().toStdString() + ": '" + path.string() + "'");
    }
    observer_.log("CSV report generated: " + path.string());
}
