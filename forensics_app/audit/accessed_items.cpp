#include "audit/accessed_items.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <iterator>
#include <thread>

#include "audit/audit_json.h"
#include "audit/mailbox_actions.h"
#include "audit/message_ids.h"
#include "audit/parallel_parts.h"
#include "audit/row_documents.h"
#include "common/date_time.h"
#include "network/ip_context.h"

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The table's columns a build reads.
struct Columns {
    const TextColumn* audit_data = nullptr;
    const TextColumn* client_ip = nullptr;
    const TextColumn* record_id = nullptr;
    const TextColumn* user_id = nullptr;
    const InstantColumn* time = nullptr;

    explicit Columns(const AuditTable& table) {
        auto text = [&](const char* name) -> const TextColumn* {
            const auto index = table.find(name);
            return index && !table.column(*index).is_instant ? &table.column(*index).text : nullptr;
        };
        audit_data = text("AuditData");
        client_ip = text("ClientIPAddress");
        record_id = text("RecordId");
        user_id = text("UserId");
        if (const auto index = table.find("DateTime"); index && table.column(*index).is_instant) {
            time = &table.column(*index).instants;
        }
    }
};

std::string_view cell_or_empty(const TextColumn* column, uint32_t row) {
    return column && !column->is_missing(row) ? column->text(row) : std::string_view();
}

// A JSON value as the texts a record keeps: a string as it is, another value as its JSON text,
// absent or null as nothing. `scratch` holds the text of a value that is not a string.
std::string_view value_view(element value, std::string& scratch) {
    if (value.is_null()) {
        return {};
    }
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        return text;
    }
    scratch = simdjson::minify(value);
    return scratch;
}

std::optional<uint64_t> count_value(element value) {
    uint64_t number = 0;
    if (value.get_uint64().get(number) == simdjson::SUCCESS) {
        return number;
    }
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS && !text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        text.size() < 19) {
        return std::stoull(std::string(text));
    }
    return std::nullopt;
}

// Parses rows' AuditData, one at a time: the document stays valid until the next row is parsed.
class DocumentReader {
  public:
    explicit DocumentReader(const TextColumn* audit_data) : audit_data_(audit_data) {}

    bool parse(uint32_t row, object& document) {
        if (!audit_data_ || audit_data_->is_missing(row)) {
            return false;
        }
        element root;
        return reader_.parse(audit_data_->read(row, cell_), cell_, root) == simdjson::SUCCESS &&
               root.get_object().get(document) == simdjson::SUCCESS;
    }

  private:
    const TextColumn* audit_data_;
    AuditJsonReader reader_;
    std::string cell_;
};

// Calls `on_folder(folder)` for each folder of a record's Folders that is an object; it returns
// false when the folder could not be walked whole. False when one was not an object or could
// not be walked.
template <typename OnFolder>
bool each_folder(array folders, OnFolder&& on_folder) {
    bool whole = true;
    for (element folder_element : folders) {
        object folder;
        if (folder_element.get_object().get(folder) != simdjson::SUCCESS) {
            whole = false;
            continue;
        }
        whole = on_folder(folder) && whole;
    }
    return whole;
}

// Walks a Bind record's Folders[].FolderItems[]: `on_folder(folder)` before a folder's items,
// `on_item(item)` for each item that is an object. False when something could not be walked (a
// folder or item that is not an object, FolderItems that is not an array).
template <typename OnFolder, typename OnItem>
bool walk_folder_items(array folders, OnFolder&& on_folder, OnItem&& on_item) {
    return each_folder(folders, [&](object folder) {
        element items_element;
        if (folder.at_key("FolderItems").get(items_element) != simdjson::SUCCESS) {
            return true;  // a folder named without items
        }
        array items;
        if (items_element.get_array().get(items) != simdjson::SUCCESS) {
            return false;
        }
        on_folder(folder);
        bool whole = true;
        for (element entry : items) {
            object folder_item;
            if (entry.get_object().get(folder_item) != simdjson::SUCCESS) {
                whole = false;
                continue;
            }
            on_item(folder_item);
        }
        return whole;
    });
}

