// Feeds arbitrary bytes through the JSON record scanner (Graph pages, Management Activity API
// arrays, JSON lines), with one and with several threads, and through the whole import, as JSON
// and as the RawEventData of a CloudAppEvents export. Every record's AuditData cell must be an
// object's bytes of the input, and both thread counts must find the same records; the accessed
// items and actions read during the load must be those built from the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "audit/audit_import.h"
#include "audit/json_records.h"
#include "audit/operation_columns.h"
#include "same_access_log.h"

namespace {

std::string cells(const AuditTable& table) {
    std::string out;
    for (const auto& column : table.columns()) {
        for (size_t r = 0; r < table.row_count(); ++r) {
            out += column.text.cell(r).value_or("<missing>");
            out += '\x1e';
        }
    }
    return out;
}

void check(const JsonRecordsResult& result, std::string_view text) {
    if (!result.ok()) {
        if (result.error.empty()) {
            std::abort();  // a failed read always says why
        }
        return;
    }
    const AuditTable& table = *result.table;
    const TextColumn& audit = table.column(*table.find("AuditData")).text;
    for (size_t r = 0; r < table.row_count(); ++r) {
        const std::string_view cell = audit.text(r);
        if (cell.empty() || cell.front() != '{' || cell.back() != '}' ||
            cell.data() < text.data() || cell.data() + cell.size() > text.data() + text.size()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    const std::string_view text(*bytes);
    const JsonRecordsResult one = read_json_records(bytes, text, 1);
    const JsonRecordsResult three = read_json_records(bytes, text, 3);
    check(one, text);
    check(three, text);
    if (one.ok() != three.ok() || (one.ok() && cells(*one.table) != cells(*three.table))) {
        std::abort();
    }
    same_log_either_way(*bytes);
    std::string events = "Timestamp,ActionType,RawEventData\n2024-01-01T00:00:00Z,Op,\"";
    for (char c : text) {
        events += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    events += "\"\n";
    for (auto& exports : {std::vector<ExportBytes>{{"in.json", *bytes}},
                          std::vector<ExportBytes>{{"in.json", *bytes}, {"events.csv", events}}}) {
        const AuditImport loaded = import_audit_bytes(exports, 2);
        if (!loaded.ok() && loaded.error.empty()) {
            std::abort();
        }
        if (loaded.ok()) {
            (void)operation_columns(AuditView::whole(loaded.table));
        }
    }
    return 0;
}
