/*
 * Holds the command-line steps that commands share. They define and read the options, load sign-in
 * logs and audit exports with console progress, filter rows, collect and save message identifiers,
 * build the address source, report failures and summarise accessed items as JSON. Each step
 * returns an optional Failure: its status becomes the exit code and decides whether report_failure
 * adds the usage hint. Most steps also log to the Console and add counts or warnings to the
 * caller's ordered JSON summary. Callers run the steps in sequence and stop at the first Failure.
 */
#include "cli/audit_steps.h"

#include "common/atomic_file.h"

#include <QCoreApplication>
#include "audit/accessed_exports.h"
#include "audit/export_layout.h"
#include "audit/sign_in_logs.h"

#include "cli/console.h"
#include "common/access_scope.h"
#include "common/file_io.h"
#include "common/sign_in_json.h"
#include "common/sign_ins.h"
#include "network/ip_address.h"

namespace {

// A table missing any required grid column fails, with a message that names the missing columns.
std::optional<Failure> check_required_columns(const AuditTable& table) {
    const std::vector<std::string> missing = missing_grid_columns(table);
    if (missing.empty()) {
        return std::nullopt;
    }
    return Failure{kExitFailure, missing_columns_message(missing)};
}

nlohmann::ordered_json throttled_windows_json(const AccessCoverage& coverage) {
    nlohmann::ordered_json windows = nlohmann::ordered_json::array();
    for (const ThrottledWindow& window : coverage.throttled_windows) {
        windows.push_back({{"mailbox", window.mailbox},
                           {"start", timesketch_datetime(window.start)},
                           {"end", timesketch_datetime(window.end)},
                           {"record_id", window.record_id}});
    }
    return windows;
}

// An absent time becomes JSON null rather than a formatted string.
nlohmann::ordered_json time_json(const std::optional<int64_t>& time) {
    return time ? nlohmann::ordered_json(timesketch_datetime(*time))
                : nlohmann::ordered_json(nullptr);
}

// Entry c of `all` is paired with joins.contexts[c], so `joins` must be built from this same
// context list, as accessed_summary does.
nlohmann::ordered_json contexts_json(const AccessLog& log, const std::vector<AccessContext>& all,
                                     const SignInJoins& joins) {
    nlohmann::ordered_json contexts = nlohmann::ordered_json::array();
    for (size_t c = 0; c < all.size(); ++c) {
        const AccessContext& context = all[c];
        std::vector<std::string> clients = context.clients;
        // Clients and apps are merged into one "clients" list, with the clients first.
        clients.insert(clients.end(), context.apps.begin(), context.apps.end());
        contexts.push_back({{"session", context.session},
                            {"addresses", context.addresses},
                            {"clients", clients},
                            {"users", context.users},
                            {"first", time_json(context.first)},
                            {"last", time_json(context.last)},
                            {"records", context.records},
                            {"bind_items", context.bind_items},
                            {"sync_folders", context.sync_folders},
                            {"signins", sign_ins_json(context_sign_ins(log, joins.contexts[c]))}});
    }
    return contexts;
}

nlohmann::ordered_json mailboxes_json(const AccessLog& log) {
    nlohmann::ordered_json mailboxes = nlohmann::ordered_json::array();
    for (const MailboxCount& mailbox : log_mailboxes(log)) {
        mailboxes.push_back(
            {{"mailbox", mailbox.mailbox}, {"records", mailbox.records}, {"items", mailbox.items}});
    }
    return mailboxes;
}

}  // namespace

// Summarises the access log for JSON output. Sync items are counted with is_sync, and bind_items
// is the rest; for example, 10 items with 3 Sync folders gives 7. The contexts are computed once
// and used both for the sign-in join and for contexts_json.
nlohmann::ordered_json accessed_summary(const AccessLog& log) {
    const AccessCoverage& coverage = log.coverage;
    size_t sync_folders = 0;
    for (const AccessedItem& item : log.items) {
        sync_folders += log.is_sync(item) ? 1 : 0;
    }
    const std::vector<AccessContext> contexts = access_contexts(log);
    const SignInJoins joins = join_sign_ins(log, contexts, address_key);
    nlohmann::ordered_json unmatched = nlohmann::ordered_json::array();
    // The unmatched entries are indices into log.signins, the sign-ins joined to no context.
    for (const uint32_t s : joins.unmatched) {
        unmatched.push_back(sign_in_json(log.signins[s]));
    }
    return {{"items", log.items.size()},
            {"bind_items", log.items.size() - sync_folders},
            {"sync_folders", sync_folders},
            {"mail_items_accessed_records", coverage.mail_items_accessed_records},
            {"bind_records", coverage.bind_records},
            {"sync_records", coverage.sync_records},
            {"throttled_windows", throttled_windows_json(coverage)},
            {"unreadable_records", coverage.unreadable_records},
            {"unparsed_records", coverage.unparsed_records},
            {"mailboxes", mailboxes_json(log)},
            {"contexts", contexts_json(log, contexts, joins)},
            {"unmatched_signins", std::move(unmatched)},
            {"coverage", coverage_statement(coverage)}};
}

