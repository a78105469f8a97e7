// Feeds arbitrary text as an AuditData document to the field derivation and both accessors.
#include <cstddef>
#include <cstdint>
#include <string>

#include <simdjson.h>

#include "audit/audit_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    (void)derive_audit_fields(parser, std::string_view(padded.data(), padded.size()));
    (void)get_subject_from_audit_data(text);
    (void)get_mail_access_type_value(text);
    (void)client_ip_address_from(text);
    return 0;
}
