/*
 * Reads Entra ID sign-in logs into SignIn records, from either the portal's CSV download or Graph
 * signIns JSON (an array, a page whose "value" holds the records, or one object per line). The
 * bytes are first decoded to UTF-8. Text that starts with '{' or '[' then goes to the JSON reader,
 * while any other text must have a header line naming "Date (UTC)". Each reader fills one
 * SignInLog, counting records without a readable time as bad rows, and throws SignInLogError when
 * nothing in the file looks like a sign-in. load_sign_in_logs reads several files in order and
 * drops repeated sign-ins; attach_sign_ins stores sign-ins beside the view's distinct client
 * addresses.
 */
#include "audit/sign_in_logs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "audit/csv_reader.h"
#include "audit/text_encoding.h"
#include "common/date_time.h"
#include "common/file_io.h"
#include "common/unicode_text.h"

namespace {

using json = nlohmann::json;

// Shared by every "wrong kind of file" error, so the CSV and JSON paths report the same sentence.
constexpr const char* kNotSignInLog =
    "not a sign-in log: expected the Entra ID portal's CSV download or Graph signIns JSON";

// The portal download's columns, by the names its header row gives them (surrounding blanks
// dropped: the portal writes "Application ID " with one).
constexpr const char* kDate = "Date (UTC)";
constexpr const char* kRequestId = "Request ID";
constexpr const char* kUsername = "Username";
constexpr const char* kUser = "User";
constexpr const char* kApplication = "Application";
constexpr const char* kClientApp = "Client app";
constexpr const char* kUserAgent = "User agent";
constexpr const char* kIpAddress = "IP address";
constexpr const char* kLocation = "Location";
constexpr const char* kOperatingSystem = "Operating System";
constexpr const char* kBrowser = "Browser";
constexpr const char* kDeviceId = "Device ID";
constexpr const char* kCompliant = "Compliant";
constexpr const char* kManaged = "Managed";
constexpr const char* kJoinType = "Join Type";
constexpr const char* kStatus = "Status";
constexpr const char* kErrorCode = "Sign-in error code";
constexpr const char* kFailureReason = "Failure reason";
constexpr const char* kMfaMethod = "Multifactor authentication auth method";
constexpr const char* kMfaResult = "Multifactor authentication result";
constexpr const char* kAuthRequirement = "Authentication requirement";
constexpr const char* kConditionalAccess = "Conditional Access";
constexpr const char* kSessionId = "Session ID";
constexpr const char* kUniqueToken = "Unique token identifier";

// Only space, tab, CR and LF count as blanks; an all-blank text gives an empty view. Example: "
// ab \r" gives "ab".
std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text as UTF-8: UTF-16 by its byte-order mark or, without one, by the zero bytes of its
// first ASCII characters; a UTF-8 mark dropped; bad UTF-8 bytes replaced.
std::string decoded(std::string_view bytes) {
    bool utf16 = false, big_endian = false;
    // A byte-order mark decides first; without one, the default case falls back to the zero-byte
    // test.
    switch (encoding_from_bom(bytes)) {
        case TextEncoding::utf16le:
            utf16 = true;
            break;
        case TextEncoding::utf16be:
            utf16 = big_endian = true;
            break;
        default:
            // An ASCII character in UTF-16LE is a non-zero byte then a zero byte ('{' is 7B 00);
            // in UTF-16BE the zero comes first. Texts under two bytes stay UTF-8.
            if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
                utf16 = true;
            } else if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0) {
                utf16 = big_endian = true;
            }
    }
    if (utf16) {
        const DecodedText text = utf16_to_utf8(bytes, big_endian, 1);
        return unicode_text::replace_invalid_utf8(text.view());
    }
    // The UTF-8 mark must go, because starts_json and header_line trim only blanks and would
    // otherwise see the mark's bytes first.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    // Valid text is copied as it is; only invalid text pays for the replacement pass.
    return unicode_text::is_valid_utf8(bytes) ? std::string(bytes)
                                              : unicode_text::replace_invalid_utf8(bytes);
}