// Reads one part of the view's MailItemsAccessed rows into a log of its own; the parts' logs are
// joined in row order afterwards.
class RecordReader {
  public:
    // Reads rows of the table whose columns these are, parsing their AuditData.
    RecordReader(const Columns& columns, AccessLog& out)
        : out_(out), columns_(&columns), documents_(columns.audit_data) {}
    // Reads rows whose documents and cells are given (RowDocumentSink).
    explicit RecordReader(AccessLog& out) : out_(out), documents_(nullptr) {}

    void read(uint32_t row) {
        object document;
        const bool parsed = documents_.parse(row, document);
        read(row_cells(row), parsed ? &document : nullptr);
    }

    // A row's record: `document` is its AuditData object, null when it could not be parsed.
    void read(const RowDocument& cells, const object* document) {
        TextPool& pool = out_.texts;
        AccessRecord& record = out_.records.emplace_back();
        const auto index = static_cast<uint32_t>(out_.records.size() - 1);
        record.row = cells.row;
        record.time = cells.time;
        record.client_ip = intern(cells.client_ip, kClientIpCell);
        record.user = intern(cells.user, kUserCell);
        // A record's Id is its own: added, not looked up.
        if (!document) {
            record.record_id = pool.add(cells.record_id);
            record.unreadable = true;
            record.unparsed = true;
            return;
        }
        const std::string_view id = read_context(*document, record);
        record.record_id = pool.add(id.empty() ? cells.record_id : id);
        const size_t first = out_.items.size();
        record.unreadable = !read_folders(*document, index, record.sync);
        record.items_named = static_cast<uint32_t>(out_.items.size() - first);
    }

  private:
    RowDocument row_cells(uint32_t row) const {
        RowDocument cells;
        cells.row = row;
        cells.time = columns_->time ? columns_->time->at(row) : std::nullopt;
        cells.client_ip = cell_or_empty(columns_->client_ip, row);
        cells.user = cell_or_empty(columns_->user_id, row);
        cells.record_id = cell_or_empty(columns_->record_id, row);
        return cells;
    }

    TextId intern(element value) { return out_.texts.intern(value_view(value, scratch_)); }
    TextId add(element value) { return out_.texts.add(value_view(value, scratch_)); }
    // A size, mostly a different number each time: an integer's digits are written here, as
    // JSON writes them, rather than through a text of the value.
    TextId add_size(element value) {
        uint64_t number = 0;
        if (value.get_uint64().get(number) != simdjson::SUCCESS) {
            return add(value);
        }
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        return out_.texts.add(std::string_view(digits, size_t(written.ptr - digits)));
    }

    // The record fields that are interned. Consecutive records mostly repeat each other's values,
    // so each field remembers its last text and is looked up only when that changes.
    enum Field {
        kUser,
        kOwnerUpn,
        kMailboxUpn,
        kMailboxGuid,
        kClientIp,
        kSession,
        kClientInfo,
        kAppId,
        kClientAppId,
        kAppAccessContext,
        kAadSession,
        kLogonType,
        kExternalAccess,
        kClientIpCell,
        kUserCell,
        kFieldCount
    };
    TextId intern(element value, Field field) { return intern(value_view(value, scratch_), field); }
    TextId intern(std::string_view text, Field field) {
        TextId& last = last_[field];
        if (last == 0 || out_.texts.text(last) != text) {
            last = out_.texts.intern(text);
        }
        return last;
    }

