/*
 * Reads fields out of audit JSON records with simdjson. derive_audit_fields takes a parsed
 * document, or parses padded text first, and fills an AuditFields with the record's identity,
 * client address, Sync access flag and creation time. The two cell accessors parse raw cell text
 * themselves and return the first item's subject or the MailAccessType value. Small helpers handle
 * member lookup, text rendering and the IPv4 and port checks that client_ip_address_from uses to
 * strip a port. Elements are views into their parser, so every value is copied into a std::string
 * before the parser goes away.
 */
#include "audit/audit_fields.h"

#include <cctype>
#include <new>

#include "audit/audit_json.h"
#include "common/date_time.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// The text of a member value: strings as they are, anything else as its JSON.
std::string value_text(element value) {
    // Only JSON strings succeed here; numbers, booleans, arrays and objects fall through to their
    // minified JSON, so 3 becomes "3".
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        return std::string(text);
    }
    return simdjson::minify(value);
}

std::optional<element> member(object obj, std::string_view key) {
    element value;
    // A missing key is an error, but a present null still yields an element, so callers test
    // is_null themselves.
    if (obj.at_key(key).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool is_ipv4(std::string_view s) {
    int parts = 0;
    size_t pos = 0;
    while (parts < 4) {
        size_t digits = 0;
        int value = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && digits < 4) {
            value = value * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        ++parts;
        if (parts < 4) {
            if (pos >= s.size() || s[pos] != '.') {
                return false;
            }
            ++pos;
        }
    }
    return pos == s.size();
}

bool is_port(std::string_view s) {
    // Only the digit count is checked, not the range, so "99999" counts as a port.
    if (s.empty() || s.size() > 5) {
        return false;
    }
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Parses a cell for the accessors, which may be given any text.
std::optional<object> parse_object(simdjson::dom::parser& parser, std::string_view text) {
    element doc;
    if (parse_audit_json_text(parser, text, doc) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    object obj;
    if (doc.get_object().get(obj) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return obj;
}

std::optional<std::string> mail_access_type(object obj) {
    auto properties = member(obj, "OperationProperties");
    simdjson::dom::array list;
    if (!properties || properties->get_array().get(list) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    // Non-object entries are skipped. The first entry named "MailAccessType" decides the result: a
    // missing or null Value gives nothing, without looking at later entries.
    for (element entry : list) {
        object entry_obj;
        if (entry.get_object().get(entry_obj) != simdjson::SUCCESS) {
            continue;
        }
        auto name = member(entry_obj, "Name");
        std::string_view name_text;
        if (name && name->get_string().get(name_text) == simdjson::SUCCESS &&
            name_text == "MailAccessType") {
            auto value = member(entry_obj, "Value");
            if (!value || value->is_null()) {
                return std::nullopt;
            }
            return value_text(*value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> non_empty_subject(object obj) {
    auto subject = member(obj, "Subject");
    std::string_view text;
    if (subject && subject->get_string().get(text) == simdjson::SUCCESS && !text.empty()) {
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

std::string client_ip_address_from(std::string_view client_ip) {
    if (!client_ip.empty() && client_ip.front() == '[') {
        const size_t close = client_ip.find(']');
        // At least one character must sit between the brackets: "[::1]:443" and "[::1]" give
        // "::1", while "[::1]x" is returned whole.
        if (close != std::string_view::npos && close > 1) {
            const std::string_view rest = client_ip.substr(close + 1);
            if (rest.empty() || (rest.front() == ':' && is_port(rest.substr(1)))) {
                return std::string(client_ip.substr(1, close - 1));
            }
        }
        return std::string(client_ip);
    }
    const size_t colon = client_ip.rfind(':');
    if (colon != std::string_view::npos && is_ipv4(client_ip.substr(0, colon)) &&
        is_port(client_ip.substr(colon + 1))) {
        return std::string(client_ip.substr(0, colon));
    }
    return std::string(client_ip);
}

static std::optional<std::string> non_empty_string(object obj, std::string_view key) {
    auto value = member(obj, key);
    std::string_view text;
    if (value && value->get_string().get(text) == simdjson::SUCCESS && !text.empty()) {
        return std::string(text);
    }
    return std::nullopt;
}

AuditFields derive_audit_fields(element document, bool with_record) {
    AuditFields fields;
    object obj;
    // For a document that is not an object, readable stays false and every field keeps its
    // default.
    if (document.get_object().get(obj) != simdjson::SUCCESS) {
        return fields;
    }
    fields.readable = true;
    if (with_record) {
        fields.record_id = non_empty_string(obj, "Id");
        fields.operation = non_empty_string(obj, "Operation");
        fields.user_id = non_empty_string(obj, "UserId");
        if (auto type = member(obj, "RecordType"); type && !type->is_null()) {
            fields.record_type = value_text(*type);
        }
    }
    // ClientIPAddress wins whenever the key exists, even as null, which leaves client_ip empty
    // without consulting ClientIP. ClientIP is read only when ClientIPAddress is absent, and its
    // port is stripped.
    if (auto address = member(obj, "ClientIPAddress")) {
        if (address->is_null()) {
            fields.client_ip.reset();
        } else {
            fields.client_ip = value_text(*address);
        }
    } else if (auto client_ip = member(obj, "ClientIP")) {
        std::string_view text;
        if (client_ip->get_string().get(text) == simdjson::SUCCESS && !text.empty()) {
            fields.client_ip = client_ip_address_from(text);
        }
    }
    // sync_access is touched only when a MailAccessType value exists: "Sync" sets it true, any
    // other text false.
    if (auto type = mail_access_type(obj)) {
        fields.sync_access = *type == "Sync";
    }
    if (auto creation = member(obj, "CreationTime")) {
        std::string_view text;
        // Empty text and "N/A" leave creation_time unset; otherwise parse_iso_datetime's result is
        // stored as it is.
        if (creation->get_string().get(text) == simdjson::SUCCESS && !text.empty() &&
            text != "N/A") {
            fields.creation_time = parse_iso_datetime(text);
        }
    }
    return fields;
}

AuditFields derive_audit_fields(simdjson::dom::parser& parser, std::string_view padded_text,
                                bool with_record) {
    element doc;
    // A parse failure returns default fields, with readable false.
    if (parse_audit_json(parser, padded_text, doc) != simdjson::SUCCESS) {
        return AuditFields{};
    }
    return derive_audit_fields(doc, with_record);
}

namespace {

std::optional<std::string> subject_from(std::optional<std::string_view> cell) {
    if (!cell) {
        return std::nullopt;
    }
    // Each call builds its own parser, so the accessors share no state across calls.
    simdjson::dom::parser parser;
    auto obj = parse_object(parser, *cell);
    if (!obj) {
        return std::nullopt;
    }
    if (auto items = member(*obj, "AffectedItems")) {
        simdjson::dom::array list;
        // Only the first AffectedItems entry counts. If it is not an object, the result is
        // nothing, with no fallback to Item. If it is an object without a subject, Item is tried
        // next.
        if (items->get_array().get(list) == simdjson::SUCCESS && list.size() > 0) {
            object first;
            if ((*list.begin()).get_object().get(first) != simdjson::SUCCESS) {
                return std::nullopt;
            }
            if (auto subject = non_empty_subject(first)) {
                return subject;
            }
        }
    }
    if (auto item = member(*obj, "Item")) {
        object item_obj;
        if (item->get_object().get(item_obj) == simdjson::SUCCESS) {
            return non_empty_subject(item_obj);
        }
    }
    return std::nullopt;
}

std::optional<std::string> mail_access_type_from(std::optional<std::string_view> cell) {
    if (!cell) {
        return std::nullopt;
    }
    simdjson::dom::parser parser;
    auto obj = parse_object(parser, *cell);
    if (!obj) {
        return std::nullopt;
    }
    return mail_access_type(*obj);
}

}  // namespace

// The accessors never fail: without memory to read the document there is no value either.
std::optional<std::string> get_subject_from_audit_data(std::optional<std::string_view> cell) {
    // Only bad_alloc is turned into no value; any other exception still propagates.
    try {
        return subject_from(cell);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> get_mail_access_type_value(std::optional<std::string_view> cell) {
    try {
        return mail_access_type_from(cell);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
