#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/access_log.h"
#include "common/access_scope.h"
#include "extraction/keyword_matcher.h"
#include "extraction/run/exposure_rows.h"
#include "extraction/search/extraction_run.h"

class IpContextSource;

// One mailbox search, as every front end asks for it: the window's extraction tab,
// `quelvane-cli extract` and `quelvane-cli investigate`. A front end fills in a request, asks for
// it to be prepared (the checks before a search, in the tab's order and words), shows a refusal
// its own way, and otherwise runs the prepared search on a thread of its choice.

// What the analyst asks for.
struct MailboxSearchRequest {
    // The mailboxes; each is searched into an output folder of its own (one for the window).
    std::vector<std::filesystem::path> psts;
    std::filesystem::path output_dir;
    // Create the output folder, and its parents, once every check has passed.
    bool create_output_dir = false;
    std::filesystem::path keyword_file;
    // The list already read from `keyword_file` (the tab reads it when the file is chosen);
    // empty: the file is read now.
    std::vector<std::string> keywords;
    // A matcher over `keywords` to reuse; a new one is built when it is null or over another list.
    std::shared_ptr<const KeywordMatcher> matcher;
    // The message identifiers, one per entry, as typed or handed over; each is normalized.
    std::vector<std::string> message_ids;
    // What the audit log says of the identifiers; null when they came without one.
    std::shared_ptr<const AccessLog> access_log;
    // The mailbox the PST holds and the intruder's contexts or filters: only the selected
    // records' items are matched against the PST.
    AccessSelection selection;
    // The PST folder that is the mailbox's root, as readpst names it below its output (for
    // example "lokay-m/MLOKAY (Non-Privileged)"); empty: found from the folders the records name.
    std::string mailbox_root;
    bool scan_sync_folders = false;
    std::shared_ptr<const IpContextSource> ip_context;
    // Where a packaged build keeps its data files (and its readpst); the readpst program to run,
    // empty to look it up.
    std::string data_dir;
    std::string readpst;
};

// Which check refused a request, in the order they are made.
enum class SearchRefusalKind {
    no_pst,               // a mailbox is not a file
    no_output_dir,        // the output folder is not a folder (and is not to be created)
    no_keyword_file,      // nothing at the keyword file's path
    no_ids,               // no identifier given
    keywords_not_loaded,  // the keyword file could not be read as a list
    no_valid_ids,         // nothing left of the identifiers once cleaned
    no_mailbox,           // the audit log names several mailboxes and none (or another) is chosen
    output_dir_failed,    // the output folder could not be created
};

struct SearchRefusal {
    SearchRefusalKind kind;
    std::string box;             // what the window's error box says
    std::string log_line;        // the status-log line after the box; empty when there is none
    std::filesystem::path path;  // the file or folder at fault, when one is
};

// A request that passed its checks: the run's inputs, with the identifiers cleaned and the
// keyword matcher built.
struct PreparedSearch {
    RunInputs inputs;  // for the first (or only) mailbox, into the request's output folder

    // The inputs of a run of `pst` into `output_dir`, each with its own temporary folder name.
    RunInputs inputs_for(const std::filesystem::path& pst,
                         const std::filesystem::path& output_dir) const;
    // The status-log lines that announce the search: the identifiers, then the start.
    std::vector<std::string> start_lines() const;
};

struct SearchPreparation {
    // What reading the keyword file said, in order; said before a refusal is shown.
    std::vector<std::string> keyword_log_lines;
    // The list read from the keyword file when the request had none (the tab keeps it); set
    // whenever the file was there to read.
    std::optional<std::vector<std::string>> keywords_read;
    std::optional<SearchRefusal> refusal;
    std::optional<PreparedSearch> search;  // set exactly when there is no refusal
};

// Makes the checks before a search: the mailboxes, the output folder, the keyword file, the
// identifiers, then reading the keywords and cleaning the identifiers.
SearchPreparation prepare_mailbox_search(const MailboxSearchRequest& request);

// What a search found and wrote.
struct MailboxSearchResult {
    RunOutcome outcome;
    std::vector<EmailScanResult> records;
    // The exposure report's rows as written; null when the run wrote none.
    std::shared_ptr<const ExposureTable> exposure;
    std::string manifest_path;     // empty when no manifest was written
    std::string temp_extract_dir;  // readpst's folder when it was kept (or could not be removed)
    int files_read = 0;            // files whose header block was read
};

// Runs one mailbox: readpst, the message step, the reconciliation, every report and the
// manifest, telling `observer` as it goes. Never throws: a failure that escapes the run is its
// outcome's description. readpst's folder is removed unless the observer keeps it.
MailboxSearchResult run_mailbox_search(RunInputs inputs, RunObserver& observer);
