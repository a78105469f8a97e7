/*
 * Runs one mailbox's PST search on the console and turns the finished run into an entry of the
 * --json summary. run_mailbox creates the output folder and points the inputs at the run's PST and
 * folder. It then hands run_mailbox_search a ConsoleRunObserver, which prefixes each log line,
 * adds the run's file counts to a SharedProgress that several runs can share, and keeps the
 * error-box texts that are copied into the MailboxRun at the end. prepare_on_console turns a
 * refusal from prepare_mailbox_search into a one-line failure. mailbox_summary reads only the
 * MailboxRun and the files found in its output folder.
 */
#include "cli/mailbox_run.h"

#include "cli/command_line.h"
#include "cli/console.h"
#include "extraction/report/exposure_reports.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Shows one run on the console; with several mailboxes each line names its mailbox.
class ConsoleRunObserver : public RunObserver {
  public:
    ConsoleRunObserver(Console& console, std::string prefix, bool keep, SharedProgress& progress)
        : console_(console), prefix_(std::move(prefix)), keep_(keep), progress_(progress) {}

    void log(const std::string& line) override { console_.log(prefix_ + line); }
    // A negative total counts as zero, so the unsigned shared total cannot wrap; every run on the
    // same SharedProgress adds its own total to it.
    void init_progress(int total) override {
        progress_.total += static_cast<uint64_t>(std::max(total, 0));
        show();
    }
    void step_progress() override {
        ++progress_.done;
        show();
    }
    // Left empty, so the shared bar stays shown when this one run ends.
    void hide_progress() override {}
    // Each error box is printed at once and also kept without the prefix, for the run's warnings.
    void error_box(const std::string& title, const std::string& text) override {
        console_.log(prefix_ + title + ": " + text);
        errors_.push_back(title + ": " + text);
    }
    bool keep_temporary_files() override { return keep_; }

    const std::vector<std::string>& errors() const { return errors_; }

  private:
    void show() { console_.progress(progress_.done, progress_.total, "files"); }

    Console& console_;
    std::string prefix_;
    bool keep_;
    SharedProgress& progress_;
    std::vector<std::string> errors_;
};

}  // namespace

void run_mailbox(MailboxRun& run, RunInputs inputs, bool keep_temp, Console& console,
                 SharedProgress& progress, const std::string& prefix) {
    ConsoleRunObserver observer(console, prefix, keep_temp, progress);
    std::error_code ec;
    // The error_code overload turns a failure into the run's escaped outcome instead of an
    // exception; the search is then never started and the run's counts are left as they were.
    fs::create_directories(run.output_dir, ec);
    if (ec) {
        run.outcome = {RunOutcome::Kind::escaped,
                       "cannot create " + display_path(run.output_dir) + ": " + ec.message()};
        observer.log("Extraction Error: " + run.outcome.description);
        return;
    }
    // inputs is taken by value, so setting the PST and output folder changes only this run's copy
    // and a caller can pass the same inputs for each mailbox.
    inputs.pst_path = run.pst.string();
    inputs.output_dir = run.output_dir.string();
    MailboxSearchResult result = run_mailbox_search(std::move(inputs), observer);
    run.outcome = result.outcome;
    switch (run.outcome.kind) {
        case RunOutcome::Kind::success:
            observer.log("Email extraction and keyword scanning complete.");
            break;
        case RunOutcome::Kind::escaped:
            observer.log("Extraction Error: " + run.outcome.description);
            break;
        case RunOutcome::Kind::reported_failure:
        case RunOutcome::Kind::cancelled:
            break;
    }
    // Cleanup happens whatever the outcome, as long as the search named a temporary folder; its
    // lines go through the observer so they carry the mailbox prefix.
    if (!keep_temp && !result.temp_extract_dir.empty()) {
        remove_temporary_folder(result.temp_extract_dir,
                                [&observer](const std::string& line) { observer.log(line); });
    }
    run.errors = observer.errors();
    run.messages_found = result.records.size();
    run.files_read = result.files_read;
    run.manifest = result.manifest_path;
    run.exposure = result.exposure;
}

std::optional<PreparedSearch> prepare_on_console(const MailboxSearchRequest& request,
                                                 Console& console, std::string& failure) {
    SearchPreparation prepared = prepare_mailbox_search(request);
    // The keyword-file lines are printed before the refusal is checked, so they appear even when
    // the search is refused.
    for (const std::string& line : prepared.keyword_log_lines) {
        console.log(line);
    }
    if (!prepared.refusal) {
        return std::move(prepared.search);
    }
    const SearchRefusal& refusal = *prepared.refusal;
    switch (refusal.kind) {
        // An empty path means no PST was named at all, as opposed to a named PST that is missing.
        case SearchRefusalKind::no_pst:
            failure = refusal.path.empty()
                          ? std::string("no PST file given")
                          : "the PST file " + display_path(refusal.path) + " does not exist";
            break;
        case SearchRefusalKind::no_keyword_file:
            failure = "the keyword file " + display_path(refusal.path) + " does not exist";
            break;
        case SearchRefusalKind::no_output_dir:
        case SearchRefusalKind::output_dir_failed:
            failure = "cannot use " + display_path(refusal.path) + " as the output folder";
            break;
        // These refusals carry their own message in refusal.box, which becomes the failure
        // unchanged.
        case SearchRefusalKind::no_ids:
        case SearchRefusalKind::keywords_not_loaded:
        case SearchRefusalKind::no_valid_ids:
        case SearchRefusalKind::no_mailbox:
            failure = refusal.box;
            break;
    }
    return std::nullopt;
}

json mailbox_summary(const MailboxRun& run) {
    const bool ok = run.outcome.kind == RunOutcome::Kind::success;
    json entry = {{"pst", display_path(run.pst)},
                  {"output_dir", display_path(run.output_dir)},
                  {"status", ok ? "ok" : "failed"},
                  {"files_read", run.files_read},
                  {"messages_found", run.messages_found}};
    // Only reports that exist on disk are listed, in this fixed order followed by the exposure
    // reports, so a failed run lists whatever it left behind.
    json reports = json::array();
    std::vector<std::string> names{"compromised_emails_report.csv", "keyword_scan_report.json",
                                   "email_scan_results.html"};
    names.insert(names.end(), std::begin(kExposureReportNames), std::end(kExposureReportNames));
    for (const std::string& name : names) {
        if (fs::exists(run.output_dir / name)) {
            reports.push_back(display_path(run.output_dir / name));
        }
    }
    entry["reports"] = std::move(reports);
    // A missing manifest is written as JSON null, not as an empty string.
    entry["manifest"] = run.manifest.empty() ? json(nullptr) : json(display_path(run.manifest));
    if (run.exposure) {
        entry["exposure"] = exposure_headline_json(run.exposure->headline);
    }
    if (!run.outcome.description.empty()) {
        entry["error"] = run.outcome.description;
    }
    // warnings is always present, as an empty array when no error box was raised.
    entry["warnings"] = run.errors;
    return entry;
}