    // The record's own fields, in one pass over its members; returns its Id (valid until the next
    // record is read).
    std::string_view read_context(object document, AccessRecord& record) {
        std::string_view record_id;
        TextId owner_upn = 0;
        TextId mailbox_upn = 0;
        TextId mailbox_guid = 0;
        TextId client_ip_member = 0;
        for (const auto field : document) {
            const std::string_view key = field.key;
            TextId* target = nullptr;
            Field kind = kFieldCount;
            if (key == "Id") {
                record_id = value_view(field.value, id_scratch_);
            } else if (key == "UserId") {
                if (const TextId id = intern(field.value, kUser); id != 0) {
                    record.user = id;
                }
            } else if (key == "MailboxOwnerUPN") {
                target = &owner_upn, kind = kOwnerUpn;
            } else if (key == "MailboxUPN") {
                target = &mailbox_upn, kind = kMailboxUpn;
            } else if (key == "MailboxGuid") {
                target = &mailbox_guid, kind = kMailboxGuid;
            } else if (key == "ClientIP") {
                target = &client_ip_member, kind = kClientIp;
            } else if (key == "SessionId") {
                target = &record.session, kind = kSession;
            } else if (key == "ClientInfoString") {
                target = &record.client_info, kind = kClientInfo;
            } else if (key == "AppId") {
                target = &record.app_id, kind = kAppId;
            } else if (key == "ClientAppId") {
                target = &record.client_app_id, kind = kClientAppId;
            } else if (key == "AppAccessContext") {
                target = &record.app_access_context, kind = kAppAccessContext;
                object context;
                element session;
                if (field.value.get_object().get(context) == simdjson::SUCCESS &&
                    context.at_key("AADSessionId").get(session) == simdjson::SUCCESS) {
                    record.aad_session = intern(session, kAadSession);
                }
            } else if (key == "LogonType") {
                target = &record.logon_type, kind = kLogonType;
            } else if (key == "ExternalAccess") {
                target = &record.external_access, kind = kExternalAccess;
            } else if (key == "OperationCount") {
                record.operation_count = count_value(field.value);
            } else if (key == "OperationProperties") {
                read_operation_properties(field.value, record);
            }
            if (target && *target == 0) {
                *target = intern(field.value, kind);
            }
        }
        record.mailbox = owner_upn != 0 ? owner_upn : mailbox_upn != 0 ? mailbox_upn : mailbox_guid;
        const std::string_view ip = out_.text(record.client_ip);
        if ((ip.empty() || ip == "N/A") && client_ip_member != 0) {
            // No ClientIPAddress member: some records name the client under ClientIP.
            record.client_ip = client_ip_member;
        }
        return record_id;
    }

    // MailAccessType and IsThrottled: the first entry of each Name (case matters, as in the
    // grid's mail access type).
    void read_operation_properties(element value, AccessRecord& record) {
        array properties;
        if (value.get_array().get(properties) != simdjson::SUCCESS) {
            return;
        }
        bool have_type = false;
        bool have_throttled = false;
        for (element entry : properties) {
            object pair;
            std::string_view name;
            if (entry.get_object().get(pair) != simdjson::SUCCESS ||
                pair["Name"].get_string().get(name) != simdjson::SUCCESS) {
                continue;
            }
            element text;
            const bool has_value = pair.at_key("Value").get(text) == simdjson::SUCCESS;
            if (name == "MailAccessType" && !have_type) {
                have_type = true;
                record.access_type = has_value ? intern(text) : 0;
                record.sync = out_.text(record.access_type) == "Sync";
            } else if (name == "IsThrottled" && !have_throttled) {
                have_throttled = true;
                record.throttled =
                    has_value && equals_ignoring_case(value_view(text, scratch_), "True");
            }
        }
    }

