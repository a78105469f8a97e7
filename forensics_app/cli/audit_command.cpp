// quelvane-cli audit: loads exports, filters them, and writes the split, the report and the
// identifier list, through the same core functions as the audit tab.
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "audit/accessed_exports.h"
#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "audit/report/audit_report.h"
#include "audit/sign_in_logs.h"
#include "audit/time_zones.h"
#include "cli/audit_steps.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "common/file_io.h"
#include "network/ip_context.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The parsed command line. Each set optional path marks an output that was asked for, and
// read_options fills every field.
struct AuditOptions {
    std::vector<fs::path> files;
    std::vector<fs::path> signins;  // Entra ID sign-in logs
    FilterCriteria filter;
    // Set when --ip, --start or --end is given. It decides whether the view is narrowed and
    // whether accessed items are gathered during the load.
    bool filtered = false;
    // "UTC" is the default and is never looked up. Any other name must resolve to a valid zone.
    std::string zone = "UTC";
    bool local = false;
    std::optional<fs::path> split_dir;
    std::optional<fs::path> report;
    std::optional<fs::path> ids;
    std::optional<fs::path> accessed;
    std::optional<fs::path> timesketch;
    std::optional<fs::path> timesketch_items;
    std::string title;
    std::string comments;
    bool json = false;
    fs::path ip_data;     // empty: beside the program, else the installed folder
    fs::path known_good;  // empty: no known-good list
};

// Writes one CSV per address of the whole table into `dir`. A table with no usable addresses is
// only a warning. An address whose file fails to save stops the command with that address and its
// error.
std::optional<Failure> write_split(const AuditTable& table, const fs::path& dir, Console& console,
                                   json& summary) {
    std::error_code ec;
    // The error_code overload keeps this call from throwing; the code it receives is not checked
    // here.
    fs::create_directories(dir, ec);
    const SplitResult result = split_by_ip(table, dir);
    if (result.no_addresses) {
        console.log("No valid IP addresses found in the data to split by.");
        summary["warnings"].push_back("No valid IP addresses found in the data to split by.");
        return std::nullopt;
    }
    if (!result.failed_ip.empty()) {
        return Failure{kExitFailure,
                       "Failed to save CSV for IP " + result.failed_ip + ": " + result.error};
    }
    console.log("CSV files split by IP and saved to:");
    console.log(display_path(dir));
    json files = json::array();
    for (const SplitFile& file : result.written) {
        // The console lists only files whose name differs from the plain address. The summary
        // lists every file written.
        if (file.renamed) {
            console.log(file.ip + " \u2192 " + file.file_name);
        }
        files.push_back({{"ip", file.ip}, {"file", display_path(dir / file.file_name)}});
    }
    summary["outputs"]["split"] = {{"dir", display_path(dir)}, {"files", std::move(files)}};
    return std::nullopt;
}

// Per address of the whole table: where it comes from.
json address_contexts(const AuditTable& table, const IpContextSource& source) {
    // Gives one JSON entry per address of the whole table, in split_addresses order. Invalid
    // addresses carry only ip, valid, known and context. For valid ones, an empty country or
    // organisation and a missing AS number become JSON null.
    json addresses = json::array();
    for (const std::string& ip : split_addresses(table)) {
        const IpContext context = source.lookup(ip);
        json entry = {{"ip", ip}, {"valid", context.valid}};
        if (context.valid) {
            entry["address"] = context.normalised;
            // The public-internet scope is written as "public"; every other scope uses its
            // scope_name.
            entry["scope"] = context.scope == AddressScope::public_internet
                                 ? "public"
                                 : std::string(scope_name(context.scope));
            entry["country"] = context.country.empty() ? json(nullptr) : json(context.country);
            entry["asn"] = context.as_number ? json(*context.as_number) : json(nullptr);
            entry["organisation"] =
                context.organisation.empty() ? json(nullptr) : json(context.organisation);
        }
        entry["known"] = context.known;
        entry["context"] = ip_context_text(context);
        addresses.push_back(std::move(entry));
    }
    return addresses;
}