bool starts_json(std::string_view text) {
    const std::string_view t = trim(text);
    return !t.empty() && (t.front() == '{' || t.front() == '[');
}

// The first line that is not blank, nor one of the lines Excel and PowerShell put above a header.
std::string_view header_line(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A prefix test on the trimmed line, so CRLF endings and leading blanks do not hide
        // "#TYPE" or "sep=". If every line is skipped, the empty result makes the "Date (UTC)"
        // search fail.
        if (!line.empty() && line.rfind("#TYPE", 0) != 0 && line.rfind("sep=", 0) != 0) {
            return line;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return {};
}

// A plain text search, not a parse, so it also works on a head cut off mid-document. It needs the
// createdDateTime key and one of ipAddress or appDisplayName anywhere, and no auditData key in
// either case.
bool looks_like_graph_json(std::string_view text) {
    const bool created = text.find("\"createdDateTime\"") != std::string_view::npos;
    const bool signin = text.find("\"ipAddress\"") != std::string_view::npos ||
                        text.find("\"appDisplayName\"") != std::string_view::npos;
    // Graph's audit log query records have a createdDateTime too, beside their AuditData.
    const bool audit = text.find("\"auditData\"") != std::string_view::npos ||
                       text.find("\"AuditData\"") != std::string_view::npos;
    return created && signin && !audit;
}

std::optional<SignInLogFormat> sniff_text(std::string_view text) {
    if (starts_json(text)) {
        if (!looks_like_graph_json(text)) {
            return std::nullopt;
        }
        const std::string_view t = trim(text);
        // A '[' means an array. An object with a "value" key anywhere in the text counts as a
        // page; any other object is taken as JSON lines.
        if (t.front() == '[') {
            return SignInLogFormat::graph_array;
        }
        return t.find("\"value\"") != std::string_view::npos ? SignInLogFormat::graph_page
                                                             : SignInLogFormat::json_lines;
    }
    // Non-JSON text is a portal CSV only when its header line contains the date column's name.
    return header_line(text).find(kDate) != std::string_view::npos
               ? std::optional(SignInLogFormat::portal_csv)
               : std::nullopt;
}

// Empty parts are skipped so no doubled separators appear. Example: "", " Windows ", "Edge" gives
// "Windows; Edge".
void append_part(std::string& out, std::string_view part, const char* separator = "; ") {
    part = trim(part);
    if (!part.empty()) {
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
}

// Appends "<label><value>" when the value is set.
void append_labelled(std::string& out, const char* label, std::string_view value) {
    value = trim(value);
    if (!value.empty()) {
        // Label and value form one part, so an empty value adds neither. Example: id "abc" adds
        // "device abc".
        append_part(out, label + std::string(value));
    }
}

// The device in one text, from the parts both shapes record: operating system, browser, device
// name, device ID, compliant, managed and join (trust) type.
std::string device_text(std::string_view os, std::string_view browser, std::string_view name,
                        std::string_view id, std::string_view compliant, std::string_view managed,
                        std::string_view join_type) {
    // The parts keep a fixed order, and missing ones are simply left out; the portal CSV passes no
    // device name.
    std::string device;
    append_part(device, os);
    append_part(device, browser);
    append_part(device, name);
    append_labelled(device, "device ", id);
    append_labelled(device, "compliant: ", compliant);
    append_labelled(device, "managed: ", managed);
    append_part(device, join_type);
    return device;
}

// "Success", or "Failure (50126: Invalid username or password.)" from a status and its code and
// reason; a code of 0 is a success.
std::string status_text(std::string status, std::string_view code, std::string_view reason) {
    code = trim(code);
    reason = trim(reason);
    // A status is derived only when none was given. Code "50126" gives "Failure", code "0" gives
    // "Success", and no code leaves it empty.
    if (status.empty()) {
        status = code.empty() || code == "0" ? (code.empty() ? "" : "Success") : "Failure";
    }
    std::string detail;
    if (!code.empty() && code != "0") {
        detail = std::string(code);
    }
    // The reason is kept only beside a failing code. "Other." is dropped, and a reason with no
    // code is dropped too.
    if (!reason.empty() && reason != "Other." && !(code == "0" || code.empty())) {
        append_part(detail, reason, ": ");
    }
    // Example: status "", code "50126", reason "Invalid username or password." gives "Failure
    // (50126: Invalid username or password.)". No status and no code give "".
    return detail.empty() ? status : status + " (" + detail + ")";
}

// --- The portal's CSV ---------------------------------------------------------------------

class CsvRows {
  public:
    // Holds a reference to the parsed columns and a view of the text; both must outlive the
    // object, as the locals in read_portal_csv do. Header names are trimmed before they become
    // keys.
    CsvRows(const CsvColumns& columns, std::string_view text) : columns_(columns), text_(text) {
        for (size_t c = 0; c < columns.header.size(); ++c) {
            place_.emplace(std::string(trim(columns.header[c])), c);  // the first of a name wins
        }
    }
    bool has(const char* name) const { return place_.count(name) != 0; }
    // The cell of `name` in `row`, unescaped; empty when missing or not a column.
    std::string cell(size_t row, const char* name) const {
        const auto found = place_.find(name);
        if (found == place_.end()) {
            return {};
        }
        // Lengths and offsets are stored per column, then per row; kCsvMissing marks a row that
        // has no cell for the column.
        const uint32_t length = columns_.lengths[found->second][row];
        if (length == kCsvMissing) {
            return {};
        }
        const uint64_t offset = columns_.offsets[found->second][row];
        // The flag bit is masked off to get the byte length. When it is set, the field is
        // unescaped before trimming; otherwise the bytes are used directly.
        const std::string_view raw = text_.substr(offset, length & ~kCsvRawFlag);
        if (length & kCsvRawFlag) {
            std::string out;
            unescape_csv_field(raw, out);
            return std::string(trim(out));
        }
        return std::string(trim(raw));
    }

  private:
    const CsvColumns& columns_;
    std::string_view text_;
    std::unordered_map<std::string, size_t> place_;
};

void read_portal_csv(const std::string& text, SignInLog& log) {
    CsvColumns columns;
    // Parse errors carry a message that is prefixed with the source name.
    if (const auto error = parse_csv(text.data(), text.size(), 1, false, columns)) {
        throw SignInLogError(log.source + ": cannot read the CSV: " + error->message);
    }
    const CsvRows rows(columns, text);
    std::vector<std::string> missing;
    // Only the date and IP address columns are required; any other absent column yields empty
    // cells.
    for (const char* name : {kDate, kIpAddress}) {
        if (!rows.has(name)) {
            missing.emplace_back(name);
        }
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) {
            append_part(names, "'" + name + "'", ", ");
        }
        // Example ending: "(missing columns 'Date (UTC)', 'IP address')".
        throw SignInLogError(log.source + ": " + kNotSignInLog + " (missing columns " + names +
                             ")");
    }
    for (size_t r = 0; r < columns.rows; ++r) {
        SignIn s;
        s.source = log.source;
        // The position counts data rows from 1, not including the header.
        s.position = static_cast<uint32_t>(r + 1);
        s.time = parse_iso_datetime(rows.cell(r, kDate));
        // A row whose date does not parse is counted in bad_rows and left out.
        if (!s.time) {
            ++log.bad_rows;
            continue;
        }
        s.request_id = rows.cell(r, kRequestId);
        // Username is preferred, and the User column fills in when it is empty.
        s.user = rows.cell(r, kUsername);
        if (s.user.empty()) {
            s.user = rows.cell(r, kUser);
        }
        s.app = rows.cell(r, kApplication);
        s.client_app = rows.cell(r, kClientApp);
        s.user_agent = rows.cell(r, kUserAgent);
        s.address = rows.cell(r, kIpAddress);
        s.location = rows.cell(r, kLocation);
        s.device = device_text(rows.cell(r, kOperatingSystem), rows.cell(r, kBrowser), {},
                               rows.cell(r, kDeviceId), rows.cell(r, kCompliant),
                               rows.cell(r, kManaged), rows.cell(r, kJoinType));
        s.status = status_text(rows.cell(r, kStatus), rows.cell(r, kErrorCode),
                               rows.cell(r, kFailureReason));
        s.auth_method = rows.cell(r, kMfaMethod);
        s.auth_result = rows.cell(r, kMfaResult);
        s.auth_requirement = rows.cell(r, kAuthRequirement);
        s.conditional_access = rows.cell(r, kConditionalAccess);
        s.session_id = rows.cell(r, kSessionId);
        s.token_id = rows.cell(r, kUniqueToken);
        log.signins.push_back(std::move(s));
    }
}

// --- Graph's signIn objects ---------------------------------------------------------------

// A member as text: strings as they are, numbers and booleans written out, anything else empty.
std::string member_text(const json& object, const char* name) {
    // Strings are trimmed. Numbers and booleans are written by dump, so false gives "false" and
    // 50126 gives "50126". Arrays and objects give "".
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (found->is_string()) {
        return std::string(trim(found->get_ref<const std::string&>()));
    }
    if (found->is_boolean() || found->is_number()) {
        return found->dump();
    }
    return {};
}

const json& member_object(const json& object, const char* name) {
    // A missing or non-object member yields a static empty object, so callers can read members of
    // it without checks. The returned reference points into the record or at that static.
    static const json kEmpty = json::object();
    const auto found = object.find(name);
    return found != object.end() && found->is_object() ? *found : kEmpty;
}

// Decides whether a record counts toward "this is a sign-in log". This is separate from whether
// graph_sign_in can read it: a record may be read yet not count, or count yet be skipped for its
// date.
bool looks_like_sign_in(const json& record) {
    return record.is_object() && record.contains("createdDateTime") &&
           (record.contains("ipAddress") || record.contains("appDisplayName") ||
            record.contains("userPrincipalName")) &&
           !record.contains("auditData") && !record.contains("AuditData");
}

// The signIn resource's properties (Graph beta: sessionId and uniqueTokenIdentifier are beta's).
std::optional<SignIn> graph_sign_in(const json& record) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    SignIn s;
    // A missing or unparseable createdDateTime rejects the record, which the caller counts as a
    // bad row.
    s.time = parse_iso_datetime(member_text(record, "createdDateTime"));
    if (!s.time) {
        return std::nullopt;
    }
    s.request_id = member_text(record, "id");
    s.user = member_text(record, "userPrincipalName");
    s.app = member_text(record, "appDisplayName");
    s.client_app = member_text(record, "clientAppUsed");
    s.user_agent = member_text(record, "userAgent");
    s.address = member_text(record, "ipAddress");
    // signInLocation: city, state, countryOrRegion.
    const json& location = member_object(record, "location");
    for (const char* part : {"city", "state", "countryOrRegion"}) {
        // Empty parts are dropped. A location with only a city and a country gives "city,
        // country".
        append_part(s.location, member_text(location, part), ", ");
    }
    // deviceDetail: operatingSystem, browser, displayName, deviceId, isCompliant, isManaged,
    // trustType.
    const json& device = member_object(record, "deviceDetail");
    s.device = device_text(member_text(device, "operatingSystem"), member_text(device, "browser"),
                           member_text(device, "displayName"), member_text(device, "deviceId"),
                           member_text(device, "isCompliant"), member_text(device, "isManaged"),
                           member_text(device, "trustType"));
    // signInStatus: errorCode (0 for a success), failureReason.
    const json& status = member_object(record, "status");
    s.status =
        status_text({}, member_text(status, "errorCode"), member_text(status, "failureReason"));
    // authenticationDetails: each step's authenticationMethod and
    // authenticationStepResultDetail; else authenticationMethodsUsed.
    if (const auto details = record.find("authenticationDetails");
        details != record.end() && details->is_array()) {
        for (const json& step : *details) {
            if (step.is_object()) {
                std::string method = member_text(step, "authenticationMethod");
                // "false" matches both a boolean false (written by dump) and the string "false".
                if (const std::string ok = member_text(step, "succeeded");
                    !method.empty() && ok == "false") {
                    method += " (failed)";
                }
                append_part(s.auth_method, method);
                // Methods and results are appended separately, with empty values skipped, so the
                // two lists need not line up step by step.
                append_part(s.auth_result, member_text(step, "authenticationStepResultDetail"));
            }
        }
    }
    // Used only when authenticationDetails gave no method at all.
    if (const auto used = record.find("authenticationMethodsUsed");
        s.auth_method.empty() && used != record.end() && used->is_array()) {
        for (const json& method : *used) {
            if (method.is_string()) {
                append_part(s.auth_method, method.get_ref<const std::string&>());
            }
        }
    }
    s.auth_requirement = member_text(record, "authenticationRequirement");
    s.conditional_access = member_text(record, "conditionalAccessStatus");
    // riskLevelAggregated, riskLevelDuringSignIn, riskState.
    append_labelled(s.risk, "aggregated ", member_text(record, "riskLevelAggregated"));
    append_labelled(s.risk, "during sign-in ", member_text(record, "riskLevelDuringSignIn"));
    append_labelled(s.risk, "state ", member_text(record, "riskState"));
    s.session_id = member_text(record, "sessionId");
    s.token_id = member_text(record, "uniqueTokenIdentifier");
    // isInteractive, else signInEventTypes.
    if (const std::string interactive = member_text(record, "isInteractive");
        !interactive.empty()) {
        s.interactive = interactive == "true" ? "interactive" : "non-interactive";
    } else if (const auto types = record.find("signInEventTypes");
               types != record.end() && types->is_array()) {
        for (const json& type : *types) {
            if (type == "interactiveUser") {
                s.interactive = "interactive";
            } else if (type == "nonInteractiveUser") {
                s.interactive = "non-interactive";
            }
        }
    }
    return s;
}