    // Adds the record's items; false when its Folders could not be walked whole. A Sync record in
    // the older layout names its folder as Item.ParentFolder. An item's store Id is kept only when
    // it has no InternetMessageId (the store Id is then all it is known by; StoreIds reads the
    // others again).
    bool read_folders(object document, uint32_t record, bool sync) {
        array folders;
        if (document["Folders"].get_array().get(folders) != simdjson::SUCCESS) {
            object parent;
            if (sync && document.at_pointer("/Item/ParentFolder").get_object().get(parent) ==
                            simdjson::SUCCESS) {
                add_folder(record, parent);
                return true;
            }
            return false;
        }
        if (sync) {
            return each_folder(folders, [&](object folder) {
                add_folder(record, folder);
                return true;
            });
        }
        TextId path = 0;
        return walk_folder_items(
            folders,
            [&](object folder) {
                element path_element;
                path = folder.at_key("Path").get(path_element) == simdjson::SUCCESS
                           ? intern(path_element)
                           : 0;
            },
            [&](object folder_item) {
                AccessedItem& item = out_.items.emplace_back();
                item.record = record;
                item.folder_path = path;
                element store_id;
                bool has_store_id = false;
                for (const auto field : folder_item) {
                    if (field.key == "InternetMessageId") {
                        item.message_id = add(field.value);
                    } else if (field.key == "Id") {
                        store_id = field.value;
                        has_store_id = true;
                    } else if (field.key == "SizeInBytes") {
                        item.size = add_size(field.value);
                    } else if (field.key == "Subject") {
                        item.subject = intern(field.value);
                    }
                }
                if (item.message_id == 0 && has_store_id) {
                    item.item_id = add(store_id);
                }
            });
    }

    void add_folder(uint32_t record, object folder) {
        AccessedItem& item = out_.items.emplace_back();
        item.record = record;
        element path;
        if (folder.at_key("Path").get(path) == simdjson::SUCCESS) {
            item.folder_path = intern(path);
        }
    }

    AccessLog& out_;
    const Columns* columns_ = nullptr;
    DocumentReader documents_;
    std::string scratch_;
    std::string id_scratch_;
    TextId last_[kFieldCount] = {};
};

void time_span(const AuditView& view, const Columns& columns, AccessCoverage& coverage) {
    if (!columns.time) {
        return;
    }
    for (uint32_t row : view.rows) {
        const auto time = columns.time->at(row);
        if (!time) {
            continue;
        }
        coverage.first = coverage.first ? std::min(*coverage.first, *time) : *time;
        coverage.last = coverage.last ? std::max(*coverage.last, *time) : *time;
    }
}

// Moves a part's records and items behind the log's, its texts into the log's pool (adopted,
// not copied). Returns the ids its texts have in the log.
std::vector<TextId> join_part(AccessLog& log, AccessLog&& part) {
    std::vector<TextId> ids = log.texts.adopt(std::move(part.texts));
    const auto first_record = static_cast<uint32_t>(log.records.size());
    for (AccessRecord& record : part.records) {
        for (TextId* field : {&record.record_id, &record.mailbox, &record.user, &record.client_ip,
                              &record.session, &record.aad_session, &record.client_info,
                              &record.app_id, &record.client_app_id, &record.app_access_context,
                              &record.logon_type, &record.external_access, &record.access_type}) {
            *field = ids[*field];
        }
        log.records.push_back(record);
    }
    for (AccessedItem& item : part.items) {
        item.record += first_record;
        for (TextId* field :
             {&item.folder_path, &item.message_id, &item.item_id, &item.size, &item.subject}) {
            *field = ids[*field];
        }
        log.items.push_back(item);
    }
    return ids;
}

// Joins the parts' logs, in row order, into `log` (whose coverage is kept): the first part's
// log becomes it, the others are appended. After each part, `joined(part, ids)` is told the ids
// its texts have in the log (empty for the first part, whose ids stay).
void join_parts(AccessLog& log, std::vector<AccessLog>& results,
                const std::function<void(size_t, const std::vector<TextId>&)>& joined = {}) {
    AccessCoverage whole = std::move(log.coverage);
    log = std::move(results[0]);
    log.coverage = std::move(whole);
    size_t records = log.records.size();
    size_t items = log.items.size();
    for (size_t part = 1; part < results.size(); ++part) {
        records += results[part].records.size();
        items += results[part].items.size();
    }
    log.records.reserve(records);
    log.items.reserve(items);
    if (joined) {
        joined(0, {});
    }
    for (size_t part = 1; part < results.size(); ++part) {
        const std::vector<TextId> ids = join_part(log, std::move(results[part]));
        results[part] = AccessLog();
        if (joined) {
            joined(part, ids);
        }
    }
    count_records(log);
}

