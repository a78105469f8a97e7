#include "audit/accessed_items.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <thread>

#include "audit/audit_json.h"
#include "audit/message_ids.h"
#include "audit/parallel_parts.h"
#include "common/date_time.h"
#include "network/ip_context.h"

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// A member as text: a string as it is, another value as its JSON text (an object stays an
// object's text), absent or null as nothing.
std::string value_text(element value) {
    if (value.is_null()) {
        return {};
    }
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) {
        return std::string(text);
    }
    return simdjson::minify(value);
}

std::string member_text(object obj, std::string_view key) {
    element value;
    if (obj.at_key(key).get(value) != simdjson::SUCCESS) {
        return {};
    }
    return value_text(value);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// What one part of the build found, in row order.
struct PartResult {
    std::vector<AccessedItem> items;
    std::vector<ThrottledWindow> windows;
    std::vector<std::string> unreadable;
    size_t bind_records = 0;
    size_t sync_records = 0;
};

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

std::string cell_or_empty(const TextColumn* column, uint32_t row) {
    return column && !column->is_missing(row) ? std::string(column->text(row)) : std::string();
}

class RecordReader {
  public:
    RecordReader(const Columns& columns, PartResult& out) : columns_(columns), out_(out) {}

    void read(uint32_t row) {
        AccessedItem context;
        context.time = columns_.time ? columns_.time->at(row) : std::nullopt;
        context.client_ip = cell_or_empty(columns_.client_ip, row);
        context.record_id = cell_or_empty(columns_.record_id, row);
        context.user = cell_or_empty(columns_.user_id, row);
        object record;
        if (!parse(row, record)) {
            unreadable(context, row);
            return;
        }
        read_context(record, context);
        if (context.access_type == "Sync") {
            context.basis = AccessedItem::Basis::sync;
            ++out_.sync_records;
        } else {
            ++out_.bind_records;
        }
        if (context.throttled && context.time) {
            out_.windows.push_back({context.mailbox, *context.time,
                                    *context.time + kThrottledWindowMicros, context.record_id});
        }
        const size_t first = out_.items.size();
        const bool whole = read_folders(record, context.basis);
        if (!whole) {
            unreadable(context, row);
        }
        give_context(first, std::move(context));
    }

  private:
    bool parse(uint32_t row, object& record) {
        if (!columns_.audit_data || columns_.audit_data->is_missing(row)) {
            return false;
        }
        const std::string_view text = columns_.audit_data->read(row, cell_);
        padded_.assign(text);
        padded_.append(simdjson::SIMDJSON_PADDING, '\0');
        element document;
        return parse_audit_json(parser_, std::string_view(padded_.data(), text.size()), document) ==
                   simdjson::SUCCESS &&
               document.get_object().get(record) == simdjson::SUCCESS;
    }

    // The record's own fields, in one pass over its members.
    static void read_context(object record, AccessedItem& context) {
        std::string owner_upn;
        std::string client_ip_member;
        std::string* target = nullptr;
        for (const auto field : record) {
            const std::string_view key = field.key;
            target = nullptr;
            if (key == "Id") {
                if (std::string id = value_text(field.value); !id.empty()) {
                    context.record_id = std::move(id);
                }
            } else if (key == "UserId") {
                if (std::string user = value_text(field.value); !user.empty()) {
                    context.user = std::move(user);
                }
            } else if (key == "MailboxUPN") {
                target = &context.mailbox;
            } else if (key == "MailboxOwnerUPN") {
                target = &owner_upn;
            } else if (key == "ClientIP") {
                target = &client_ip_member;
            } else if (key == "SessionId") {
                target = &context.session;
            } else if (key == "ClientInfoString") {
                target = &context.client_info;
            } else if (key == "AppId") {
                target = &context.app_id;
            } else if (key == "ClientAppId") {
                target = &context.client_app_id;
            } else if (key == "AppAccessContext") {
                target = &context.app_access_context;
            } else if (key == "LogonType") {
                target = &context.logon_type;
            } else if (key == "ExternalAccess") {
                target = &context.external_access;
            } else if (key == "OperationProperties") {
                read_operation_properties(field.value, context);
            }
            if (target && target->empty()) {
                *target = value_text(field.value);
            }
        }
        if (context.mailbox.empty()) {
            context.mailbox = std::move(owner_upn);
        }
        if ((context.client_ip.empty() || context.client_ip == "N/A") &&
            !client_ip_member.empty()) {
            // No ClientIPAddress member: some records name the client under ClientIP.
            context.client_ip = std::move(client_ip_member);
        }
    }

    // MailAccessType and IsThrottled: the first entry of each Name (case matters, as in the
    // grid's mail access type).
    static void read_operation_properties(element value, AccessedItem& context) {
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
            if (name == "MailAccessType" && !have_type) {
                have_type = true;
                context.access_type = member_text(pair, "Value");
            } else if (name == "IsThrottled" && !have_throttled) {
                have_throttled = true;
                context.throttled = equals_ignoring_case(member_text(pair, "Value"), "True");
            }
        }
    }

    // Adds the record's items with their own fields only; false when its Folders could not be
    // walked whole.
    bool read_folders(object record, AccessedItem::Basis basis) {
        array folders;
        if (record["Folders"].get_array().get(folders) != simdjson::SUCCESS) {
            return false;
        }
        bool whole = true;
        for (element folder_element : folders) {
            object folder;
            if (folder_element.get_object().get(folder) != simdjson::SUCCESS) {
                whole = false;
                continue;
            }
            if (basis == AccessedItem::Basis::sync) {
                out_.items.emplace_back().folder_path = member_text(folder, "Path");
                continue;
            }
            element items_element;
            if (folder.at_key("FolderItems").get(items_element) != simdjson::SUCCESS) {
                continue;  // a folder named without items
            }
            array items;
            if (items_element.get_array().get(items) != simdjson::SUCCESS) {
                whole = false;
                continue;
            }
            const std::string path = member_text(folder, "Path");
            for (element entry : items) {
                object folder_item;
                if (entry.get_object().get(folder_item) != simdjson::SUCCESS) {
                    whole = false;
                    continue;
                }
                AccessedItem& item = out_.items.emplace_back();
                item.folder_path = path;
                for (const auto field : folder_item) {
                    if (field.key == "InternetMessageId") {
                        item.message_id = value_text(field.value);
                    } else if (field.key == "SizeInBytes") {
                        item.size = value_text(field.value);
                    } else if (field.key == "Subject") {
                        item.subject = value_text(field.value);
                    }
                }
            }
        }
        return whole;
    }

    // Fills the record's context into its items from `first` on: copied into all but the last,
    // moved into that.
    void give_context(size_t first, AccessedItem&& context) {
        const size_t end = out_.items.size();
        for (size_t i = first; i < end; ++i) {
            AccessedItem& item = out_.items[i];
            AccessedItem full = i + 1 < end ? context : std::move(context);
            full.folder_path = std::move(item.folder_path);
            full.message_id = std::move(item.message_id);
            full.size = std::move(item.size);
            full.subject = std::move(item.subject);
            item = std::move(full);
        }
    }

    void unreadable(const AccessedItem& context, uint32_t row) {
        out_.unreadable.push_back(!context.record_id.empty()
                                      ? context.record_id
                                      : "row " + std::to_string(uint64_t{row} + 1));
    }

    const Columns& columns_;
    PartResult& out_;
    simdjson::dom::parser parser_;
    std::string cell_;
    std::string padded_;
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
    const std::vector<uint32_t> selected = mail_items_accessed_rows(view, *operations);
    coverage.mail_items_accessed_records = selected.size();
    if (selected.empty()) {
        return log;
    }

    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    constexpr size_t kRowsPerPart = 8192;
    const unsigned parts = static_cast<unsigned>(
        std::min<size_t>(threads, (selected.size() + kRowsPerPart - 1) / kRowsPerPart));
    std::vector<PartResult> results(parts);
    run_parts(parts, [&](unsigned part) {
        const size_t begin = selected.size() * part / parts;
        const size_t end = selected.size() * (part + 1) / parts;
        RecordReader reader(columns, results[part]);
        for (size_t i = begin; i < end; ++i) {
            reader.read(selected[i]);
            // Only the calling thread reports, for all parts alike.
            if (progress && part == 0 && (i - begin) % 4096 == 4095) {
                progress(std::min((i - begin + 1) * parts, selected.size()), selected.size());
            }
        }
    });
    size_t total_items = 0;
    for (const PartResult& part : results) {
        total_items += part.items.size();
    }
    if (results.size() == 1) {
        log.items = std::move(results[0].items);
    } else {
        log.items.reserve(total_items);
    }
    for (PartResult& part : results) {
        if (results.size() > 1) {
            std::move(part.items.begin(), part.items.end(), std::back_inserter(log.items));
        }
        std::move(part.windows.begin(), part.windows.end(),
                  std::back_inserter(coverage.throttled_windows));
        std::move(part.unreadable.begin(), part.unreadable.end(),
                  std::back_inserter(coverage.unreadable_records));
        coverage.bind_records += part.bind_records;
        coverage.sync_records += part.sync_records;
    }
    std::stable_sort(
        coverage.throttled_windows.begin(), coverage.throttled_windows.end(),
        [](const ThrottledWindow& a, const ThrottledWindow& b) { return a.start < b.start; });
    if (progress) {
        progress(selected.size(), selected.size());
    }
    return log;
}

