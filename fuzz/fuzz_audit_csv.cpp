// Feeds arbitrary bytes through the audit CSV reader, field derivation, grid ordering and entry
// texts, with one and with several threads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audit/audit_loader.h"
#include "audit/entry_text.h"
#include "audit/operation_columns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (unsigned threads : {1u, 3u}) {
        AuditLoadResult result = parse_audit_csv(bytes, threads);
        if (!result.ok()) {
            continue;
        }
        process_audit_data(*result.table, threads);
        update_display_dates(*result.table, true, "Europe/Paris");
        const auto view = AuditView::whole(result.table);
        for (const auto& column : operation_columns(view)) {
            for (uint32_t row : column.rows) {
                (void)entry_tooltip_text(*result.table, row);
                (void)entry_detail_fields(*result.table, row);
            }
        }
    }
    return 0;
}