// Once a part's first records show how many items and texts a record brings, makes generous
// room for the rest, so that the part's vectors are not moved as they grow. Room never written
// costs no memory.
class RoomMaker {
  public:
    RoomMaker(AccessLog& log, size_t records) : log_(log), records_(records) {
        log.records.reserve(records);
    }
    void after_record() {
        if (log_.records.size() == kSample) {
            const double scale = 1.25 * double(records_) / double(kSample);
            log_.items.reserve(size_t(double(log_.items.size()) * scale));
            const auto texts = size_t(double(log_.texts.size()) * scale);
            log_.texts.reserve(texts, texts);
        }
    }

  private:
    static constexpr size_t kSample = 1024;
    AccessLog& log_;
    size_t records_;
};

}  // namespace

AccessLog build_access_log(const AuditView& view, const std::vector<std::string>& export_gaps,
                           const AccessLogProgress& progress, unsigned threads) {
    AccessLog log;
    AccessCoverage& coverage = log.coverage;
    coverage.export_gaps = export_gaps;
    if (!view.table) {
        return log;
    }
    const AuditTable& table = *view.table;
    const Columns columns(table);
    coverage.records = view.rows.size();
    time_span(view, columns, coverage);
    const AuditTable::Column* operations = find_operations_column(table);
    if (!operations) {
        return log;
    }
    AccessedAndActionRows rows = accessed_and_action_rows(view, *operations);
    const std::vector<uint32_t> selected = std::move(rows.accessed);
    const std::vector<uint32_t> action_rows = std::move(rows.actions);
    if (selected.empty()) {
        read_mailbox_actions(table, *operations, action_rows, log, threads);
        return log;
    }

    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    constexpr size_t kRowsPerPart = 8192;
    const unsigned parts = static_cast<unsigned>(
        std::min<size_t>(threads, (selected.size() + kRowsPerPart - 1) / kRowsPerPart));
    std::vector<AccessLog> results(parts);
    run_parts(parts, [&](unsigned part) {
        const size_t begin = selected.size() * part / parts;
        const size_t end = selected.size() * (part + 1) / parts;
        AccessLog& out = results[part];
        // The first part becomes the log: its room is for every part's, so that the others are
        // appended without moving it.
        RoomMaker room(out, part == 0 ? selected.size() : end - begin);
        RecordReader reader(columns, out);
        for (size_t i = begin; i < end; ++i) {
            reader.read(selected[i]);
            room.after_record();
            // Only the calling thread reports, for all parts alike.
            if (progress && part == 0 && (i - begin) % 4096 == 4095) {
                progress(std::min((i - begin + 1) * parts, selected.size()), selected.size());
            }
        }
    });
    join_parts(log, results);
    read_mailbox_actions(table, *operations, action_rows, log, threads);
    if (progress) {
        progress(selected.size(), selected.size());
    }
    return log;
}

// --- the same log, from the load's documents ----------------------------------------------

struct AccessLogDuringLoad::Part {
    AccessLog log;
    std::optional<RecordReader> records;
    std::optional<RoomMaker> room;
    // The actions' texts go into the part's own pool, adopted with the items' texts.
    MailboxActionReader actions{log.texts};
    size_t rows = 0;  // the part's rows
    size_t seen = 0;  // rows taken so far
    OperationKinds kinds;
};

AccessLogDuringLoad::AccessLogDuringLoad() = default;
AccessLogDuringLoad::~AccessLogDuringLoad() = default;

bool AccessLogDuringLoad::begin(const AuditTable& table, unsigned parts) {
    parts_.clear();
    rows_ = table.row_count();
    for (unsigned part = 0; part < parts; ++part) {
        auto& made = parts_.emplace_back(std::make_unique<Part>());
        made->records.emplace(made->log);
        // Which rows are MailItemsAccessed records is not known yet: room for every row (room
        // never written costs no memory).
        made->room.emplace(made->log, rows_);
        made->rows = rows_ * (part + 1) / parts - rows_ * part / parts;
    }
    return true;
}

