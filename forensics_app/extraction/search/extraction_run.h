#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/access_log.h"
#include "common/access_scope.h"
#include "common/atomic_file.h"
#include "extraction/email_scan_result.h"
#include "extraction/keyword_matcher.h"
#include "extraction/run/evidence_manifest.h"
#include "extraction/run/message_step.h"
#include "extraction/run/reconciliation.h"
#include "extraction/run/run_observer.h"

class IpContextSource;

// Every member has a default, so a run is given its inputs by name.
struct RunInputs {
    std::string pst_path{};
    std::string output_dir{};
    std::set<std::string> ids{};  // cleaned (clean_message_ids): lower-case, without brackets
    std::shared_ptr<const KeywordMatcher> matcher{};
    std::string readpst{};        // executable path or program name; empty: look it up
    std::string temp_dir_name{};  // temp_pst_extract_<YYYYmmddHHMMSS>
    std::string data_dir{};       // where a packaged build keeps its data files
    std::string keywords_path{};  // the keyword file the list came from, for the manifest
    // What the audit log says of the identifiers; null when they came without one.
    std::shared_ptr<const AccessLog> access_log{};
    // Which of its records count (the mailbox the PST holds, the intruder's contexts or filters).
    AccessSelection selection{};
    // The mailbox's root folder below readpst's output; empty: found from the records' folders.
    std::string mailbox_root{};
    // Scan every message in a folder that a Sync record names, as if it were listed.
    bool scan_sync_folders = false;
    // Where the accessed items' addresses come from, for the exposure report's network column
    // and its address-data lines; null leaves both out.
    std::shared_ptr<const IpContextSource> ip_context{};
};

struct RunOutcome {
    // `cancelled`: the analyst stopped it; what it had saved is in its manifest.
    enum class Kind { success, reported_failure, escaped, cancelled };
    Kind kind = Kind::success;
    std::string description;  // for `escaped`
};

// Removes a run's temporary folder with everything in it and logs the outcome. True when the
// folder is gone (the caller then forgets the path); false when there was none or removal failed.
bool remove_temporary_folder(const std::string& path, const RunLog& log);

struct ExposureTable;

// "temp_pst_extract_" and the local time as YYYYmmddHHMMSS.
std::string temp_folder_name_now();

// One extraction run: readpst into a temporary folder, then every file it wrote through the
// message step, then the reconciliation with the access log, then the reports
// (compromised_emails_report.csv, keyword_scan_report.json, email_scan_results.html and the
// exposure report) and the evidence manifest (evidence_manifest.json and SHA256SUMS), kept with
// copies of the reports in the run's own folder under runs/ and copied to the top of the output
// folder as the latest.
// Runs on a worker thread; whoever drives it gets the same files. Every file the run writes is
// hashed as it is written; the PST file is hashed while readpst reads it.
class ExtractionRun {
  public:
    ExtractionRun(RunInputs inputs, RunObserver& observer);

    RunOutcome extract_emails();
    // Removes the temporary folder, once.
    void cleanup_temp_dir();
    // The message step on one file, counted into the run's totals and records; a file the
    // reconciliation needs is noted for it.
    void process_file(const std::filesystem::path& file, FolderRole role = FolderRole::ordinary,
                      const std::string& folder = {});
    // Writes compromised_emails_report.csv when anything matched; throws on a write failure.
    void write_csv_report();

    std::string temp_extract_dir;
    std::vector<EmailScanResult> email_scan_results;
    int eml_files_found = 0;
    int extracted_count = 0;
    // The evidence manifest's path once it is written (the latest copy at the top of the output
    // folder); empty before, or when it failed.
    std::string manifest_path;
    // The folder that keeps this run's manifest, checksums and reports (runs/<UTC time>-<n>);
    // empty until the manifest is written.
    std::string run_folder;
    // Every identifier in its class, once the message step is done.
    std::shared_ptr<const Reconciliation> reconciliation;
    // The exposure report's rows, as the run wrote them.
    std::shared_ptr<const ExposureTable> exposure;
    // What the message step kept and could not search.
    const RunEvidence& evidence() const { return step_.evidence(); }

  private:
    void create_temporary_folder();
    // readpst, then the files it wrote, then the reports.
    RunOutcome unpack_and_scan();
    // False when the run was asked to stop before every file was examined.
    bool scan_extracted_files();
    // Classes the identifiers and writes the exposure report; a write failure is logged.
    void reconcile_and_report();
    // Writes evidence_manifest.json and SHA256SUMS; a failure is logged.
    void write_manifest(const std::string& readpst_program, const InputFile& pst);
    // Ends a run that was asked to stop: its manifest accounts for everything it saved.
    RunOutcome stop(const std::string& readpst_program, std::future<InputFile>& pst);
    void log(const std::string& line) { observer_.log(line); }

    RunInputs in_;
    RunObserver& observer_;
    MessageStep step_;
    std::string started_;
    std::string started_utc_;  // YYYYmmddTHHMMSSZ, the run folder's name
    InputFile keyword_file_;
    // Finds the mailbox's root and the folders a selected Sync record names, before the walk.
    void prepare_folders(const std::vector<std::filesystem::path>& files,
                         const PstFolders& folders);
    // What the run makes of the files of one folder.
    FolderRole folder_role(const std::string& folder) const;
    MailboxRoot root_;
    std::set<std::string> sync_keys_;  // audit_folder_key of the selected Sync items
    bool note_subjects_ = false;       // the mailbox has throttled windows: every message may count
    std::vector<PstMessage> pst_messages_;  // the files the reconciliation needs
    std::size_t files_total_ = 0;           // the files readpst wrote
    std::size_t files_examined_ = 0;        // of those, the files the step has seen
    bool cancelled_ = false;
    // Every file the run commits, with its digest; lives on the worker thread during the run.
    const file_io::CommitJournal* journal_ = nullptr;
};
