// quelvane-cli investigate: from audit-log exports to the exposure report in one step. The
// exports are loaded as the audit tab loads them, the MailItemsAccessed identifiers collected as
// its hand-off collects them, with the accessed items beside them, and the mailbox searched as
// the extraction tab searches it.
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "audit/accessed_exports.h"
#include "audit/accessed_items.h"
#include "audit/sign_in_logs.h"
#include "cli/audit_steps.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/mailbox_run.h"
#include "common/access_scope.h"
#include "common/atomic_file.h"
#include "extraction/search/mailbox_search.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Options of one investigate run. filter, filtered and filter_words are filled by
// read_filter_options. An empty mailbox_root is passed on to the search request unchanged.
struct InvestigateOptions {
    std::vector<fs::path> audit_files;
    std::vector<fs::path> signins;  // Entra ID sign-in logs
    fs::path pst;
    fs::path keywords;
    fs::path out;
    bool keep_temp = false;
    bool scan_sync = false;
    bool json = false;
    fs::path ip_data;     // empty: beside the program, else the installed folder
    fs::path known_good;  // empty: no known-good list
    std::string mailbox;  // --mailbox; empty: the one mailbox the exports name
    std::string mailbox_root;
    std::vector<std::string> sessions;
    FilterCriteria filter;
    bool filtered = false;
    std::vector<std::string> filter_words;
};

// Returns the first usage problem as text. Unlike extract, exactly one --pst is accepted, since
// the record selection is tied to a single mailbox.
std::optional<std::string> read_options(const QCommandLineParser& parser,
                                        InvestigateOptions& options) {
    for (const QString& file : parser.values("audit") + parser.positionalArguments()) {
        options.audit_files.push_back(cli_path(file));
    }
    if (options.audit_files.empty()) {
        return "no audit export given (--audit FILE)";
    }
    for (const char* required : {"pst", "keywords", "out"}) {
        if (!parser.isSet(required)) {
            return std::string("--") + required + " is required";
        }
    }
    if (parser.values("pst").size() > 1) {
        return "give one --pst: the audit log belongs to one mailbox";
    }
    options.pst = cli_path(parser.value("pst"));
    options.keywords = cli_path(parser.value("keywords"));
    options.out = cli_path(parser.value("out"));
    options.keep_temp = parser.isSet("keep-temp");
    options.scan_sync = parser.isSet("scan-sync-folders");
    options.json = parser.isSet("json");
    options.signins = signin_paths(parser);
    read_address_options(parser, options.ip_data, options.known_good);
    options.mailbox = parser.value("mailbox").toStdString();
    options.mailbox_root = parser.value("mailbox-root").toStdString();
    for (const QString& session : parser.values("session")) {
        options.sessions.push_back(session.toStdString());
    }
    if (auto failure =
            read_filter_options(parser, options.filter, options.filtered, options.filter_words)) {
        return failure->message;
    }
    return std::nullopt;
}

// Puts each entry on its own indented line, ready to follow a colon in an error message. Empty
// input gives an empty string, so the message simply ends at its colon.
std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