void AccessLogDuringLoad::take(unsigned part, const RowDocument& row) {
    Part& out = *parts_[part];
    // Once the part's first rows show how many of its rows are actions, room is made for the
    // rest, so that the actions are not moved as they grow. The first part's actions become the
    // log's: its room is for every part's, so that the others are appended without moving it.
    constexpr size_t kSampleRows = 4096;
    if (++out.seen == kSampleRows) {
        const double rows = double(part == 0 ? rows_ : out.rows);
        out.actions.reserve(size_t(1.25 * double(out.actions.size()) * rows / kSampleRows));
    }
    if (row.operation_missing) {
        return;
    }
    const OperationKind kind = out.kinds.of(row.operation);
    if (kind == OperationKind::neither) {
        return;
    }
    object document;
    const bool is_object =
        row.document && row.document->get_object().get(document) == simdjson::SUCCESS;
    if (kind == OperationKind::accessed) {
        out.records->read(row, is_object ? &document : nullptr);
        out.room->after_record();
    } else if (is_object) {
        out.actions.read(row.row, row.operation, *action_kind(row.operation), document, row.time,
                         row.client_ip);
    }
}

std::optional<AccessLog> AccessLogDuringLoad::finish(const AuditView& view,
                                                     const std::vector<std::string>& export_gaps) {
    // Whatever is read is handed over or let go once.
    const std::vector<std::unique_ptr<Part>> parts = std::move(parts_);
    parts_.clear();
    if (parts.empty() || !view.table || view.table->row_count() != rows_ ||
        view.rows.size() != rows_) {
        return std::nullopt;
    }
    for (size_t i = 0; i < view.rows.size(); ++i) {
        if (view.rows[i] != i) {
            return std::nullopt;  // a filtered or reordered view: not what was read
        }
    }
    const AuditTable* table = view.table.get();
    AccessLog log;
    log.coverage.export_gaps = export_gaps;
    log.coverage.records = view.rows.size();
    time_span(view, Columns(*table), log.coverage);
    std::vector<AccessLog> results;
    results.reserve(parts.size());
    for (const auto& part : parts) {
        part->records.reset();
        part->room.reset();
        results.push_back(std::move(part->log));
    }
    // The parts' pools hold the actions' texts too: the parts are joined even without records.
    join_parts(log, results, [&](size_t part, const std::vector<TextId>& ids) {
        parts[part]->actions.move_into(log, ids);
    });
    return log;
}

AccessLog access_log_of(const AuditView& view, const std::vector<std::string>& export_gaps,
                        AccessLogDuringLoad& during) {
    if (std::optional<AccessLog> log = during.finish(view, export_gaps)) {
        return std::move(*log);
    }
    return build_access_log(view, export_gaps);
}

// --- store Ids read again ---------------------------------------------------------------

struct StoreIds::Reader {
    explicit Reader(const AuditTable& table) : documents(Columns(table).audit_data) {}
    DocumentReader documents;
};

StoreIds::StoreIds(const AccessLog& log, const AuditTable* table)
    : log_(log), first_item_(log.records.size(), 0) {
    if (table) {
        reader_ = std::make_unique<Reader>(*table);
    }
    for (uint32_t i = static_cast<uint32_t>(log.items.size()); i-- > 0;) {
        first_item_[log.items[i].record] = i;
    }
}

StoreIds::~StoreIds() = default;