QCommandLineOption signin_option() {
    return {"signins",
            "An Entra ID sign-in log (the portal's CSV download, or Graph signIns JSON: a page, "
            "an array or JSON lines), joined to the audit log's contexts; give it once per file.",
            "FILE"};
}

std::vector<std::filesystem::path> signin_paths(const QCommandLineParser& parser) {
    std::vector<std::filesystem::path> paths;
    // --signins may be repeated, and the paths keep the order given.
    for (const QString& file : parser.values("signins")) {
        paths.push_back(cli_path(file));
    }
    return paths;
}

std::optional<Failure> load_signins(const std::vector<std::filesystem::path>& files,
                                    Console& console, nlohmann::ordered_json& summary,
                                    std::vector<SignIn>& signins) {
    // With no sign-in files there is nothing to load, and the summary gets no "signins" key.
    if (files.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const std::filesystem::path& file : files) {
        names.push_back(display_path(file));
    }
    try {
        SignInLoad load = load_sign_in_logs(files, names);
        for (size_t i = 0; i < load.notes.size(); ++i) {
            // The first files.size() notes get the "Sign-in log " prefix and any later ones
            // "Sign-in logs: ". For example, with two files and three notes, the third note reads
            // as a combined line.
            console.log((i < files.size() ? "Sign-in log " : "Sign-in logs: ") + load.notes[i]);
        }
        signins = std::move(load.signins);
        summary["signins"] = {{"loaded", signins.size()}, {"files", load.notes}};
    } catch (const SignInLogError& e) {
        // A sign-in log that cannot be loaded is a usage failure.
        return Failure{kExitUsage, e.what()};
    }
    return std::nullopt;
}

std::optional<Failure> load_exports(const std::vector<std::filesystem::path>& files,
                                    Console& console, nlohmann::ordered_json& summary,
                                    AuditImport& loaded, RowDocumentSink* sink) {
    ImportObserver observer;
    // Progress is reported as bytes read out of the total through the console.
    observer.bytes_read = [&console](uint64_t done, uint64_t total) {
        console.progress(done, total, "bytes read");
    };
    loaded = import_audit_exports(files, observer, 0, sink);
    // The progress line is ended before any error or note is logged, so later lines start fresh.
    console.end_progress();
    if (!loaded.ok()) {
        return Failure{kExitFailure, "Failed to load or process CSV: " + loaded.error};
    }
    for (const std::string& note : loaded.notes) {
        console.log(note);
    }
    // A missing AuditData column is only a warning here. The required-column check that follows
    // can still fail the load.
    if (loaded.audit_data_missing) {
        const std::string warning =
            "'AuditData' column not found. Cannot extract IP and CreationDate.";
        console.log(warning);
        summary["warnings"].push_back(warning);
    }
    if (auto missing = check_required_columns(*loaded.table)) {
        return missing;
    }
    console.log("CSV loaded and processed successfully!");
    // An empty duplicates summary means nothing is logged.
    if (const std::string duplicates = duplicates_summary(loaded); !duplicates.empty()) {
        console.log(duplicates);
    }
    // Findings get a "Warning: " prefix on the console but are stored without it in the summary.
    for (const std::string& finding : loaded.findings) {
        console.log("Warning: " + finding);
        summary["warnings"].push_back(finding);
    }
    return std::nullopt;
}

std::optional<Failure> collect_ids(const AuditView& view, Console& console,
                                   nlohmann::ordered_json& summary, HandoffResult& result) {
    if (view.rows.empty()) {
        return Failure{kExitFailure, "Please load audit log data first."};
    }
    result = collect_message_ids(view);
    // The available columns are logged before the failure check, so they also appear when the
    // handoff fails.
    console.log("Available columns: " + result.columns_list);
    if (std::string failure = handoff_failure(result); !failure.empty()) {
        return Failure{kExitFailure, std::move(failure)};
    }
    console.log("Using operations column: " + result.operations_column);
    // Finding no identifiers is a warning, not a failure.
    if (result.status == HandoffResult::Status::none_found) {
        const std::string none = handoff_none_found(result);
        console.log(none);
        summary["warnings"].push_back(none);
    } else {
        console.log(handoff_summary(result));
    }
    return std::nullopt;
}

std::optional<Failure> save_message_ids(const std::filesystem::path& path,
                                        const std::vector<std::string>& ids) {
    // Each identifier ends with a newline; an empty list writes an empty file.
    std::string text;
    for (const std::string& id : ids) {
        text += id + "\n";
    }
    try {
        file_io::write_file_atomically(path, text);
    } catch (const file_io::FileError& e) {
        return Failure{kExitFailure, "Failed to save " + display_path(path) + ": " + e.reason()};
    }
    return std::nullopt;
}

