#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audit/audit_table.h"
#include "audit/row_documents.h"
#include "audit/time_zones.h"
#include "common/access_log.h"

// How far a build has got: MailItemsAccessed rows read of all; called now and then, from any of
// the threads the build uses.
using AccessLogProgress = std::function<void(size_t rows_done, size_t rows_total)>;

// The accessed items of a view: its MailItemsAccessed rows (chosen as the identifier hand-off
// chooses them) read into one record each, one item per folder item of a Bind record and one per
// folder of a Sync record (Folders, or Item.ParentFolder in the older layout), and the coverage of
// the view. Only those rows' AuditData is parsed. `export_gaps` are the load's findings, carried
// into the coverage. A record whose AuditData is missing, not a JSON object, or whose Folders
// cannot be walked is marked unreadable; whatever items it did name are kept. `threads` 0 means
// one per core.
AccessLog build_access_log(const AuditView& view, const std::vector<std::string>& export_gaps,
                           const AccessLogProgress& progress = {}, unsigned threads = 0);

// The same log as build_access_log of the whole table, made while the table loads: given to the
// load (import_audit_exports) as its RowDocumentSink, it reads the MailItemsAccessed records and
// the actions from the documents the load parses anyway, so that none is parsed twice.
class AccessLogDuringLoad final : public RowDocumentSink {
  public:
    AccessLogDuringLoad();
    ~AccessLogDuringLoad() override;
    AccessLogDuringLoad(const AccessLogDuringLoad&) = delete;
    AccessLogDuringLoad& operator=(const AccessLogDuringLoad&) = delete;

    bool begin(const AuditTable& table, unsigned parts) override;
    void take(unsigned part, const RowDocument& row) override;

    // The log of `view`, as build_access_log(view, export_gaps) builds it, once the load is
    // done. Nothing when the view is not every row of the loaded table in order, or when the
    // load gave no documents (several files, no AuditData, a failed load): the log must then be
    // built from the table. What was read is handed over once.
    std::optional<AccessLog> finish(const AuditView& view,
                                    const std::vector<std::string>& export_gaps);

  private:
    struct Part;
    std::vector<std::unique_ptr<Part>> parts_;
    size_t rows_ = 0;
};

// The log of `view`: what `during` read while its table loaded where that is the view's log,
// else built from the table (build_access_log).
AccessLog access_log_of(const AuditView& view, const std::vector<std::string>& export_gaps,
                        AccessLogDuringLoad& during);

// The store Ids of a log's items. The log keeps an item's store Id only when the item has no
// InternetMessageId (the Id is then all the item is known by); the others are read again from
// their record's AuditData in `table`, the table the log was built from, a record at a time (the
// last record read is kept, so items in log order cost one parse per record).
class StoreIds {
  public:
    StoreIds(const AccessLog& log, const AuditTable* table);
    ~StoreIds();
    StoreIds(const StoreIds&) = delete;
    StoreIds& operator=(const StoreIds&) = delete;
    // The item's store Id as recorded; empty when it has none or its record cannot be read.
    std::string_view item_id(uint32_t item);

  private:
    struct Reader;
    const AccessLog& log_;
    std::unique_ptr<Reader> reader_;
    std::vector<uint32_t> first_item_;  // per record: the index of its first item
    std::optional<uint32_t> record_;    // the record whose Ids ids_ holds
    std::vector<std::string> ids_;
};

// The text in the message-identifier column of a Sync item.
inline constexpr const char* kWholeFolderPresumedRead = "whole folder presumed read";

// The columns of the accessed-items view, its CSV export included.
enum class AccessedColumn {
    time,
    mailbox,
    user,
    client_ip,
    network,
    session,
    client,
    access_type,
    throttled,
    folder_path,
    message_id,
    size,
    record_id,
};
inline constexpr std::array<const char*, 13> kAccessedColumnHeadings = {
    "Time",        "Mailbox",   "User",        "Client IP",         "Network", "Session",  "Client",
    "Access Type", "Throttled", "Folder Path", "InternetMessageId", "Size",    "Record ID"};

class IpContextSource;

// The network of each distinct client address of some items (as recorded -> ip_context_text),
// looked up once per address and shared by the view and its exports.
struct NetworkKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using ItemNetworks = std::unordered_map<std::string, std::string, NetworkKeyHash, std::equal_to<>>;
ItemNetworks item_networks(const AccessLog& log, const IpContextSource& source);
// The item's client address's entry in `networks`; empty without one.
std::string_view item_network(const AccessLog& log, const AccessedItem& item,
                              const ItemNetworks* networks);

// Item times as the audit tab shows them: UTC, or the chosen zone while the local display is
// on. Not thread-safe (it keeps the zone's current offset).
class ItemTimeFormat {
  public:
    ItemTimeFormat(bool local, const std::string& zone);
    // "YYYY-MM-DDTHH:MM:SS" in the display zone; "N/A" without a time.
    std::string display(std::optional<int64_t> time);
    // ISO 8601 with the display zone's offset, e.g. 2024-01-01T11:00:00+01:00; empty without a
    // time.
    std::string iso(std::optional<int64_t> time);
    // The same format with a zone of its own, for another thread (a format remembers the last
    // offset it found).
    ItemTimeFormat fresh() const { return ItemTimeFormat(local_, zone_); }

  private:
    int offset_seconds(int64_t time);
    bool local_ = false;
    std::string zone_;
    std::optional<ZoneConverter> converter_;  // absent: UTC
};

// A cell of the view as text. A Sync item shows kWholeFolderPresumedRead as its identifier; the
// session is the record's context
// (SessionId, else AADSessionId); the throttled flag shows "Yes" or "No"; the time is
// `format.display`; the network is the client address's entry in `networks` (empty without one).
std::string accessed_item_cell(const AccessLog& log, const AccessedItem& item,
                               AccessedColumn column, ItemTimeFormat& format,
                               const ItemNetworks* networks = nullptr);
// The same, appended to `out`.
void append_accessed_item_cell(std::string& out, const AccessLog& log, const AccessedItem& item,
                               AccessedColumn column, ItemTimeFormat& format,
                               const ItemNetworks* networks = nullptr);
