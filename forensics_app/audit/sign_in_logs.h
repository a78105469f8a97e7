#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_table.h"
#include "common/access_log.h"
#include "common/sign_in.h"

// Entra ID sign-in logs, read beside the audit exports so that the contexts of the audit log can
// be joined to the sign-ins that opened them (common/sign_ins.h). Two shapes, told apart by their
// content, never by the file's name:
// - the CSV the Entra admin center downloads (interactive and non-interactive sign-ins share its
//   columns), UTF-8 with or without a byte-order mark, or UTF-16;
// - the JSON Microsoft Graph returns for auditLogs/signIns: one page {"value": [...]}, a bare
//   array of signIn objects, or JSON lines (one object per line).

// A file that is not a sign-in log or cannot be read; what() is the one message for the file:
// "<file>: not a sign-in log: ...".
class SignInLogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class SignInLogFormat { portal_csv, graph_page, graph_array, json_lines };
// "Entra ID portal CSV", "Graph signIns page", "Graph signIns array", "Graph signIns JSON lines".
const char* sign_in_format_name(SignInLogFormat format);

struct SignInLog {
    std::string source;  // the file as given
    SignInLogFormat format = SignInLogFormat::portal_csv;
    std::vector<SignIn> signins;  // in file order
    size_t bad_rows = 0;          // rows or records that could not be read, skipped
};

// The shape of a sign-in log whose first bytes (a 64 KiB head is enough) are `head`; none when
// the text is not one (an audit export, say).
std::optional<SignInLogFormat> sniff_sign_in_log(std::string_view head);
// The same for a file; none as well when it cannot be read.
std::optional<SignInLogFormat> sniff_sign_in_log_file(const std::filesystem::path& path);

// Reads a whole sign-in log from its bytes; `source` names it in messages and in each sign-in.
// Throws SignInLogError.
SignInLog parse_sign_in_log(std::string_view bytes, const std::string& source);
// Reads a file; `source` defaults to the path. Throws SignInLogError (an unreadable file too).
SignInLog read_sign_in_log(const std::filesystem::path& path, const std::string& source = {});

// What a read found, in one line: "signins.csv: 12 sign-ins (Entra ID portal CSV); 1 unreadable
// row skipped".
std::string sign_in_log_note(const SignInLog& log);

// Appends `more` to `signins`, leaving out each sign-in already there (the same request ID at
// the same time: one log loaded twice, or as CSV and as JSON); returns how many were left out.
size_t add_sign_ins(std::vector<SignIn>& signins, std::vector<SignIn> more);

// Reads several logs, the sign-ins of all in the order given, with a note per file. Throws the
// first file's SignInLogError.
struct SignInLoad {
    std::vector<SignIn> signins;
    std::vector<std::string> notes;  // one per file, then one for the repeats left out
};
// `names` name the files in messages (the paths themselves when missing).
SignInLoad load_sign_in_logs(const std::vector<std::filesystem::path>& paths,
                             const std::vector<std::string>& names = {});
// "3 sign-ins loaded before left out (same request ID and time)".
std::string repeats_note(size_t repeats);

// Gives a log built from `view` its sign-ins and, when there are any, the client addresses of
// every row of the view (AccessLog::view_addresses). Every front end hands the sign-ins over
// through this.
void attach_sign_ins(AccessLog& log, const AuditView& view, std::vector<SignIn> signins);