std::optional<Failure> make_address_source(const std::filesystem::path& ip_data,
                                           const std::filesystem::path& known_good,
                                           Console& console, nlohmann::ordered_json* summary,
                                           std::shared_ptr<IpContextSource>& source) {
    // With no known-good path the list stays default-constructed, and only the IP data folder
    // feeds the source.
    KnownGoodList known;
    if (!known_good.empty()) {
        try {
            known = load_known_good(known_good);
        } catch (const file_io::FileError& e) {
            return Failure{kExitUsage, "cannot read the known-good list " +
                                           display_path(known_good) + ": " + e.reason()};
        }
        // Problems in the known-good list are logged, and added to the warnings when there is a
        // summary, without stopping the command.
        for (const KnownGoodList::Problem& problem : known.problems) {
            const std::string line =
                "Known-good list " + display_path(known_good) + ", " + problem.message;
            console.log(line);
            if (summary) {
                (*summary)["warnings"].push_back(line);
            }
        }
    }
    // An empty ip_data lets find_ip_data_dir choose the default, given the program's own folder.
    const std::filesystem::path dir =
        find_ip_data_dir(ip_data, QCoreApplication::applicationDirPath().toStdString());
    source = std::make_shared<IpContextSource>(dir, std::move(known));
    // With no summary the source is still made, but its data status is neither logged nor
    // recorded.
    if (!summary) {
        return std::nullopt;
    }
    const IpDataStatus& status = source->status();
    console.log(ip_data_line(status));
    if (const std::string warning = ip_data_age_warning(status); !warning.empty()) {
        console.log(warning);
        (*summary)["warnings"].push_back(warning);
    }
    (*summary)["address_data"] = {{"folder", display_path(status.dir)},
                                  {"available", status.available},
                                  {"version", status.version},
                                  {"date", status.date}};
    // The error is recorded only when the address data is unavailable.
    if (!status.available) {
        (*summary)["address_data"]["error"] = status.error;
    }
    return std::nullopt;
}

QList<QCommandLineOption> address_options() {
    return {{"ip-data",
             "The offline address data folder (country database and AS ranges); by default the "
             "one installed beside the program or by scripts/install-deps.",
             "DIR"},
            {"known-good",
             "The known-good list: addresses, CIDR ranges and AS numbers (AS123), one a line, # "
             "starts a comment.",
             "FILE"}};
}

void read_address_options(const QCommandLineParser& parser, std::filesystem::path& ip_data,
                          std::filesystem::path& known_good) {
    if (parser.isSet("ip-data")) {
        ip_data = cli_path(parser.value("ip-data"));
    }
    if (parser.isSet("known-good")) {
        known_good = cli_path(parser.value("known-good"));
    }
}

int report_failure(Console& console, const Failure& failure, const std::string& command) {
    // A usage failure prints two lines, "<program> audit: no audit export given" and then the "Try
    // ... --help" hint; any other failure prints only its message.
    if (failure.status == kExitUsage) {
        console.log(std::string(kProgramName) + " " + command + ": " + failure.message);
        console.log(std::string("Try '") + kProgramName + " " + command + " --help'.");
    } else {
        console.log(failure.message);
    }
    return failure.status;
}

QList<QCommandLineOption> filter_options() {
    return {
        {"ip", "Keep only rows from this client IP address.", "ADDR"},
        {"exclude-ip", "Drop the rows of the --ip address instead."},
        {"start", "Keep rows from this UTC time: YYYY-MM-DD or YYYY-MM-DD HH:MM:SS.", "TIME"},
        {"end", "Keep rows up to this UTC time (inclusive).", "TIME"},
    };
}

std::optional<Failure> read_filter_options(const QCommandLineParser& parser,
                                           FilterCriteria& criteria, bool& filtered,
                                           std::vector<std::string>& words) {
    // Options that were not given read as empty strings.
    criteria.ip = parser.value("ip").toStdString();
    criteria.exclude_ip = parser.isSet("exclude-ip");
    criteria.start = parser.value("start").toStdString();
    criteria.end = parser.value("end").toStdString();
    // Only --ip, --start or --end mark the run as filtered; --exclude-ip on its own is rejected
    // below.
    filtered = parser.isSet("ip") || parser.isSet("start") || parser.isSet("end");
    if (criteria.exclude_ip && !parser.isSet("ip")) {
        return Failure{kExitUsage, "--exclude-ip needs --ip ADDR"};
    }
    words = filter_words(criteria);
    return std::nullopt;
}

std::optional<Failure> filter_rows(const AuditTable& table, const FilterCriteria& criteria,
                                   std::vector<uint32_t>& rows) {
    FilterOutcome outcome = apply_filters(table, criteria);
    // A bad start or end time is a usage failure that names which one was wrong; any other error
    // from applying the filters fails the run.
    if (outcome.error != FilterError::none) {
        return Failure{kExitUsage,
                       std::string("Invalid ") +
                           (outcome.error == FilterError::invalid_start ? "Start" : "End") +
                           " Date/Time format. Please use ISO format (YYYY-MM-DD) "
                           "or (YYYY-MM-DD HH:MM:SS)."};
    }
    if (!outcome.failure.empty()) {
        return Failure{kExitFailure, "The filters could not be applied: " + outcome.failure};
    }
    rows = std::move(outcome.rows);
    return std::nullopt;
}