// An empty view fails before any rendering. The report gets the filtered view and the whole table,
// plus the title, comments, zone, local-time switch and the shared address source.
std::optional<Failure> write_report(const AuditView& view, const std::shared_ptr<AuditTable>& whole,
                                    const AuditOptions& options, Console& console, json& summary,
                                    const std::shared_ptr<const IpContextSource>& ip_context) {
    if (view.rows.empty()) {
        return Failure{kExitFailure,
                       "No data to export. Please load and/or apply filters to display data "
                       "first."};
    }
    AuditReportInput input;
    input.view = view;
    input.whole = whole;
    input.title = options.title;
    input.comments = options.comments;
    input.timezone = options.zone;
    input.display_local_time = options.local;
    input.ip_context = ip_context;
    // Only called when options.report is set, so the dereference has a path to use.
    const AuditReportResult result = render_audit_report(input, *options.report);
    if (!result.ok) {
        return Failure{kExitFailure, "Failed to export to HTML: " + result.error};
    }
    console.log("Data successfully exported to HTML with tabs:");
    console.log(display_path(*options.report));
    summary["outputs"]["report"] = display_path(*options.report);
    return std::nullopt;
}

std::optional<Failure> write_ids(const AuditView& view, const fs::path& path, Console& console,
                                 json& summary) {
    // collect_ids fills `result` and fails on an empty view or a handoff failure. A none_found
    // result is not a failure, so an empty file is still written and its count is 0.
    HandoffResult result;
    if (auto failure = collect_ids(view, console, summary, result)) {
        return failure;
    }
    if (auto failure = save_message_ids(path, result.ids)) {
        return failure;
    }
    summary["outputs"]["ids"] = {{"file", display_path(path)}, {"count", result.ids.size()}};
    return std::nullopt;
}

// The accessed items of the view: counted into the summary, the coverage statement printed
// when an item output was asked for, and the item outputs written.
std::optional<Failure> write_accessed(const AuditView& view, const AuditImport& loaded,
                                      const AuditOptions& options, Console& console, json& summary,
                                      const IpContextSource& ip_context,
                                      std::vector<SignIn> signins, AccessLogDuringLoad& during) {
    // The log is built from the view's records, the import's findings and whatever was gathered
    // during the load. The sign-ins are moved in and joined to it.
    AccessLog log = access_log_of(view, loaded.findings, during);
    attach_sign_ins(log, view, std::move(signins));
    const ItemNetworks networks = item_networks(log, ip_context);
    // The accessed-items block exists only in JSON mode. The address-data status lines are
    // appended to its coverage list.
    if (options.json) {
        summary["accessed"] = accessed_summary(log);
        // The address data's lines close the statement in the summary; the console has had them.
        for (const std::string& line : ip_data_lines(ip_context.status())) {
            summary["accessed"]["coverage"].push_back(line);
        }
    }
    const std::vector<std::string> statement = coverage_statement(log.coverage);
    // The count and coverage statement are printed only when an item file was requested. A
    // JSON-only run with sign-in logs prints neither.
    if (options.accessed || options.timesketch_items) {
        console.log("Accessed items: " + std::to_string(log.items.size()));
        for (const std::string& line : statement) {
            console.log(line);
        }
    }
    if (options.accessed) {
        ItemTimeFormat format(options.local, options.zone);
        const ExportOutcome outcome =
            write_accessed_items_csv(log, {}, *options.accessed, format, &networks);
        if (!outcome.ok) {
            return Failure{kExitFailure, "Failed to export: " + outcome.error};
        }
        console.log("Accessed items saved to " + display_path(*options.accessed));
        summary["outputs"]["accessed"] = {{"file", display_path(*options.accessed)},
                                          {"count", outcome.written}};
    }
    if (options.timesketch_items) {
        const ExportOutcome outcome =
            write_items_timesketch(log, {}, *options.timesketch_items, &networks, view.table.get());
        if (!outcome.ok) {
            return Failure{kExitFailure, "Failed to export: " + outcome.error};
        }
        console.log("Accessed items for Timesketch saved to " +
                    display_path(*options.timesketch_items));
        summary["outputs"]["timesketch_items"] = {{"file", display_path(*options.timesketch_items)},
                                                  {"lines", outcome.written},
                                                  {"without_time", outcome.without_time}};
    }
    return std::nullopt;
}

// Exports the whole loaded table, not the view. Records with no time are left out, and their count
// is printed; this is not treated as a failure.
std::optional<Failure> write_timesketch(const AuditTable& table, const fs::path& path,
                                        Console& console, json& summary) {
    const ExportOutcome outcome = write_table_timesketch(table, path);
    if (!outcome.ok) {
        return Failure{kExitFailure, "Failed to export: " + outcome.error};
    }
    console.log("Audit table for Timesketch saved to " + display_path(path));
    if (outcome.without_time > 0) {
        console.log(std::to_string(outcome.without_time) +
                    " records without a time were left out: Timesketch needs a time on every "
                    "event.");
    }
    summary["outputs"]["timesketch"] = {{"file", display_path(path)},
                                        {"lines", outcome.written},
                                        {"without_time", outcome.without_time}};
    return std::nullopt;
}

