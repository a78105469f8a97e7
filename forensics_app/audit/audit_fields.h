#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

// What one row's AuditData document gives.
struct AuditFields {
    // The client address: nothing for a JSON null (a missing cell); "N/A" when not derivable.
    std::optional<std::string> client_ip = std::string("N/A");
    std::optional<int64_t> creation_time;  // UTC microseconds
    bool sync_access = false;              // MailAccessType is exactly "Sync"
    bool readable = false;                 // the text is a JSON object
    // With `with_record`: the members Id, Operation and UserId, when they are non-empty
    // strings, and RecordType (a number as its JSON text).
    std::optional<std::string> record_id;
    std::optional<std::string> operation;
    std::optional<std::string> user_id;
    std::optional<std::string> record_type;
};

// Derives the fields from a parsed document (anything but an object gives the defaults).
AuditFields derive_audit_fields(simdjson::dom::element document, bool with_record = false);
// Parses `text` (which needs simdjson::SIMDJSON_PADDING readable bytes after it) and derives.
AuditFields derive_audit_fields(simdjson::dom::parser& parser, std::string_view padded_text,
                                bool with_record = false);

// The address inside a ClientIP value: an IPv4 address without its ":port", a bracketed IPv6
// address without brackets and port; any other text unchanged.
std::string client_ip_address_from(std::string_view client_ip);

// The subject of the first affected item, else of Item; nothing when there is none.
std::optional<std::string> get_subject_from_audit_data(std::optional<std::string_view> cell);
// The Value of the first OperationProperties entry named "MailAccessType".
std::optional<std::string> get_mail_access_type_value(std::optional<std::string_view> cell);
