#pragma once

// The steps of the audit commands that more than one command takes: loading the exports and
// collecting the MailItemsAccessed identifiers, each saying on the console what the window says.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_import.h"
#include "audit/message_ids.h"
#include "cli/command_line.h"
#include "common/access_log.h"

class Console;

// The failure of one step: the message the window would show in its box.
struct Failure {
    int status = kExitFailure;
    std::string message;
};

// Loads the exports as one table with a progress bar; the notes and findings go to the console,
// the warnings into summary["warnings"]. A table without the grid's columns is a failure.
std::optional<Failure> load_exports(const std::vector<std::filesystem::path>& files,
                                    Console& console, nlohmann::ordered_json& summary,
                                    AuditImport& loaded);

// Collects the identifiers of the view as the hand-off does, with its console lines; finding
// none is not a failure (its message goes to the console and the warnings).
std::optional<Failure> collect_ids(const AuditView& view, Console& console,
                                   nlohmann::ordered_json& summary, HandoffResult& result);

// The accessed items' counts, throttled windows, unreadable records and coverage statement, for a
// --json summary.
nlohmann::ordered_json accessed_summary(const AccessLog& log);
