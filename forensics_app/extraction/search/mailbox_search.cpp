/*
 * Checks a search request and turns it into the inputs of an extraction run, and runs one. The
 * checks go from cheap to costly: paths, keywords, identifiers, mailbox, then creating the output
 * folder. A refused request therefore stops before touching anything later. A `SearchRefusal`
 * carries the box text, the log line and the path at fault. `PreparedSearch` holds the inputs for
 * the first PST, and `inputs_for` reuses them for other PST files or output folders with a fresh
 * temporary folder name. `run_mailbox_search` turns any exception into `escaped` and still
 * collects what the run produced.
 */
#include "extraction/search/mailbox_search.h"

#include <algorithm>

#include "extraction/keyword_loader.h"
#include "extraction/run/exposure_rows.h"
#include "extraction/run/message_id.h"

namespace fs = std::filesystem;

namespace {

SearchRefusal refusal(SearchRefusalKind kind, std::string box, std::string log_line,
                      fs::path path = {}) {
    return {kind, std::move(box), std::move(log_line), std::move(path)};
}

std::optional<SearchRefusal> check_paths(const MailboxSearchRequest& request) {
    std::error_code ec;
    if (request.psts.empty()) {
        return refusal(SearchRefusalKind::no_pst, "Please select a valid PST file.",
                       "Error: No valid PST file selected.");
    }
    // Every PST is checked, not only the first one the run will use, and the offending path is
    // returned.
    for (const fs::path& pst : request.psts) {
        if (pst.empty() || !fs::is_regular_file(pst, ec)) {
            return refusal(SearchRefusalKind::no_pst, "Please select a valid PST file.",
                           "Error: No valid PST file selected.", pst);
        }
    }
    // An output folder passes when it already is a folder, or when creation was asked for and
    // nothing at all exists at that path.
    const bool is_folder = !request.output_dir.empty() && fs::is_directory(request.output_dir, ec);
    const bool can_create = request.create_output_dir && !request.output_dir.empty() &&
                            !fs::exists(request.output_dir, ec);
    if (!is_folder && !can_create) {
        return refusal(SearchRefusalKind::no_output_dir, "Please select a valid output directory.",
                       "Error: No valid output directory selected.", request.output_dir);
    }
    if (request.keyword_file.empty() || !fs::exists(request.keyword_file, ec)) {
        return refusal(SearchRefusalKind::no_keyword_file, "Please select a valid keywords file.",
                       "Error: No valid keywords file selected.", request.keyword_file);
    }
    // Entries made only of whitespace do not count: {"  ", "\t"} is refused here as no IDs.
    const bool any_id = std::any_of(
        request.message_ids.begin(), request.message_ids.end(), [](const std::string& id) {
            return id.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
        });
    if (!any_id) {
        return refusal(SearchRefusalKind::no_ids, "Please enter at least one email ID.",
                       "Error: No email IDs entered.");
    }
    return std::nullopt;
}

// A run is about one mailbox: with an access log naming several, the analyst names the one the
// PST holds, and it must be one the log names.
std::optional<SearchRefusal> check_mailbox(const MailboxSearchRequest& request) {
    // Without an access log there is nothing to choose between, so any mailbox choice passes.
    if (!request.access_log) {
        return std::nullopt;
    }
    const std::vector<MailboxCount> mailboxes = named_mailboxes(*request.access_log);
    const std::string& chosen = request.selection.mailbox;
    if (!chosen.empty() && !find_mailbox(mailboxes, chosen)) {
        return refusal(SearchRefusalKind::no_mailbox,
                       "The audit log names no mailbox " + chosen + ".",
                       "Error: the audit log names no mailbox " + chosen + ".");
    }
    // When no mailbox is chosen, a log naming zero or one mailbox passes; only two or more need
    // the analyst's choice.
    if (chosen.empty() && mailboxes.size() > 1) {
        return refusal(SearchRefusalKind::no_mailbox,
                       "The audit log names " + std::to_string(mailboxes.size()) +
                           " mailboxes. Choose the mailbox this PST holds.",
                       "Error: no mailbox chosen for this PST.");
    }
    return std::nullopt;
}

}  // namespace

