/*
 * Drives one extraction run from start to finish: it makes a temporary folder and runs readpst
 * into it while a second thread hashes the PST file. It then walks every file readpst wrote
 * through the message step, writes the CSV, keyword and exposure reports, and writes the evidence
 * manifest last so the commit journal already lists every report. `extract_emails` resets the
 * run's state and owns the journal for the length of the call. Member functions reach the journal
 * through `journal_`, so they must only run inside that call. Failures are logged or shown in an
 * error box rather than thrown, except a folder that cannot be created, which comes back as
 * `escaped`.
 */
#include "extraction/search/extraction_run.h"

#include "extraction/report/exposure_reports.h"

#include <QDateTime>
#include <future>
#include <stdexcept>

#include "extraction/attachments/reader_versions.h"
#include "extraction/report/scan_reports.h"
#include "extraction/run/csv_report.h"
#include "extraction/run/readpst.h"

namespace fs = std::filesystem;

namespace {

// The files below `root`: a folder's own files first, then its subfolders depth-first. Links to
// folders are not followed.
std::vector<fs::path> list_files(const fs::path& root) {
    // Files and subfolders are gathered apart so that a folder's own files come before any file
    // below it, and so each folder's files stay together in the result.
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
        // A symlink that points at a folder is skipped outright; a symlink to a file falls through
        // and is listed as a file.
        if (entry.is_symlink() && entry.is_directory()) {
            continue;
        }
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        } else {
            files.push_back(entry.path());
        }
    }
    // Recursing after the loop gives the depth-first order: for root/a.eml, root/x/b.eml and
    // root/x/y/c.eml the result is a.eml, b.eml, c.eml.
    for (const fs::path& folder : folders) {
        auto inner = list_files(folder);
        files.insert(files.end(), inner.begin(), inner.end());
    }
    return files;
}

// The local time now, as ISO 8601 with its UTC offset.
std::string local_time_now() {
    const QDateTime now = QDateTime::currentDateTime();
    // Converting to a fixed offset from UTC makes the ISO string end in that offset, such as
    // +02:00, instead of leaving the zone out.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

// The file at `path` with its size and digest, or why it could not be read; nothing for an
// empty path.
InputFile digest_input(const std::string& path) {
    // The digest stays empty until hashing succeeds, so an empty path gives an entry with neither
    // a digest nor an error.
    InputFile input{path, std::nullopt, {}};
    if (path.empty()) {
        return input;
    }
    try {
        input.digest = digest_file(path);
    } catch (const std::exception& e) {
        input.error = e.what();
    }
    return input;
}

}  // namespace

std::string temp_folder_name_now() {
    return "temp_pst_extract_" +
           QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
}

bool remove_temporary_folder(const std::string& path, const RunLog& log) {
    // The error_code overloads keep a missing or unremovable folder from throwing; a missing
    // folder returns false without logging.
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) {
        return false;
    }
    // Every error from removal is reported through `ec`, so a partial removal still counts as a
    // failure and the caller keeps the path.
    fs::remove_all(path, ec);
    if (ec) {
        log("Error cleaning up temporary directory " + path + ": " + ec.message());
        return false;
    }
    log("Cleaned up temporary directory: " + path);
    return true;
}

namespace {

// The identifiers the step scans: the handed-off ones and the messages the intruder sent.
std::set<std::string> scanned_ids(const RunInputs& in) {
    std::set<std::string> ids = in.ids;
    if (in.access_log) {
        ids.merge(sent_message_ids(*in.access_log, in.selection));
    }
    return ids;
}

}  // namespace

ExtractionRun::ExtractionRun(RunInputs inputs, RunObserver& observer)
    : in_(std::move(inputs)),
      observer_(observer),
      step_(scanned_ids(in_), in_.matcher, in_.output_dir,
            [this](const std::string& line) { observer_.log(line); }) {}

