#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

class Console;

// Exit statuses of the command line.
enum ExitStatus : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

inline constexpr const char* kProgramName = "quelvane-cli";

// Parses one command's arguments (`args` starts with the command's name). Prints the help on
// standard output, or the usage error on standard error; then `exit_status` holds what the
// program should return and the command must not run.
struct ParsedCommand {
    std::optional<int> exit_status;
};
ParsedCommand parse_command(QCommandLineParser& parser, const QStringList& args,
                            const QString& command, Console& console);

// A path given on the command line, in the file system's encoding.
std::filesystem::path cli_path(const QString& argument);
// A path as UTF-8 text for messages and the summary.
std::string display_path(const std::filesystem::path& path);

// The commands; each returns the program's exit status.
int run_audit_command(const QStringList& args, Console& console);
int run_extract_command(const QStringList& args, Console& console);
int run_investigate_command(const QStringList& args, Console& console);
