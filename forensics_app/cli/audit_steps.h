#pragma once

// The steps of the audit commands that more than one command takes: loading the exports and
// collecting the MailItemsAccessed identifiers, each saying on the console what the window says.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_import.h"
#include "audit/filters.h"
#include "audit/message_ids.h"
#include "cli/command_line.h"
#include "common/access_log.h"
#include "common/sign_in.h"
#include "network/ip_context.h"

class Console;

// The failure of one step: the message the window would show in its box.
struct Failure {
    int status = kExitFailure;
    std::string message;
};

// Loads the exports as one table with a progress bar; the notes and findings go to the console,
// the warnings into summary["warnings"]. A table without the grid's columns is a failure. A
// `sink` is given the rows' documents on the way (see import_audit_exports).
std::optional<Failure> load_exports(const std::vector<std::filesystem::path>& files,
                                    Console& console, nlohmann::ordered_json& summary,
                                    AuditImport& loaded, RowDocumentSink* sink = nullptr);

// Collects the identifiers of the view as the hand-off does, with its console lines; finding
// none is not a failure (its message goes to the console and the warnings).
std::optional<Failure> collect_ids(const AuditView& view, Console& console,
                                   nlohmann::ordered_json& summary, HandoffResult& result);

// Writes the identifiers one per line (the file `extract --ids` reads), whole or not at all.
std::optional<Failure> save_message_ids(const std::filesystem::path& path,
                                        const std::vector<std::string>& ids);

// The accessed items' counts, throttled windows, unreadable records, mailboxes (mailbox, records,
// items), contexts (session, addresses, clients with their apps, users, first, last, records,
// bind_items, sync_folders, and the sign-ins joined to each), the sign-ins from the log's
// addresses that joined no context (unmatched_signins) and coverage statement, for a --json
// summary.
nlohmann::ordered_json accessed_summary(const AccessLog& log);

// The option that names Entra ID sign-in logs (--signins FILE, once per file), and their paths.
QCommandLineOption signin_option();
std::vector<std::filesystem::path> signin_paths(const QCommandLineParser& parser);

// Reads the sign-in logs (their notes to the console, their counts into summary["signins"]);
// a file that is not a sign-in log or cannot be read is a usage failure with its message.
std::optional<Failure> load_signins(const std::vector<std::filesystem::path>& files,
                                    Console& console, nlohmann::ordered_json& summary,
                                    std::vector<SignIn>& signins);

// The address context: the data folder (`ip_data`, else beside the program or installed) and the
// known-good list (none when `known_good` is empty), read once; the data itself is read on the
// first lookup. Bad list lines are warnings, an unreadable list file a usage failure. With a
// summary the data's date and age warning are said on the console and recorded in it.
std::optional<Failure> make_address_source(const std::filesystem::path& ip_data,
                                           const std::filesystem::path& known_good,
                                           Console& console, nlohmann::ordered_json* summary,
                                           std::shared_ptr<IpContextSource>& source);

// The options that name the address data folder and the known-good list, and their values.
QList<QCommandLineOption> address_options();
void read_address_options(const QCommandLineParser& parser, std::filesystem::path& ip_data,
                          std::filesystem::path& known_good);

// The row filters both audit commands take (--ip, --exclude-ip, --start, --end), read into
// `criteria`; `filtered` says whether any was given, `words` holds them as given.
QList<QCommandLineOption> filter_options();
std::optional<Failure> read_filter_options(const QCommandLineParser& parser,
                                           FilterCriteria& criteria, bool& filtered,
                                           std::vector<std::string>& words);
// The rows of `table` the filters keep, or the usage failure of a time that does not parse.
std::optional<Failure> filter_rows(const AuditTable& table, const FilterCriteria& criteria,
                                   std::vector<uint32_t>& rows);

// Says `failure` on the console (a usage error with a hint at `command`'s help) and returns its
// exit status.
int report_failure(Console& console, const Failure& failure, const std::string& command);