// One record at `position` (from 1); whether it looks like a sign-in at all.
bool add_graph_record(const json& record, uint32_t position, SignInLog& log) {
    // A record is either added or counted as a bad row. The return value is decided separately, by
    // the record's shape.
    if (std::optional<SignIn> s = graph_sign_in(record)) {
        s->source = log.source;
        s->position = position;
        log.signins.push_back(std::move(*s));
    } else {
        ++log.bad_rows;
    }
    return looks_like_sign_in(record);
}

void no_sign_in(const SignInLog& log, bool lines) {
    throw SignInLogError(
        log.source + ": " + kNotSignInLog +
        (lines ? " (no line is a signIn object)" : " (no record is a signIn object)"));
}

void add_graph_records(const json& records, SignInLog& log) {
    uint32_t position = 0;
    // An empty array counts as sign-in-bearing, so an empty export is not an error.
    bool any_sign_in = records.empty();
    for (const json& record : records) {
        // The call comes before "||" so that every record is added even after a sign-in was found.
        any_sign_in = add_graph_record(record, ++position, log) || any_sign_in;
    }
    if (!any_sign_in) {
        no_sign_in(log, false);
    }
}

void read_graph_json(const std::string& text, SignInLog& log) {
    // Parsing without exceptions marks a failure as discarded. Several objects on separate lines
    // do not parse as one document, which sends them to the line reader below.
    json document = json::parse(text, nullptr, false);
    if (!document.is_discarded()) {
        if (document.is_array()) {
            log.format = SignInLogFormat::graph_array;
            add_graph_records(document, log);
            return;
        }
        if (const auto value = document.find("value");
            document.is_object() && value != document.end() && value->is_array()) {
            log.format = SignInLogFormat::graph_page;
            add_graph_records(*value, log);
            return;
        }
        // A single sign-in object is read as a one-line JSON lines file; any other lone document
        // is rejected.
        if (looks_like_sign_in(document)) {
            log.format = SignInLogFormat::json_lines;
            add_graph_record(document, 1, log);
            return;
        }
        throw SignInLogError(log.source + ": " + kNotSignInLog);
    }
    // JSON lines: one object per line, each read into its sign-in at once, so that a large file
    // is never held as one document; a line that is not JSON is a bad row.
    size_t parsed = 0;
    uint32_t position = 0;
    bool any_sign_in = false;
    std::string first_error;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        // When parsing fails, the record stays null. graph_sign_in then counts it as a bad row and
        // looks_like_sign_in rejects it, while the position still advances once per non-blank
        // line.
        json record;
        try {
            record = json::parse(line);
            ++parsed;
        } catch (const json::exception& e) {  // not JSON, or a number out of range
            if (first_error.empty()) {
                first_error = e.what();
            }
        }
        any_sign_in = add_graph_record(record, ++position, log) || any_sign_in;
    }
    // When no line parses at all, the first parser message is reported instead of the sign-in
    // message.
    if (parsed == 0) {
        throw SignInLogError(log.source + ": not valid JSON: " + first_error);
    }
    log.format = SignInLogFormat::json_lines;
    if (!any_sign_in) {
        no_sign_in(log, true);
    }
}

}  // namespace

