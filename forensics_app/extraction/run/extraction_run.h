#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extraction/email_scan_result.h"
#include "extraction/keyword_matcher.h"
#include "extraction/run/evidence.h"

// What a run shows the analyst. The tab implements it by posting to the GUI thread; a test
// records the calls.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void log(const std::string& line) = 0;
    virtual void init_progress(int total) = 0;
    virtual void step_progress() = 0;
    virtual void hide_progress() = 0;
    // Shows an error box and returns only once the analyst has closed it.
    virtual void error_box(const std::string& title, const std::string& text) = 0;
    // The keep-temporary-files choice as it stands now (safe to call from the worker).
    virtual bool keep_temporary_files() = 0;
};

struct RunInputs {
    std::string pst_path;
    std::string output_dir;
    std::set<std::string> ids;  // cleaned: lower-case, without brackets
    std::shared_ptr<const KeywordMatcher> matcher;
    std::string readpst;        // executable path or program name; empty: look it up
    std::string temp_dir_name;  // temp_pst_extract_<YYYYmmddHHMMSS>
    std::string data_dir;       // where a packaged build keeps its data files
};

struct RunOutcome {
    enum class Kind { success, reported_failure, escaped };
    Kind kind = Kind::success;
    std::string description;  // for `escaped`
};

// Cleans the identifier box: per line, blanks trimmed, then '<' and '>' removed at both ends,
// lower-cased; empty results dropped, duplicates merged.
std::set<std::string> clean_message_ids(const std::string& text);
// The log lines that announce the identifiers of a run.
std::vector<std::string> message_id_log_lines(const std::set<std::string>& ids);

// The readpst program to start: a packaged copy in `data_dir`/bin on Windows, probed
// installations there, "readpst" from the search path elsewhere.
std::string get_readpst_executable(const std::string& data_dir,
                                   const std::function<void(const std::string&)>& log);

// Removes a run's temporary folder with everything in it and logs the outcome. True when the
// folder is gone (the caller then forgets the path); false when there was none or removal failed.
bool remove_temporary_folder(const std::string& path,
                             const std::function<void(const std::string&)>& log);

class ExtractionRun;
// The worker thread's body: runs the extraction and hands its outcome to `done`; a failure that
// escapes the run comes with its description.
void run_extraction_thread(ExtractionRun& run, const std::function<void(RunOutcome)>& done);

// "temp_pst_extract_" and the local time as YYYYmmddHHMMSS.
std::string temp_folder_name_now();

// One extraction run: readpst into a temporary folder, then every file it wrote through the
// matching and evidence step, then the CSV report. Runs on a worker thread.
class ExtractionRun {
  public:
    ExtractionRun(RunInputs inputs, RunObserver& observer);

    RunOutcome extract_emails();
    // Removes the temporary folder, once.
    void cleanup_temp_dir();
    // The per-file step: match by Message-ID, then scan and save the evidence.
    void process_file(const std::filesystem::path& file);
    // Writes compromised_emails_report.csv when anything matched; throws on a write failure.
    void write_csv_report();

    // Called after the CSV report with the output directory (the scan reports plug in here).
    std::function<void(const std::string& output_dir)> generate_reports;

    std::string temp_extract_dir;
    std::vector<EmailScanResult> email_scan_results;
    int eml_files_found = 0;
    int extracted_count = 0;

  private:
    std::vector<std::filesystem::path> list_files(const std::filesystem::path& root) const;
    void scan_attachments(const std::string& message, const std::filesystem::path& folder,
                          EmailScanResult& record);
    void add_counts(EmailScanResult& record, const std::string& source, std::string_view text);

    RunInputs in_;
    RunObserver& observer_;
    RunNames names_;
};
