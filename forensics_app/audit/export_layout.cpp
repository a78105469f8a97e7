/*
 * Adapts a loaded AuditTable to the columns the grid expects and reads facts from it. It renames
 * aliased columns in place, sums up a cmdlet export's ResultIndex and ResultCount, and finds
 * required columns that are absent and words them as an error. It also recognizes a CloudAppEvents
 * table and rebuilds it in the portal's columns. is_cloud_app_events is the check that
 * cloud_app_events_as_export depends on.
 */
#include "audit/export_layout.h"

#include <charconv>

namespace {

// Returns the largest cell that is wholly an unsigned decimal number. Empty cells, text such as
// "12a", a sign or a value past uint64_t make from_chars fail or stop short, and those cells are
// skipped. Example: cells "3", "", "17", "x" give 17. An absent or instant column, or one with no
// numeric cell, gives nothing.
std::optional<uint64_t> highest_number(const AuditTable& table, std::string_view name) {
    const auto index = table.find(name);
    if (!index || table.column(*index).is_instant) {
        return std::nullopt;
    }
    const TextColumn& column = table.column(*index).text;
    std::optional<uint64_t> highest;
    std::string scratch;
    for (size_t r = 0; r < column.size(); ++r) {
        const std::string_view text = column.read(r, scratch);
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size() &&
            (!highest || value > *highest)) {
            highest = value;
        }
    }
    return highest;
}

}  // namespace

std::vector<std::string> apply_column_aliases(AuditTable& table) {
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"Operations", "Operation"}, {"UserIds", "UserId"}, {"Identity", "RecordId"}};
    std::vector<std::string> renamed;
    for (const auto& [alias, name] : kAliases) {
        // An alias is renamed only when the usual name is absent, so a table holding both keeps
        // both unchanged. Only the renames that succeed are reported.
        if (!table.has(name) && table.rename_column(alias, std::string(name))) {
            renamed.push_back(std::string(alias) + " \u2192 " + std::string(name));
        }
    }
    return renamed;
}

std::optional<ResultRange> cmdlet_result_range(const AuditTable& table) {
    // Both columns must yield a number. Example: ResultIndex cells 1 to 5000 and ResultCount cells
    // 12000 give {5000, 12000}.
    const auto index = highest_number(table, "ResultIndex");
    const auto count = highest_number(table, "ResultCount");
    if (!index || !count) {
        return std::nullopt;
    }
    return ResultRange{*index, *count};
}

std::vector<std::string> missing_grid_columns(const AuditTable& table) {
    std::vector<std::string> missing;
    for (const char* name : {"RecordId", "Operation", "CreationDate", "ClientIPAddress"}) {
        if (!table.has(name)) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

std::string missing_columns_message(const std::vector<std::string>& missing) {
    std::string text = "Missing one or more required columns: ";
    for (size_t i = 0; i < missing.size(); ++i) {
        text += (i ? ", " : "") + missing[i];
    }
    return text + ". Please check your CSV.";
}

bool is_cloud_app_events(const AuditTable& table) {
    return !table.has("AuditData") && table.has("RawEventData") && table.has("Timestamp") &&
           table.has("ActionType");
}

std::shared_ptr<AuditTable> cloud_app_events_as_export(const AuditTable& table) {
    auto out = std::make_shared<AuditTable>();
    const size_t rows = table.row_count();
    out->set_row_count(rows);
    for (const char* name : {"RecordId", "CreationDate", "RecordType", "Operation", "UserId"}) {
        out->set_text_column(name, TextColumn::missing(rows));
    }
    // Expects a table that is_cloud_app_events accepts, so RawEventData is present. If that column
    // holds instants, AuditData is left all missing.
    const AuditTable::Column& raw = table.column(*table.find("RawEventData"));
    out->set_text_column("AuditData", raw.is_instant ? TextColumn::missing(rows) : raw.text);
    for (const char* name : {"AssociatedAdminUnits", "AssociatedAdminUnitsNames"}) {
        out->set_text_column(name, TextColumn::missing(rows));
    }
    return out;
}