SearchPreparation prepare_mailbox_search(const MailboxSearchRequest& request) {
    SearchPreparation preparation;
    if (auto refused = check_paths(request)) {
        preparation.refusal = std::move(refused);
        return preparation;
    }
    // Keywords given in the request take precedence; the file is read only when the list is empty.
    std::vector<std::string> keywords = request.keywords;
    if (keywords.empty()) {
        KeywordLoadResult loaded = load_keyword_file(request.keyword_file);
        preparation.keyword_log_lines = std::move(loaded.log_lines);
        // What was read is kept even when loading failed, except when the file was not found.
        if (loaded.status != KeywordLoadStatus::not_found) {
            preparation.keywords_read = loaded.keywords;
        }
        if (!loaded.ok()) {
            preparation.refusal =
                refusal(SearchRefusalKind::keywords_not_loaded,
                        "Failed to load keywords from file.", std::string(), request.keyword_file);
            return preparation;
        }
        keywords = std::move(loaded.keywords);
    }
    // Cleaning can drop every entry even though check_paths found a non-blank one, hence this
    // second refusal.
    std::set<std::string> ids = clean_message_id_list(request.message_ids);
    if (ids.empty()) {
        preparation.refusal = refusal(SearchRefusalKind::no_valid_ids,
                                      "No valid email IDs found after cleaning input.",
                                      "Error: No valid email IDs found after cleaning input.");
        return preparation;
    }
    if (auto refused = check_mailbox(request)) {
        preparation.refusal = std::move(refused);
        return preparation;
    }
    // The folder is created only after every other check has passed, so a refused request creates
    // nothing.
    if (request.create_output_dir) {
        std::error_code ec;
        fs::create_directories(request.output_dir, ec);
        if (!fs::is_directory(request.output_dir, ec)) {
            preparation.refusal = refusal(
                SearchRefusalKind::output_dir_failed, "Please select a valid output directory.",
                "Error: No valid output directory selected.", request.output_dir);
            return preparation;
        }
    }
    PreparedSearch search;
    RunInputs& inputs = search.inputs;
    // Only the first PST goes into the inputs; `inputs_for` builds the inputs for the others.
    inputs.pst_path = request.psts.front().string();
    inputs.output_dir = request.output_dir.string();
    inputs.ids = std::move(ids);
    // A matcher passed in is reused only when its keywords equal the list in force; otherwise a
    // new one is built from that list.
    inputs.matcher = request.matcher && request.matcher->keywords() == keywords
                         ? request.matcher
                         : std::make_shared<const KeywordMatcher>(keywords);
    inputs.readpst = request.readpst;
    inputs.temp_dir_name = temp_folder_name_now();
    inputs.data_dir = request.data_dir;
    inputs.keywords_path = request.keyword_file.string();
    inputs.access_log = request.access_log;
    inputs.selection = request.selection;
    if (request.access_log) {
        // The log's own spelling of the chosen mailbox, or the one mailbox it names.
        const std::vector<MailboxCount> mailboxes = named_mailboxes(*request.access_log);
        // A mailbox the log knows is replaced by the log's own spelling; with none chosen and a
        // single mailbox named, that mailbox is filled in.
        if (auto named = find_mailbox(mailboxes, request.selection.mailbox)) {
            inputs.selection.mailbox = *named;
        } else if (mailboxes.size() == 1) {
            inputs.selection.mailbox = mailboxes.front().mailbox;
        }
    }
    inputs.mailbox_root = request.mailbox_root;
    inputs.scan_sync_folders = request.scan_sync_folders;
    inputs.ip_context = request.ip_context;
    preparation.search = std::move(search);
    return preparation;
}

RunInputs PreparedSearch::inputs_for(const fs::path& pst, const fs::path& output_dir) const {
    RunInputs copy = inputs;
    copy.pst_path = pst.string();
    copy.output_dir = output_dir.string();
    // Each copy gets its own temporary folder name, taken from the clock at the time of the call.
    copy.temp_dir_name = temp_folder_name_now();
    return copy;
}

std::vector<std::string> PreparedSearch::start_lines() const {
    std::vector<std::string> lines = message_id_log_lines(inputs.ids);
    lines.emplace_back("Starting extraction and keyword scanning process...");
    return lines;
}

MailboxSearchResult run_mailbox_search(RunInputs inputs, RunObserver& observer) {
    MailboxSearchResult result;
    ExtractionRun run(std::move(inputs), observer);
    try {
        result.outcome = run.extract_emails();
    } catch (const std::exception& e) {
        result.outcome = {RunOutcome::Kind::escaped, e.what()};
    } catch (...) {
        result.outcome = {RunOutcome::Kind::escaped, "unknown error"};
    }
    // Results are collected even after an escape, since the run object is still alive; records are
    // moved out and not copied.
    result.records = std::move(run.email_scan_results);
    result.exposure = run.exposure;
    result.manifest_path = run.manifest_path;
    result.temp_extract_dir = run.temp_extract_dir;
    result.files_read = run.eml_files_found;
    return result;
}
