#pragma once

// Rewrites an audit export in the other layouts and encodings that real exports come in, so that
// tests and benchmarks can check that each loads like the original.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "audit/audit_table.h"

enum class ExportLayout {
    current,           // the table's own columns
    older_portal,      // CreationDate,UserIds,Operations,AuditData
    cmdlet,            // Search-UnifiedAuditLog | Export-Csv -NoTypeInformation
    cmdlet_with_type,  // the same with its "#TYPE ..." first line
};

enum class ExportEncoding { utf8, utf8_bom, utf16le_bom, windows1252 };

struct ExportVariant {
    ExportLayout layout = ExportLayout::current;
    ExportEncoding encoding = ExportEncoding::utf8;
    char separator = ',';
    size_t begin = 0;  // the rows [begin, end) of the table
    size_t end = SIZE_MAX;
    uint64_t result_count = 0;  // the cmdlet's ResultCount; 0: the number of rows written
};

// Writes the rows of a table as read from a current export (its file columns, before anything
// is derived) in the variant's layout and encoding, piece by piece. Characters that
// Windows-1252 lacks become '?'.
void write_export_variant(const AuditTable& raw, const ExportVariant& variant,
                          const std::function<void(std::string_view)>& sink);
std::string export_variant(const AuditTable& raw, const ExportVariant& variant);

// The rows [begin, end) of a table as an export of their own: its columns as they stand, CR LF
// line ends, as the per-IP split writes them.
std::string export_rows(const AuditTable& table, uint32_t begin, uint32_t end);
