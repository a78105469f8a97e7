#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <simdjson.h>

class AuditTable;

// One row as the load's pass over AuditData sees it: its parsed document and the cells the
// table will hold for it once the pass is done.
struct RowDocument {
    uint32_t row = 0;
    // The parsed AuditData; null when the cell is missing or is not JSON the parser reads.
    const simdjson::dom::element* document = nullptr;
    std::optional<int64_t> time;  // the DateTime cell
    std::string_view client_ip;   // the ClientIPAddress cell ("" when missing)
    std::string_view record_id;   // the RecordId cell
    std::string_view user;        // the UserId cell
    std::string_view operation;   // the operations column's cell
    bool operation_missing = true;
};

// Takes every row's document during the load's pass, so that work that reads the documents
// (the accessed items and the actions) is done without parsing them a second time. The rows
// come in parts, each part's in row order from one thread; parts run at the same time.
class RowDocumentSink {
  public:
    virtual ~RowDocumentSink() = default;
    // Before the pass, with the table as it was read (its derived columns not yet made). False:
    // the sink takes nothing from this table.
    virtual bool begin(const AuditTable& table, unsigned parts) = 0;
    virtual void take(unsigned part, const RowDocument& row) = 0;
};