// Parses the arguments into `options`; a usage problem is returned.
std::optional<Failure> read_options(const QCommandLineParser& parser, AuditOptions& options) {
    // Positional arguments keep their order, which is the order the exports are loaded in.
    for (const QString& file : parser.positionalArguments()) {
        options.files.push_back(cli_path(file));
    }
    // Every problem found here returns kExitUsage, so fail() adds the "--help" hint.
    if (options.files.empty()) {
        return Failure{kExitUsage, "no audit export given"};
    }
    std::vector<std::string> filter_words;
    if (auto failure =
            read_filter_options(parser, options.filter, options.filtered, filter_words)) {
        return failure;
    }
    if (parser.isSet("tz")) {
        options.zone = parser.value("tz").toStdString();
    }
    options.local = parser.isSet("local");
    // --local is read before the zone check. For example, "--tz UTC" skips the lookup, while an
    // unknown name such as "Nowhere/Here" is a usage failure.
    if (options.zone != "UTC" && !time_zone_by_name(options.zone).isValid()) {
        return Failure{kExitUsage, "unknown time zone: " + options.zone};
    }
    if (parser.isSet("split")) {
        options.split_dir = cli_path(parser.value("split"));
    }
    if (parser.isSet("report")) {
        options.report = cli_path(parser.value("report"));
    }
    if (parser.isSet("ids")) {
        options.ids = cli_path(parser.value("ids"));
    }
    if (parser.isSet("accessed")) {
        options.accessed = cli_path(parser.value("accessed"));
    }
    if (parser.isSet("timesketch")) {
        options.timesketch = cli_path(parser.value("timesketch"));
    }
    if (parser.isSet("timesketch-items")) {
        options.timesketch_items = cli_path(parser.value("timesketch-items"));
    }
    // With no --title the value is an empty string.
    options.title = parser.value("title").toStdString();
    if (parser.isSet("comments-file")) {
        const fs::path path = cli_path(parser.value("comments-file"));
        // An unreadable comments file counts as a usage failure, not a run failure.
        try {
            options.comments = file_io::read_whole_file(path);
        } catch (const file_io::FileError& e) {
            return Failure{kExitUsage, "cannot read the comments file " + display_path(path) +
                                           ": " + e.reason()};
        }
    }
    options.json = parser.isSet("json");
    options.signins = signin_paths(parser);
    read_address_options(parser, options.ip_data, options.known_good);
    return std::nullopt;
}

// Prefixes usage failures with the "audit" command name and returns the failure's exit status.
int fail(Console& console, const Failure& failure) {
    return report_failure(console, failure, "audit");
}

}  // namespace

