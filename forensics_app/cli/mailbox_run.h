#pragma once

// One mailbox's extraction run on the console: the commands that search mailboxes share it.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extraction/search/mailbox_search.h"

class Console;

// The files of all runs together, for one progress bar.
struct SharedProgress {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> done{0};
};

// One mailbox's run and what came of it.
struct MailboxRun {
    std::filesystem::path pst;
    std::filesystem::path output_dir;
    RunOutcome outcome;
    std::vector<std::string> errors;  // the error boxes' texts
    size_t messages_found = 0;
    int files_read = 0;
    std::string manifest;  // the evidence manifest's path; empty when none was written
    // The exposure report's headline; null when the run wrote none.
    std::shared_ptr<const ExposureTable> exposure;
};

// Runs the extraction of `run.pst` into `run.output_dir` (created when missing) with `inputs`
// (whose PST and output folder it sets), its log lines on the console after `prefix`; the
// temporary folder is removed unless `keep_temp`.
void run_mailbox(MailboxRun& run, RunInputs inputs, bool keep_temp, Console& console,
                 SharedProgress& progress, const std::string& prefix);

// Prepares `request` with the window's checks, saying on the console what reading the keyword
// file said; a refusal comes back as the command's failure, in the command line's words.
std::optional<PreparedSearch> prepare_on_console(const MailboxSearchRequest& request,
                                                 Console& console, std::string& failure);

// The run's entry of a --json summary: status, counts, reports, manifest, error and warnings.
nlohmann::ordered_json mailbox_summary(const MailboxRun& run);