// The analyst's selection: the mailbox the PST holds (the one the exports name when they name
// one), the records the filters keep and the sessions asked for, each checked against the log.
std::optional<Failure> select_records(const InvestigateOptions& options, const AuditTable& table,
                                      const AccessLog& log, AccessSelection& selection) {
    // An explicit --mailbox must match one the log names. Without it, a single named mailbox is
    // taken, several are a usage failure, and none leaves selection.mailbox empty.
    const std::vector<MailboxCount> mailboxes = named_mailboxes(log);
    std::vector<std::string> names;
    for (const MailboxCount& mailbox : mailboxes) {
        names.push_back(mailbox_count_text(mailbox));
    }
    if (!options.mailbox.empty()) {
        const auto named = find_mailbox(mailboxes, options.mailbox);
        if (!named) {
            return Failure{kExitUsage, "the exports name no mailbox " + options.mailbox +
                                           "; they name:" + listed(names)};
        }
        selection.mailbox = *named;
    } else if (mailboxes.size() > 1) {
        return Failure{kExitUsage, "the exports name " + std::to_string(mailboxes.size()) +
                                       " mailboxes; give the one this PST holds with --mailbox:" +
                                       listed(names)};
    } else if (mailboxes.size() == 1) {
        selection.mailbox = mailboxes.front().mailbox;
    }
    if (!options.sessions.empty()) {
        // Sessions are checked only against the contexts access_contexts returns for the chosen
        // mailbox. The first unknown session stops the check with the list of that mailbox's
        // sessions.
        const std::vector<AccessContext> contexts = access_contexts(log, selection.mailbox);
        for (const std::string& session : options.sessions) {
            const bool known = std::any_of(
                contexts.begin(), contexts.end(),
                [&](const AccessContext& context) { return context.session == session; });
            if (!known) {
                std::vector<std::string> sessions;
                for (const AccessContext& context : contexts) {
                    sessions.push_back(
                        (context.session.empty() ? std::string("(no session)") : context.session) +
                        " (" + std::to_string(context.records) +
                        (context.records == 1 ? " record)" : " records)"));
                }
                return Failure{kExitUsage, "no record of mailbox " + selection.mailbox +
                                               " has the session " + session +
                                               "; its sessions:" + listed(sessions)};
            }
        }
        selection.sessions = options.sessions;
    }
    if (options.filtered) {
        std::vector<uint32_t> rows;
        if (auto failure = filter_rows(table, options.filter, rows)) {
            return failure;
        }
        // kept maps each table row to a flag, so the filter result can be projected onto records
        // and actions through the table row each one carries. For example, kept rows {2, 5} make
        // passing true exactly for records whose row is 2 or 5.
        std::vector<bool> kept(table.row_count());
        for (uint32_t row : rows) {
            kept[row] = true;
        }
        // passing and action_passing are sized to log.records and log.actions, so their indices
        // line up one to one. Without --ip, --exclude-ip, --start or --end they stay empty.
        selection.passing.resize(log.records.size());
        for (size_t r = 0; r < log.records.size(); ++r) {
            selection.passing[r] = kept[log.records[r].row];
        }
        selection.action_passing.resize(log.actions.size());
        for (size_t a = 0; a < log.actions.size(); ++a) {
            selection.action_passing[a] = kept[log.actions[a].row];
        }
        selection.filters = options.filter_words;
    }
    return std::nullopt;
}

int fail(Console& console, const Failure& failure) {
    return report_failure(console, failure, "investigate");
}

// Writes the handed-off identifiers and the accessed items into `dir`, beside the run's evidence:
// what the mailbox was searched for, as the audit side saw it.
std::optional<Failure> write_audit_side(const fs::path& dir, const HandoffResult& ids,
                                        const AccessLog& log, const ItemNetworks& networks,
                                        json& summary) {
    std::error_code ec;
    // The error is not checked directly: an existing folder yields no error, so is_directory
    // decides. A path that exists as a file fails with ec's message.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        return Failure{kExitFailure, "Failed to create " + display_path(dir) + ": " + ec.message()};
    }
    const fs::path ids_path = dir / "message_ids.txt";
    // The identifiers are written first; if that fails, no accessed_items.csv is attempted.
    if (auto failure = save_message_ids(ids_path, ids.ids)) {
        return failure;
    }
    const fs::path items_path = dir / "accessed_items.csv";
    // The accessed items are written with a UTC time format, each item carrying the networks
    // item_networks derived from the address source.
    ItemTimeFormat utc(false, "UTC");
    const ExportOutcome items = write_accessed_items_csv(log, {}, items_path, utc, &networks);
    if (!items.ok) {
        return Failure{kExitFailure,
                       "Failed to save " + display_path(items_path) + ": " + items.error};
    }
    // Each output is recorded with its path and count. The accessed count is the number of rows
    // the writer reports as written.
    summary["outputs"]["ids"] = {{"file", display_path(ids_path)}, {"count", ids.ids.size()}};
    summary["outputs"]["accessed"] = {{"file", display_path(items_path)}, {"count", items.written}};
    return std::nullopt;
}

}  // namespace