const char* sign_in_format_name(SignInLogFormat format) {
    switch (format) {
        case SignInLogFormat::portal_csv:
            return "Entra ID portal CSV";
        case SignInLogFormat::graph_page:
            return "Graph signIns page";
        case SignInLogFormat::graph_array:
            return "Graph signIns array";
        case SignInLogFormat::json_lines:
            return "Graph signIns JSON lines";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::optional<SignInLogFormat> sniff_sign_in_log(std::string_view head) {
    // The head may be only the start of a file, so the checks on it are textual and no JSON parse
    // is attempted.
    return sniff_text(decoded(head));
}

std::optional<SignInLogFormat> sniff_sign_in_log_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // At most 64 KiB is read; gcount shrinks the buffer to what the file held. An unopenable path
    // gives nullopt.
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return sniff_sign_in_log(head);
}

SignInLog parse_sign_in_log(std::string_view bytes, const std::string& source) {
    SignInLog log;
    log.source = source;
    // Unlike sniffing, text that looks like JSON here goes to the parser without the text checks.
    // The parse then decides the format or the error.
    const std::string text = decoded(bytes);
    if (trim(text).empty()) {
        throw SignInLogError(source + ": the file is empty: " + kNotSignInLog);
    }
    if (starts_json(text)) {
        read_graph_json(text, log);
        return log;
    }
    // Non-JSON text without the date column in its header line is rejected before any CSV parse.
    if (header_line(text).find(kDate) == std::string_view::npos) {
        throw SignInLogError(source + ": " + kNotSignInLog);
    }
    log.format = SignInLogFormat::portal_csv;
    read_portal_csv(text, log);
    return log;
}

SignInLog read_sign_in_log(const std::filesystem::path& path, const std::string& source) {
    // This name becomes the log's source, used in every message and in each SignIn.
    const std::string name = source.empty() ? path.string() : source;
    std::string bytes;
    try {
        bytes = file_io::read_whole_file(path);
    } catch (const file_io::FileError& e) {
        // File read failures become SignInLogError, so callers catch a single type.
        throw SignInLogError(name + ": " + e.reason());
    }
    return parse_sign_in_log(bytes, name);
}

std::string sign_in_log_note(const SignInLog& log) {
    const size_t n = log.signins.size();
    // Example: "a.csv: 3 sign-ins (Entra ID portal CSV); 1 unreadable row skipped". Other formats
    // say "records".
    std::string note = log.source + ": " + std::to_string(n) + (n == 1 ? " sign-in" : " sign-ins") +
                       " (" + sign_in_format_name(log.format) + ")";
    if (log.bad_rows > 0) {
        const bool csv = log.format == SignInLogFormat::portal_csv;
        note += "; " + std::to_string(log.bad_rows) + " unreadable " +
                (csv ? (log.bad_rows == 1 ? "row" : "rows")
                     : (log.bad_rows == 1 ? "record" : "records")) +
                " skipped";
    }
    return note;
}

size_t add_sign_ins(std::vector<SignIn>& signins, std::vector<SignIn> more) {
    // The key is request ID and time, with a missing time treated as 0. The set is rebuilt from
    // the existing list on each call.
    std::set<std::pair<std::string, int64_t>> known;
    for (const SignIn& s : signins) {
        if (!s.request_id.empty()) {
            known.emplace(s.request_id, s.time.value_or(0));
        }
    }
    size_t repeats = 0;
    for (SignIn& s : more) {
        // Sign-ins without a request ID are always kept. Repeats inside `more` are dropped too,
        // because each kept key is added to the set.
        if (!s.request_id.empty() && !known.emplace(s.request_id, s.time.value_or(0)).second) {
            ++repeats;
            continue;
        }
        signins.push_back(std::move(s));
    }
    return repeats;
}

std::string repeats_note(size_t repeats) {
    return std::to_string(repeats) + (repeats == 1 ? " sign-in" : " sign-ins") +
           " loaded before left out (same request ID and time)";
}

// `names` runs parallel to `paths`; a missing or empty name falls back to the path. A file that
// fails throws out of the loop, and everything loaded so far is lost with the local result.
SignInLoad load_sign_in_logs(const std::vector<std::filesystem::path>& paths,
                             const std::vector<std::string>& names) {
    SignInLoad load;
    size_t repeats = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        SignInLog log = read_sign_in_log(paths[i], i < names.size() ? names[i] : std::string());
        load.notes.push_back(sign_in_log_note(log));
        repeats += add_sign_ins(load.signins, std::move(log.signins));
    }
    if (repeats > 0) {
        // Per-file notes come first in file order; the single repeats note comes last.
        load.notes.push_back(repeats_note(repeats));
    }
    return load;
}

void attach_sign_ins(AccessLog& log, const AuditView& view, std::vector<SignIn> signins) {
    // The sign-ins and the address list are replaced even when the function returns early, so no
    // addresses from an earlier view remain.
    log.signins = std::move(signins);
    log.view_addresses.clear();
    if (log.signins.empty() || !view.table) {
        return;
    }
    const auto index = view.table->find("ClientIPAddress");
    // Addresses are read only from a text column; a missing column or one stored as instants
    // leaves the list empty.
    if (!index || view.table->column(*index).is_instant) {
        return;
    }
    const TextColumn& addresses = view.table->column(*index).text;
    std::unordered_set<TextId> seen;
    std::string scratch;
    for (uint32_t row : view.rows) {
        if (addresses.is_missing(row)) {
            continue;
        }
        const std::string_view address = addresses.read(row, scratch);
        // Missing cells, empty addresses and "N/A" are left out of the list.
        if (address.empty() || address == "N/A") {
            continue;
        }
        const TextId id = log.texts.intern(address);
        // Interning maps equal texts to one TextId, so each address appears once, in the order the
        // view's rows first show it.
        if (seen.insert(id).second) {
            log.view_addresses.push_back(id);
        }
    }
}