// --- the view's cells ---------------------------------------------------------------------

ItemTimeFormat::ItemTimeFormat(bool local, const std::string& zone) {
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
    for (const AccessedItem& item : log.items) {
        if (!item.client_ip.empty() && networks.find(item.client_ip) == networks.end()) {
            networks.emplace(item.client_ip, ip_context_text(source.lookup(item.client_ip)));
        }
    }
    return networks;
}

std::string item_network(const AccessedItem& item, const ItemNetworks* networks) {
    if (networks == nullptr) {
        return {};
    }
    const auto found = networks->find(item.client_ip);
    return found == networks->end() ? std::string() : found->second;
}

std::string accessed_item_cell(const AccessedItem& item, AccessedColumn column,
                               ItemTimeFormat& format, const ItemNetworks* networks) {
    switch (column) {
        case AccessedColumn::time:
            return format.display(item.time);
        case AccessedColumn::mailbox:
            return item.mailbox;
        case AccessedColumn::user:
            return item.user;
        case AccessedColumn::client_ip:
            return item.client_ip;
        case AccessedColumn::network:
            return item_network(item, networks);
        case AccessedColumn::session:
            return item.session;
        case AccessedColumn::client:
            return item.client();
        case AccessedColumn::access_type:
            return item.access_type;
        case AccessedColumn::throttled:
            return item.throttled ? "Yes" : "No";
        case AccessedColumn::folder_path:
            return item.folder_path;
        case AccessedColumn::message_id:
            return item.basis == AccessedItem::Basis::sync ? kWholeFolderPresumedRead
                                                           : item.message_id;
        case AccessedColumn::size:
            return item.size;
        case AccessedColumn::record_id:
            return item.record_id;
    }
    return {};
}