RunOutcome ExtractionRun::extract_emails() {
    // Every result field and every piece of walk state is reset here, so calling this again on the
    // same object starts from nothing.
    email_scan_results.clear();
    eml_files_found = 0;
    extracted_count = 0;
    manifest_path.clear();
    run_folder.clear();
    reconciliation.reset();
    exposure.reset();
    pst_messages_.clear();
    files_total_ = 0;
    files_examined_ = 0;
    cancelled_ = false;
    root_ = {};
    sync_keys_.clear();
    note_subjects_ = false;
    started_ = local_time_now();
    // This compact UTC stamp names the run's folder under runs/, while `started_` is the local
    // time the manifest records.
    started_utc_ = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'").toStdString();
    keyword_file_ = digest_input(in_.keywords_path);
    // The journal lives on this call's stack. `journal_` points at it only until the guard below
    // resets the pointer on every return path, including the early `escaped` return and thrown
    // exceptions.
    file_io::CommitJournal journal;
    journal_ = &journal;
    struct ForgetJournal {  // the journal lives for this call only
        const file_io::CommitJournal*& journal;
        ~ForgetJournal() { journal = nullptr; }
    } forget_journal{journal_};
    try {
        create_temporary_folder();
    } catch (const std::exception& e) {
        return {RunOutcome::Kind::escaped, e.what()};
    }
    RunOutcome outcome;
    try {
        outcome = unpack_and_scan();
    } catch (const std::exception& e) {
        log(std::string("An unexpected error occurred during extraction: ") + e.what());
        observer_.error_box("Error", std::string("An unexpected error occurred: ") + e.what());
        outcome = {RunOutcome::Kind::reported_failure, {}};
    }
    // The keep-temporary-files choice is read only now, so a change the analyst makes during the
    // run still counts.
    if (!observer_.keep_temporary_files()) {
        cleanup_temp_dir();
    }
    return outcome;
}

void ExtractionRun::create_temporary_folder() {
    const fs::path temp = fs::path(in_.output_dir) / in_.temp_dir_name;
    // The path is stored before the folder is created, so a later cleanup can find whatever part
    // of it exists.
    temp_extract_dir = temp.string();
    // create_directories throws on failure; the check below also refuses a path that exists but is
    // not a folder.
    fs::create_directories(temp);
    if (!fs::is_directory(temp)) {
        throw std::runtime_error("cannot create '" + temp.string() + "'");
    }
    log("Temporary extraction directory created: " + temp_extract_dir);
}

RunOutcome ExtractionRun::unpack_and_scan() {
    const RunLog run_log = [this](const std::string& line) { log(line); };
    const std::string program =
        in_.readpst.empty() ? get_readpst_executable(in_.data_dir, run_log) : in_.readpst;
    // The PST file is hashed while readpst reads it.
    std::future<InputFile> pst_digest = std::async(std::launch::async, digest_input, in_.pst_path);
    const ReadpstResult readpst = run_readpst(program, in_.pst_path, temp_extract_dir, run_log,
                                              [this] { return observer_.cancelled(); });
    // A cancelled readpst still gets a manifest, through `stop`, for whatever was saved.
    if (readpst.cancelled) {
        return stop(program, pst_digest);
    }
    if (!readpst.found) {
        log("Error: 'readpst' command not found. Please ensure 'libpst' is installed via "
            "Homebrew.");
        observer_.error_box("Error",
                            "'readpst' command not found. Please install 'libpst' via Homebrew "
                            "(`brew install libpst`).");
        return {RunOutcome::Kind::reported_failure, {}};
    }
    if (readpst.exit_code != 0) {
        const std::string reason = readpst.failure_reason();
        log("readpst command failed with error: " + reason +
            ". Check your PST file or readpst installation.");
        observer_.error_box("readpst Error", "readpst command failed: " + reason +
                                                 ". Check your PST file or readpst "
                                                 "installation.");
        return {RunOutcome::Kind::reported_failure, {}};
    }
    log("readpst extraction complete. Counting extracted files...");
    // Reports are written only when every file was examined; a cancelled walk stops here with a
    // manifest and no reports.
    if (!scan_extracted_files()) {
        return stop(program, pst_digest);
    }
    write_csv_report();
    generate_keyword_scan_report(email_scan_results, in_.output_dir, run_log);
    reconcile_and_report();
    // The manifest comes after every report so the journal it lists already holds all of them;
    // `get` waits for the PST hash if it is still running.
    write_manifest(program, pst_digest.get());
    log("Successfully extracted and scanned " + std::to_string(extracted_count) +
        " matching emails.");
    return {};
}

RunOutcome ExtractionRun::stop(const std::string& readpst_program, std::future<InputFile>& pst) {
    // Set before the manifest is written, so the manifest records the cancellation with its counts
    // of examined and total files.
    cancelled_ = true;
    log("Run cancelled: " + std::to_string(files_examined_) + " of " +
        std::to_string(files_total_) +
        " files examined; no reports were written. The evidence manifest lists what was saved.");
    write_manifest(readpst_program, pst.get());
    return {RunOutcome::Kind::cancelled, {}};
}

