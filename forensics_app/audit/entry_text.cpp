/*
 * Builds the texts shown for one AuditTable row: a tooltip, a details list and a details title.
 * Each reads cells through table.cell and draws the mail access type and the subject from the
 * row's AuditData cell. The mail access type comes from one shared helper, so the tooltip and the
 * list agree on when it appears.
 */
#include "audit/entry_text.h"

#include "audit/audit_fields.h"

namespace {

std::string cell_or_na(const AuditTable& table, uint32_t row, std::string_view column) {
    auto cell = table.cell(row, column);
    return cell ? std::string(*cell) : std::string("N/A");
}

// Only a row whose Operation cell is exactly MailItemsAccessed gets a type. A missing Operation
// cell compares unequal and yields nothing, as does an absent or empty value read from AuditData.
std::optional<std::string> mail_access_type_of(const AuditTable& table, uint32_t row) {
    if (table.cell(row, "Operation") != std::optional<std::string_view>("MailItemsAccessed")) {
        return std::nullopt;
    }
    auto value = get_mail_access_type_value(table.cell(row, "AuditData"));
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string entry_tooltip_text(const AuditTable& table, uint32_t row) {
    std::string text = "Operation: " + cell_or_na(table, row, "Operation");
    text += "\nCreation Date: " + cell_or_na(table, row, "CreationDate");
    text += "\nClient IP: " + cell_or_na(table, row, "ClientIPAddress");
    if (auto type = mail_access_type_of(table, row)) {
        text += "\nMail Access Type: " + *type;
    }
    if (auto subject = get_subject_from_audit_data(table.cell(row, "AuditData"))) {
        text += "\nSubject: " + *subject;
    }
    text += "\nRecord ID: " + cell_or_na(table, row, "RecordId");
    return text;
}

std::vector<EntryField> entry_detail_fields(const AuditTable& table, uint32_t row) {
    std::vector<EntryField> fields;
    static constexpr std::string_view kFirst[] = {"Operation", "CreationDate", "ClientIPAddress"};
    for (std::string_view name : kFirst) {
        if (auto cell = table.cell(row, name)) {
            fields.push_back({std::string(name), std::string(*cell), false});
        }
    }
    const auto type = mail_access_type_of(table, row);
    if (type) {
        fields.push_back({"Mail Access Type", *type, false});
    }
    // Every remaining column, in table order, is added except instant columns, the three fields
    // already listed and missing cells. MailAccessType is also skipped when the derived type was
    // already added, so no field appears twice.
    for (const auto& column : table.columns()) {
        const std::string& name = column.name;
        if (column.is_instant || name == "Operation" || name == "CreationDate" ||
            name == "ClientIPAddress" || (type && name == "MailAccessType") ||
            column.text.is_missing(row)) {
            continue;
        }
        fields.push_back({name, std::string(column.text.text(row)), name == "AuditData"});
    }
    return fields;
}

std::string entry_details_title(const AuditTable& table, uint32_t row) {
    if (auto subject = get_subject_from_audit_data(table.cell(row, "AuditData"))) {
        return "\"" + *subject + "\"";
    }
    return "Entry Details";
}