// Runs the audit command in a fixed order. It parses the options, starts the summary, and loads
// sign-ins and then the exports. Next it narrows the view, sets the display dates and makes the
// address source if needed. Finally it writes the split, report, identifiers, accessed items and
// table export, then prints the JSON summary.
int run_audit_command(const QStringList& args, Console& console) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Loads one or more Microsoft Purview audit-log exports as one table, applies the filters, "
        "then writes the outputs asked for. The per-IP split and --timesketch cover the whole "
        "loaded table, as in the window; the report, the identifiers and the accessed items cover "
        "the filtered rows.");
    parser.addPositionalArgument(
        "FILE",
        "Audit logs, loaded in this order: portal or Export-Csv exports, Graph audit log query "
        "or Management Activity API JSON (pages, arrays or JSON lines), CloudAppEvents CSV.",
        "FILE...");
    parser.addOptions(filter_options());
    parser.addOptions({
        {"tz", "Time zone for displayed times (with --local), e.g. Europe/Berlin.", "ZONE"},
        {"local", "Display times in the --tz zone instead of UTC."},
        {"split", "Write audit_log_ip_<address>.csv per address into DIR.", "DIR"},
        {"report", "Write the interactive HTML report to FILE.", "FILE"},
        {"title", "The report's title.", "TEXT"},
        {"comments-file", "The report's comments, read from a UTF-8 text file.", "FILE"},
        {"ids", "Write the MailItemsAccessed message identifiers to FILE, one per line.", "FILE"},
        {"accessed",
         "Write the accessed items of the filtered rows' MailItemsAccessed records to FILE as "
         "CSV: one row per item read by Bind, one per folder read by Sync.",
         "FILE"},
        {"timesketch",
         "Write every loaded record to FILE as Timesketch JSON lines (records without a time "
         "are left out).",
         "FILE"},
        {"timesketch-items", "Write the accessed items to FILE as Timesketch JSON lines.", "FILE"},
        {"json",
         "Print a machine-readable summary on standard output: counts, outputs, warnings, "
         "the country, network owner and known-good mark of every address, and, with an "
         "accessed-items output or sign-in logs, the accessed-item counts, the contexts with "
         "their sign-ins and the coverage statement."},
    });
    parser.addOption(signin_option());
    parser.addOptions(address_options());
    // A set exit status from parsing ends the command before any work is done.
    if (const ParsedCommand parsed = parse_command(parser, args, "audit", console);
        parsed.exit_status) {
        return *parsed.exit_status;
    }
    AuditOptions options;
    if (auto usage = read_options(parser, options)) {
        return fail(console, *usage);
    }

    // Every summary key is created up front in a fixed order, so ordered_json prints the same key
    // layout even when a later step fails. The placeholder values are replaced once loading
    // succeeds.
    json summary;
    summary["command"] = "audit";
    summary["inputs"] = json::array();
    for (const fs::path& file : options.files) {
        summary["inputs"].push_back(display_path(file));
    }
    summary["rows"] = json::object();
    summary["duplicates_removed"] = 0;
    summary["warnings"] = json::array();
    summary["outputs"] = json::object();

    std::vector<SignIn> signins;
    if (auto failure = load_signins(options.signins, console, summary, signins)) {
        return fail(console, *failure);
    }
    // The accessed items of an unfiltered table are read from the documents the load parses.
    const bool accessed_wanted =
        options.accessed || options.timesketch_items || (options.json && !options.signins.empty());
    AccessLogDuringLoad during;
    AuditImport loaded;
    if (auto failure = load_exports(options.files, console, summary, loaded,
                                    accessed_wanted && !options.filtered ? &during : nullptr)) {
        return fail(console, *failure);
    }

    const std::shared_ptr<AuditTable> table = loaded.table;
    // The view starts as every row of the table and is replaced by the filtered row list when a
    // filter was given.
    AuditView view = AuditView::whole(table);
    if (options.filtered) {
        std::vector<uint32_t> rows;
        if (auto failure = filter_rows(*table, options.filter, rows)) {
            return fail(console, *failure);
        }
        view = AuditView{table, std::move(rows)};
    }
    // Display dates are set once, after filtering and before any output reads them.
    update_display_dates(*table, options.local, options.zone);
    summary["rows"] = {{"loaded", table->row_count()}, {"in_view", view.rows.size()}};
    summary["duplicates_removed"] = loaded.duplicates_removed();

    std::optional<Failure> failure;
    std::shared_ptr<IpContextSource> ip_context;
    // Every case where accessed_wanted is true falls under this condition, so whenever
    // write_accessed runs, make_address_source has already set ip_context.
    if (options.json || options.report || options.accessed || options.timesketch_items ||
        !options.known_good.empty()) {
        failure =
            make_address_source(options.ip_data, options.known_good, console, &summary, ip_context);
        if (!failure && options.json) {
            summary["addresses"] = address_contexts(*table, *ip_context);
        }
    }
    // Each output runs only while no failure has occurred. The first failure skips the rest, but
    // it is still recorded under "error" in the JSON summary.
    if (!failure && options.split_dir) {
        failure = write_split(*table, *options.split_dir, console, summary);
    }
    if (!failure && options.report) {
        failure = write_report(view, table, options, console, summary, ip_context);
    }
    if (!failure && options.ids) {
        failure = write_ids(view, *options.ids, console, summary);
    }
    if (!failure && accessed_wanted) {
        failure = write_accessed(view, loaded, options, console, summary, *ip_context,
                                 std::move(signins), during);
    }
    if (!failure && options.timesketch) {
        failure = write_timesketch(*table, *options.timesketch, console, summary);
    }
    if (failure) {
        summary["error"] = failure->message;
    }
    if (options.json) {
        // Indented by two spaces with non-ASCII kept as is. Invalid UTF-8 in any string is
        // replaced rather than making dump throw.
        console.print(summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    }
    // The failure is reported after the JSON summary, and its status becomes the exit code.
    return failure ? fail(console, *failure) : kExitOk;
}
