#pragma once

#include <cstdint>
#include <string>

// Writes a deterministic, realistic Purview audit-log export of `rows` data rows to `path`:
// MailItemsAccessed (Bind and Sync, Folders with FolderItems), Send and delete operations with
// AffectedItems subjects (commas, quotes, line breaks, non-ASCII), inbox rules with Parameters,
// logons with ClientIP and ports, a few dozen IPv4 and IPv6 addresses, and some rows with
// missing or broken AuditData.
void write_purview_export(const std::string& path, uint64_t rows, uint32_t seed = 1);