void ExtractionRun::write_manifest(const std::string& readpst_program, const InputFile& pst) {
    try {
        const ReaderVersions readers = attachment_reader_versions();
        ManifestFacts facts;
        facts.started = started_;
        facts.output_dir = in_.output_dir;
        // The run folder is made from the UTC start stamp and recorded at once, so `run_folder` is
        // set even if the manifest write then fails.
        facts.run_folder = create_run_folder(in_.output_dir, started_utc_);
        run_folder = facts.run_folder.string();
        facts.readpst_folder = temp_extract_dir;
        facts.readpst_version = readpst_version(readpst_program);
        facts.ocr_engine = readers.ocr_engine;
        facts.pdf_library = readers.pdf_library;
        facts.pst = pst;
        facts.keyword_file = keyword_file_;
        if (in_.matcher) {
            facts.keywords = in_.matcher->keywords();
        }
        facts.ids = in_.ids;
        // The manifest takes pointers into this object and into the journal; both outlive the
        // write because the journal belongs to the enclosing `extract_emails` call.
        facts.records = &email_scan_results;
        facts.evidence = &step_.evidence();
        facts.written = &journal_->files();
        facts.ended = local_time_now();
        if (cancelled_) {
            facts.cancelled = ManifestFacts::Cancelled{files_examined_, files_total_};
        }
        manifest_path = write_evidence_manifest(facts).string();
        log("Evidence manifest generated: " + manifest_path);
        log("This run's manifest, checksums and reports are kept in: " + run_folder);
    } catch (const std::exception& e) {
        log(std::string("Error generating evidence manifest: ") + e.what());
    }
}

bool ExtractionRun::scan_extracted_files() {
    log("Scanning temporary directory to count total emails for progress tracking...");
    const std::vector<fs::path> files = list_files(temp_extract_dir);
    // The total counts every file readpst wrote, not only e-mail files, so progress steps once per
    // file.
    files_total_ = files.size();
    log("File counting complete: Found " + std::to_string(files.size()) + " files to process.");
    log("Initializing progress bar for email analysis phase...");
    // With no files at all the bar is hidden instead of being set to a range of zero.
    if (!files.empty()) {
        observer_.init_progress(static_cast<int>(files.size()));
    } else {
        observer_.hide_progress();
    }
    log("Parsing extracted emails and scanning for keywords...");
    const PstFolders folders(temp_extract_dir);
    // The mailbox root and the Sync folder keys must be known before the walk, because
    // `folder_role` depends on them.
    prepare_folders(files, folders);
    // Files come folder by folder: a folder's role is worked out once.
    fs::path last_parent;
    std::string folder;
    FolderRole role = FolderRole::ordinary;
    for (const fs::path& file : files) {
        // Cancellation is checked before each file, so `files_examined_` counts only files the
        // step has started on.
        if (observer_.cancelled()) {
            return false;
        }
        ++files_examined_;
        observer_.step_progress();
        // Since list_files keeps each folder's files together, the role changes only when the
        // parent changes: for a/1, a/2, b/1 it is worked out twice.
        if (last_parent.empty() || file.parent_path() != last_parent) {
            last_parent = file.parent_path();
            folder = folders.folder_of(file);
            role = folder_role(folder);
        }
        process_file(file, role, folder);
    }
    log("Finished parsing " + std::to_string(eml_files_found) + " potential email files.");
    return true;
}

void ExtractionRun::cleanup_temp_dir() {
    if (remove_temporary_folder(temp_extract_dir, [this](const std::string& line) { log(line); })) {
        temp_extract_dir.clear();
    }
}

