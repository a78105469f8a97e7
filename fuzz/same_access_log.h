/*
 * Imports the bytes once while an AccessLogDuringLoad collects during the load, then builds the
 * log again from the finished table. It then compares records, items and actions pairwise, in
 * order, aborting on the first difference.
 */
#pragma once

// The accessed items and actions read during a load (AccessLogDuringLoad) must be those that
// build_access_log builds from the loaded table; aborts where they differ.
#include <cstdlib>
#include <optional>
#include <string>

#include "audit/accessed_items.h"
#include "audit/audit_import.h"

inline void same_log_either_way(const std::string& bytes) {
    AccessLogDuringLoad during;
    const AuditImport loaded = import_audit_bytes({{"input.csv", bytes}}, 2, &during);
    // A failed import, or a collector that yields no log, is not a mismatch; nothing is compared
    // then.
    if (!loaded.ok()) {
        return;
    }
    const AuditView view = AuditView::whole(loaded.table);
    const std::optional<AccessLog> made = during.finish(view, {});
    if (!made) {
        return;
    }
    const AccessLog built = build_access_log(view, {}, {}, 2);
    // Counts are compared first, so the indexed loops below stay inside both logs.
    if (made->records.size() != built.records.size() || made->items.size() != built.items.size() ||
        made->actions.size() != built.actions.size()) {
        std::abort();
    }
    for (size_t i = 0; i < built.records.size(); ++i) {
        const AccessRecord& a = made->records[i];
        const AccessRecord& b = built.records[i];
        // Text fields are compared through each log's own text lookup rather than by id, since
        // each id belongs to its own log.
        if (a.row != b.row || a.time != b.time || a.unreadable != b.unreadable ||
            made->text(a.record_id) != built.text(b.record_id) ||
            made->text(a.client_ip) != built.text(b.client_ip) ||
            made->text(a.mailbox) != built.text(b.mailbox)) {
            std::abort();
        }
    }
    for (size_t i = 0; i < built.items.size(); ++i) {
        if (made->items[i].record != built.items[i].record ||
            made->text(made->items[i].message_id) != built.text(built.items[i].message_id)) {
            std::abort();
        }
    }
    for (size_t i = 0; i < built.actions.size(); ++i) {
        if (made->actions[i].row != built.actions[i].row ||
            made->detail(made->actions[i]) != built.detail(built.actions[i]) ||
            made->text(made->actions[i].client_ip) != built.text(built.actions[i].client_ip)) {
            std::abort();
        }
    }
}
