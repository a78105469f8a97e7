// quelvane-cli investigate: from audit-log exports to the exposure report in one step. The
// exports are loaded as the audit tab loads them, the MailItemsAccessed identifiers collected as
// its hand-off collects them, with the accessed items beside them, and the mailbox searched as
// the extraction tab searches it.
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "audit/accessed_exports.h"
#include "audit/accessed_items.h"
#include "cli/audit_steps.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/mailbox_run.h"
#include "common/atomic_file.h"
#include "extraction/search/mailbox_search.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

struct InvestigateOptions {
    std::vector<fs::path> audit_files;
    fs::path pst;
    fs::path keywords;
    fs::path out;
    bool keep_temp = false;
    bool scan_sync = false;
    bool json = false;
    fs::path ip_data;     // empty: beside the program, else the installed folder
    fs::path known_good;  // empty: no known-good list
};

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
    read_address_options(parser, options.ip_data, options.known_good);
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
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        return Failure{kExitFailure, "Failed to create " + display_path(dir) + ": " + ec.message()};
    }
    const fs::path ids_path = dir / "message_ids.txt";
    if (auto failure = save_message_ids(ids_path, ids.ids)) {
        return failure;
    }
    const fs::path items_path = dir / "accessed_items.csv";
    ItemTimeFormat utc(false, "UTC");
    const ExportOutcome items = write_accessed_items_csv(log, {}, items_path, utc, &networks);
    if (!items.ok) {
        return Failure{kExitFailure,
                       "Failed to save " + display_path(items_path) + ": " + items.error};
    }
    summary["outputs"]["ids"] = {{"file", display_path(ids_path)}, {"count", ids.ids.size()}};
    summary["outputs"]["accessed"] = {{"file", display_path(items_path)}, {"count", items.written}};
    return std::nullopt;
}

}  // namespace

int run_investigate_command(const QStringList& args, Console& console) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Loads the audit-log exports, collects the message identifiers their MailItemsAccessed "
        "records name with every accessed item, searches the PST for them and writes the "
        "exposure report (exposure_report.html, .csv and .json) with the evidence and the other "
        "reports into DIR; the identifiers and accessed items go into DIR/audit.");
    parser.addPositionalArgument("FILE", "More audit-log exports (as --audit).", "[FILE...]");
    parser.addOptions({
        {"audit", "An audit-log export; give it once per file.", "FILE"},
        {"pst", "The PST mailbox the audit log is about.", "FILE"},
        {"keywords", "The keyword file (CSV, text or RTF).", "FILE"},
        {"out", "The output folder; created when missing.", "DIR"},
        {"scan-sync-folders", "Also scan messages in folders read by Sync."},
        {"keep-temp", "Keep readpst's temporary folder."},
        {"json", "Print a machine-readable summary on standard output."},
    });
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
    summary["warnings"] = json::array();
    summary["outputs"] = json::object();

    std::shared_ptr<IpContextSource> ip_context;
    if (auto failure = make_address_source(options.ip_data, options.known_good, console, &summary,
                                           ip_context)) {
        return fail(console, *failure);
    }
    AuditImport loaded;
    if (auto failure = load_exports(options.audit_files, console, summary, loaded)) {
        return fail(console, *failure);
    }
    const AuditView view = AuditView::whole(loaded.table);
    summary["rows"] = {{"loaded", loaded.table->row_count()}};
    HandoffResult ids;
    if (auto failure = collect_ids(view, console, summary, ids)) {
        return fail(console, *failure);
    }
    const auto log = std::make_shared<const AccessLog>(build_access_log(view, loaded.findings));
    summary["accessed"] = accessed_summary(*log);
    // The address data's lines close the statement in the summary; the console has had them.
    for (const std::string& line : ip_data_lines(ip_context->status())) {
        summary["accessed"]["coverage"].push_back(line);
    }
    console.log("Accessed items: " + std::to_string(log->items.size()));
    for (const std::string& line : coverage_statement(log->coverage)) {
        console.log(line);
    }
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
    request.scan_sync_folders = options.scan_sync;
    request.ip_context = ip_context;
    request.data_dir = QCoreApplication::applicationDirPath().toStdString();
    std::string refused;
    const std::optional<PreparedSearch> search = prepare_on_console(request, console, refused);
    if (!search) {
        return fail(console, {kExitFailure, refused});
    }
    if (auto failure = write_audit_side(options.out / "audit", ids, *log,
                                        item_networks(*log, *ip_context), summary)) {
        return fail(console, *failure);
    }
    for (const std::string& line : search->start_lines()) {
        console.log(line);
    }

    MailboxRun run;
    run.pst = options.pst;
    run.output_dir = options.out;
    SharedProgress progress;
    run_mailbox(run, search->inputs, options.keep_temp, console, progress, "");
    console.end_progress();

    summary["keywords"] = search->inputs.matcher->keywords().size();
    summary["mailbox"] = mailbox_summary(run);
    if (options.json) {
        console.print(summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    }
    return run.outcome.kind == RunOutcome::Kind::success ? kExitOk : kExitFailure;
}