void ExtractionRun::prepare_folders(const std::vector<fs::path>& files, const PstFolders& folders) {
    const AccessLog* access_log = in_.access_log.get();
    // A root the analyst gave wins; otherwise, with an access log, the root is searched for among
    // the folder names readpst produced.
    if (!in_.mailbox_root.empty()) {
        root_ = {in_.mailbox_root, MailboxRoot::How::given};
    } else if (access_log) {
        std::vector<std::string> names;
        fs::path last_parent;
        for (const fs::path& file : files) {
            // One name is collected for each run of files with the same parent, which is one per
            // folder given list_files' order.
            if (file.parent_path() != last_parent) {
                last_parent = file.parent_path();
                names.push_back(folders.folder_of(file));
            }
        }
        if (auto found = find_mailbox_root(names, audit_top_names(*access_log, in_.selection))) {
            root_ = {std::move(*found), MailboxRoot::How::found};
        }
    }
    // Without an access log no Sync keys or header notes are needed, and every folder stays
    // ordinary.
    if (!access_log) {
        return;
    }
    log("Mailbox root for Sync folder paths: " +
        (root_.path.empty() ? std::string("(top of readpst's output)") : root_.path) + " (" +
        root_.how_text() + ")");
    for (size_t i = 0; i < access_log->items.size(); ++i) {
        const AccessedItem& item = access_log->items[i];
        // Only Sync records within the analyst's selection count; folders whose key comes out
        // empty are left out.
        if (access_log->is_sync(item) && selected(*access_log, in_.selection, item.record)) {
            if (std::string key = audit_folder_key(access_log->text(item.folder_path));
                !key.empty()) {
                sync_keys_.insert(std::move(key));
            }
        }
    }
    // Throttled windows and forwarding may count any message: every message's headers are noted.
    note_subjects_ =
        !mailbox_coverage(*access_log, in_.selection.mailbox).throttled_windows.empty() ||
        has_forwarding(*access_log, in_.selection);
}

FolderRole ExtractionRun::folder_role(const std::string& folder) const {
    // A folder named by a selected Sync record takes precedence. It is scanned whole when
    // `scan_sync_folders` is set and listed whole otherwise. Any other folder is listed whole when
    // headers must be noted, and ordinary when they need not be.
    if (!sync_keys_.empty()) {
        // The key is taken relative to the mailbox root, so the PST's folder names match the audit
        // log's folder paths.
        const std::optional<std::string> key = pst_folder_key(folder, root_.path);
        if (key && sync_keys_.count(*key)) {
            return in_.scan_sync_folders ? FolderRole::scanned_whole : FolderRole::listed_whole;
        }
    }
    return note_subjects_ ? FolderRole::listed_whole : FolderRole::ordinary;
}

void ExtractionRun::process_file(const fs::path& file, FolderRole role, const std::string& folder) {
    StepOutcome outcome = step_.process(file, email_scan_results, role);
    // A file counts as found only when the step could read it, and as extracted only when it
    // matched; unreadable files add no reconciliation entry.
    eml_files_found += outcome.read ? 1 : 0;
    extracted_count += outcome.matched ? 1 : 0;
    if (!outcome.read) {
        return;
    }
    PstMessage message;
    message.message_id = std::move(outcome.message_id);
    // When called directly with the default empty folder, the folder is worked out from the
    // temporary directory, if one is known.
    message.folder = folder.empty() && !temp_extract_dir.empty()
                         ? PstFolders(temp_extract_dir).folder_of(file)
                         : folder;
    message.file = file;
    message.subject = std::move(outcome.subject);
    message.from = std::move(outcome.from);
    message.recipients = std::move(outcome.recipients);
    message.delivered = outcome.delivered.utc;
    message.delivered_from = outcome.delivered.source;
    message.evidence = outcome.evidence;
    pst_messages_.push_back(std::move(message));
}

void ExtractionRun::reconcile_and_report() {
    auto result = std::make_shared<Reconciliation>(
        reconcile(in_.ids, in_.access_log.get(), in_.selection, root_, std::move(pst_messages_)));
    pst_messages_.clear();
    log("Reconciled " + std::to_string(result->identifiers) +
        " identifiers: " + std::to_string(result->found_once.size()) + " found once, " +
        std::to_string(result->found_several.size()) + " found several times, " +
        std::to_string(result->not_found.size()) + " not found; " +
        std::to_string(result->sync_presumed.size()) +
        " other messages presumed read in folders read by Sync, " +
        std::to_string(result->throttled_presumed.size()) + " in throttled windows, " +
        std::to_string(result->sent.size()) + " sent by the intruder, " +
        std::to_string(result->forwarded_presumed.size()) + " presumed forwarded.");
    // The reconciliation is published before the exposure table is built, so it is still kept if
    // building or writing the exposure report throws.
    reconciliation = result;
    const ExposureFacts facts{*result,
                              email_scan_results,
                              step_.evidence(),
                              in_.output_dir,
                              journal_ ? &journal_->files() : nullptr,
                              in_.ip_context.get()};
    auto table = std::make_shared<ExposureTable>(exposure_table(facts));
    exposure = table;
    generate_exposure_report(*table, in_.output_dir,
                             [this](const std::string& line) { log(line); });
}

void ExtractionRun::write_csv_report() {
    ::write_csv_report(email_scan_results, in_.output_dir,
                       [this](const std::string& line) { log(line); });
}