std::string_view StoreIds::item_id(uint32_t index) {
    const AccessedItem& item = log_.items[index];
    if (item.item_id != 0 || item.message_id == 0 || !reader_) {
        return log_.text(item.item_id);
    }
    if (record_ != item.record) {
        record_ = item.record;
        ids_.clear();
        object document;
        array folders;
        if (reader_->documents.parse(log_.record(item).row, document) &&
            document["Folders"].get_array().get(folders) == simdjson::SUCCESS) {
            walk_folder_items(
                folders, [](object) {},
                [&](object folder_item) {
                    element value;
                    std::string scratch;
                    ids_.emplace_back(folder_item.at_key("Id").get(value) == simdjson::SUCCESS
                                          ? value_view(value, scratch)
                                          : std::string_view());
                });
        }
    }
    const size_t at = index - first_item_[item.record];
    return at < ids_.size() ? std::string_view(ids_[at]) : std::string_view();
}

// --- the view's cells ---------------------------------------------------------------------

ItemTimeFormat::ItemTimeFormat(bool local, const std::string& zone) : local_(local), zone_(zone) {
    if (local && zone != "UTC") {
        QTimeZone tz = time_zone_by_name(zone);
        if (tz.isValid()) {
            converter_.emplace(tz);
        }
    }
}

int ItemTimeFormat::offset_seconds(int64_t time) {
    return converter_ ? converter_->offset_at(time) : 0;
}

std::string ItemTimeFormat::display(std::optional<int64_t> time) {
    if (!time) {
        return "N/A";
    }
    return format_datetime(*time + int64_t{offset_seconds(*time)} * kMicrosPerSecond);
}

std::string ItemTimeFormat::iso(std::optional<int64_t> time) {
    if (!time) {
        return {};
    }
    const int offset = offset_seconds(*time);
    std::string text = format_datetime(*time + int64_t{offset} * kMicrosPerSecond);
    const int magnitude = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    return text + zone;
}

ItemNetworks item_networks(const AccessLog& log, const IpContextSource& source) {
    ItemNetworks networks;
    std::vector<bool> seen(log.texts.size());
    for (const AccessedItem& item : log.items) {
        const TextId ip = log.record(item).client_ip;
        if (ip != 0 && !seen[ip]) {
            seen[ip] = true;
            const std::string address(log.text(ip));
            networks.emplace(address, ip_context_text(source.lookup(address)));
        }
    }
    return networks;
}

std::string_view item_network(const AccessLog& log, const AccessedItem& item,
                              const ItemNetworks* networks) {
    if (networks == nullptr) {
        return {};
    }
    const auto found = networks->find(log.text(log.record(item).client_ip));
    return found == networks->end() ? std::string_view() : std::string_view(found->second);
}

void append_accessed_item_cell(std::string& out, const AccessLog& log, const AccessedItem& item,
                               AccessedColumn column, ItemTimeFormat& format,
                               const ItemNetworks* networks) {
    const AccessRecord& record = log.record(item);
    switch (column) {
        case AccessedColumn::time:
            out += format.display(record.time);
            return;
        case AccessedColumn::mailbox:
            out += log.text(record.mailbox);
            return;
        case AccessedColumn::user:
            out += log.text(record.user);
            return;
        case AccessedColumn::client_ip:
            out += log.text(record.client_ip);
            return;
        case AccessedColumn::network:
            out += item_network(log, item, networks);
            return;
        case AccessedColumn::session:
            out += log.context(record);
            return;
        case AccessedColumn::client:
            log.append_client(out, record);
            return;
        case AccessedColumn::access_type:
            out += log.text(record.access_type);
            return;
        case AccessedColumn::throttled:
            out += record.throttled ? "Yes" : "No";
            return;
        case AccessedColumn::folder_path:
            out += log.text(item.folder_path);
            return;
        case AccessedColumn::message_id:
            out += record.sync ? std::string_view(kWholeFolderPresumedRead) : log.message_id(item);
            return;
        case AccessedColumn::size:
            out += log.text(item.size);
            return;
        case AccessedColumn::record_id:
            out += log.text(record.record_id);
            return;
    }
}

std::string accessed_item_cell(const AccessLog& log, const AccessedItem& item,
                               AccessedColumn column, ItemTimeFormat& format,
                               const ItemNetworks* networks) {
    std::string cell;
    append_accessed_item_cell(cell, log, item, column, format, networks);
    return cell;
}