// Runs the steps in a fixed order: address source, sign-ins, exports, identifiers, access log,
// selection, search preparation, audit-side files, then the single mailbox run. Any step's failure
// returns at once with that step's status, after reporting it under the investigate command.
int run_investigate_command(const QStringList& args, Console& console) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Loads the audit-log exports, collects the message identifiers their MailItemsAccessed "
        "records name with every accessed item, searches the PST for them and writes the "
        "exposure report (exposure_report.html, .csv and .json) with the evidence and the other "
        "reports into DIR; the identifiers and accessed items go into DIR/audit.");
    parser.addPositionalArgument("FILE", "More audit-log exports (as --audit).", "[FILE...]");
    parser.addOptions({
        {"audit",
         "An audit log (CSV export, Graph or Management Activity API JSON, JSON lines, "
         "CloudAppEvents CSV); give it once per file.",
         "FILE"},
        {"pst", "The PST mailbox the audit log is about.", "FILE"},
        {"keywords", "The keyword file (CSV, text or RTF).", "FILE"},
        {"out", "The output folder; created when missing.", "DIR"},
        {"mailbox",
         "The mailbox this PST holds, as the records name it (MailboxOwnerUPN); needed when the "
         "exports name several.",
         "UPN"},
        {"session",
         "Count only this session's reads (SessionId, else AADSessionId) as the intruder's; give "
         "it once per session.",
         "ID"},
        {"mailbox-root",
         "The PST folder that is the mailbox's root, below readpst's output (found from the "
         "records' folders when not given).",
         "PATH"},
        {"scan-sync-folders", "Also scan messages in folders read by Sync."},
        {"keep-temp", "Keep readpst's temporary folder."},
        {"json", "Print a machine-readable summary on standard output."},
    });
    parser.addOption(signin_option());
    parser.addOptions(filter_options());
    parser.addOptions(address_options());
    if (const ParsedCommand parsed = parse_command(parser, args, "investigate", console);
        parsed.exit_status) {
        return *parsed.exit_status;
    }
    InvestigateOptions options;
    if (auto usage = read_options(parser, options)) {
        return fail(console, {kExitUsage, *usage});
    }
    json summary;
    summary["command"] = "investigate";
    summary["inputs"] = json::array();
    for (const fs::path& file : options.audit_files) {
        summary["inputs"].push_back(display_path(file));
    }
    // warnings and outputs exist from the start so later steps can append to them. load_exports
    // and collect_ids put their warnings into this array.
    summary["warnings"] = json::array();
    summary["outputs"] = json::object();

    std::shared_ptr<IpContextSource> ip_context;
    // Unlike extract, the summary is passed, so the address data's date and age warning are said
    // on the console and recorded here.
    if (auto failure = make_address_source(options.ip_data, options.known_good, console, &summary,
                                           ip_context)) {
        return fail(console, *failure);
    }
    std::vector<SignIn> signins;
    if (auto failure = load_signins(options.signins, console, summary, signins)) {
        return fail(console, *failure);
    }
    // The sink has to be handed to load_exports, because the accessed items are read from
    // documents only while the load parses them. access_log_of then builds the log from it.
    AccessLogDuringLoad during;  // the accessed items, read from the documents the load parses
    AuditImport loaded;
    if (auto failure = load_exports(options.audit_files, console, summary, loaded, &during)) {
        return fail(console, *failure);
    }
    const AuditView view = AuditView::whole(loaded.table);
    summary["rows"] = {{"loaded", loaded.table->row_count()}};
    HandoffResult ids;
    if (auto failure = collect_ids(view, console, summary, ids)) {
        return fail(console, *failure);
    }
    // The log is built mutable only long enough to attach the sign-ins. It is then held as a
    // shared const pointer that the summary, the selection and the search request all read.
    auto built = std::make_shared<AccessLog>(access_log_of(view, loaded.findings, during));
    attach_sign_ins(*built, view, std::move(signins));
    const std::shared_ptr<const AccessLog> log = std::move(built);
    // This summary is built before any selection, so summary["accessed"] describes every record,
    // whatever --mailbox, --session or filters were given.
    summary["accessed"] = accessed_summary(*log);
    // The address data's lines close the statement in the summary; the console has had them.
    for (const std::string& line : ip_data_lines(ip_context->status())) {
        summary["accessed"]["coverage"].push_back(line);
    }
    AccessSelection selection;
    if (auto failure = select_records(options, *loaded.table, *log, selection)) {
        return fail(console, *failure);
    }
    summary["scope"] = {{"mailbox", selection.mailbox},
                        {"sessions", selection.sessions},
                        {"filters", selection.filters},
                        {"selection", selection_statement(*log, selection)}};
    console.log("Accessed items: " + std::to_string(log->items.size()));
    for (const std::string& line : coverage_statement(log->coverage)) {
        console.log(line);
    }
    // Finding no identifiers is not a failure of collect_ids, but here it ends the run with status
    // 1 before the PST is opened. With --json, the summary is still printed with the message among
    // its warnings.
    if (ids.ids.empty()) {
        const Failure none{kExitFailure,
                           "No message identifiers to look for: the audit exports name no "
                           "MailItemsAccessed item, so the mailbox was not searched."};
        console.log(none.message);
        if (options.json) {
            summary["warnings"].push_back(none.message);
            console.print(summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
        }
        return none.status;
    }

    MailboxSearchRequest request;
    request.psts = {options.pst};
    request.output_dir = options.out;
    request.create_output_dir = true;
    request.keyword_file = options.keywords;
    request.message_ids = ids.ids;
    request.access_log = log;
    // selection is moved into the request. From here on, the prepared search's copy,
    // search->inputs.selection, is the one reported.
    request.selection = std::move(selection);
    request.mailbox_root = options.mailbox_root;
    request.scan_sync_folders = options.scan_sync;
    request.ip_context = ip_context;
    request.data_dir = QCoreApplication::applicationDirPath().toStdString();
    std::string refused;
    const std::optional<PreparedSearch> search = prepare_on_console(request, console, refused);
    if (!search) {
        return fail(console, {kExitFailure, refused});
    }
    // The audit-side files are written only after preparation succeeds, into out/audit beside the
    // evidence. A failure here stops the command before the mailbox is searched.
    if (auto failure = write_audit_side(options.out / "audit", ids, *log,
                                        item_networks(*log, *ip_context), summary)) {
        return fail(console, *failure);
    }
    for (const std::string& line : selection_statement(*log, search->inputs.selection)) {
        console.log(line);
    }
    for (const std::string& line : search->start_lines()) {
        console.log(line);
    }

    MailboxRun run;
    run.pst = options.pst;
    // Unlike extract, the run writes straight into --out with no per-mailbox folder, and its log
    // lines carry no prefix.
    run.output_dir = options.out;
    SharedProgress progress;
    run_mailbox(run, search->inputs, options.keep_temp, console, progress, "");
    console.end_progress();

    summary["keywords"] = search->inputs.matcher->keywords().size();
    summary["mailbox"] = mailbox_summary(run);
    if (options.json) {
        console.print(summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    }
    // The exit status follows the single run's outcome: 0 on success, 1 for any other kind.
    return run.outcome.kind == RunOutcome::Kind::success ? kExitOk : kExitFailure;
}
