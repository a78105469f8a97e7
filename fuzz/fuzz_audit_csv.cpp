// Feeds arbitrary bytes through the audit import (encoding detection and decoding, the CSV
// reader, column aliases, field derivation, and merging with duplicate removal), grid ordering
// and entry texts, with one and with several threads. The input is also split in two at a place
// its first byte chooses, and the halves are loaded as two overlapping exports. The accessed items
// and actions read during the load must be those built from the loaded table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/entry_text.h"
#include "audit/operation_columns.h"
#include "same_access_log.h"

namespace {

void walk(const AuditImport& loaded) {
    if (!loaded.ok()) {
        if (loaded.error.empty() && !loaded.cancelled) {
            std::abort();  // a failed load always says why
        }
        return;
    }
    AuditTable& table = *loaded.table;
    update_display_dates(table, true, "Europe/Paris");
    const auto view = AuditView::whole(loaded.table);
    std::string scratch;
    for (const auto& column : table.columns()) {
        if (column.is_instant) {
            continue;
        }
        for (size_t r = 0; r < table.row_count(); ++r) {
            // A cell read without keeping it reads the same as one kept.
            if (column.text.read(r, scratch) != column.text.text(r)) {
                std::abort();
            }
        }
    }
    for (const auto& column : operation_columns(view)) {
        for (uint32_t row : column.rows) {
            (void)entry_tooltip_text(table, row);
            (void)entry_detail_fields(table, row);
        }
    }
    (void)duplicates_summary(loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (unsigned threads : {1u, 3u}) {
        walk(import_audit_bytes({{"input.csv", bytes}}, threads));
    }
    same_log_either_way(bytes);
    if (size > 1) {
        const size_t cut = 1 + data[0] % (size - 1);
        walk(import_audit_bytes({{"first.csv", bytes.substr(0, cut)}, {"second.csv", bytes}}, 2));
    }
    return 0;
}
