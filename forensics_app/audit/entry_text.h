#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audit/audit_table.h"

// The lines shown when pointing at an entry: operation, creation date, client IP, the mail
// access type (MailItemsAccessed only), the subject (when there is one) and the record id.
// Missing cells read "N/A".
std::string entry_tooltip_text(const AuditTable& table, uint32_t row);

// One field of an entry's details list.
struct EntryField {
    std::string name;
    std::string value;
    bool is_audit_data = false;  // shown in a scrolled text area
};

// The details list: Operation, CreationDate, ClientIPAddress (where present), the mail access
// type of a MailItemsAccessed entry, then every other column in table order; missing cells and
// DateTime are left out.
std::vector<EntryField> entry_detail_fields(const AuditTable& table, uint32_t row);

// The details title: the subject in double quotes, or "Entry Details".
std::string entry_details_title(const AuditTable& table, uint32_t row);
