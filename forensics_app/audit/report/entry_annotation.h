#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "audit/audit_table.h"

// The report's tooltip text of an entry: the grid's tooltip lines, with `date_suffix` after the
// creation date and "Unknown" for a row without an Operation.
std::string report_tooltip_text(const AuditTable& table, uint32_t row,
                                std::string_view date_suffix);

// A JSON object of the row's cells that are not missing, in column order, DateTime left out.
std::string entry_details_json(const AuditTable& table, uint32_t row);

// Writes ` data-tooltip="…" onclick="showDetails(this)" data-fulldetails="…"` for the row, the
// attribute values encoded.
void append_entry_annotation(std::string& out, const AuditTable& table, uint32_t row,
                             std::string_view date_suffix);
