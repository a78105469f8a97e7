/*
 * Builds access-log items for tests and turns log items back into plain strings. bind_item and
 * sync_item fill record fields, log_of passes them through AccessLogBuilder, and flat resolves an
 * item's text IDs against that same log.
 */
#include "support/accessed_items.h"

namespace testing_support {

namespace {

// Shared base for both item kinds: sets the access type, time and folder, and fixes the mailbox so
// every item belongs to one owner.
TestItem enron_item(const char* access_type, int64_t time, const std::string& folder) {
    TestItem item;
    item.record.access_type = access_type;
    item.record.time = time;
    item.record.mailbox = "lokay-m@enron.com";
    item.item.folder_path = folder;
    return item;
}

}  // namespace

TestItem bind_item(const std::string& message_id, int64_t time, const std::string& folder) {
    TestItem item = enron_item("Bind", time, folder);
    item.record.client_ip = "203.0.113.7";
    item.record.session = "s-1";
    item.record.client_info = "Client=OWA";
    item.record.record_id = "rec-" + message_id;
    item.item.message_id = message_id;
    return item;
}

TestItem sync_item(const std::string& folder, int64_t time) {
    TestItem item = enron_item("Sync", time, folder);
    item.record.client_ip = "198.51.100.9";
    item.record.session = "s-sync";
    item.record.client_info = "Client=Outlook";
    // Because the record ID is derived from the folder, two Sync items of one folder in a row
    // share a record in log_of.
    item.record.record_id = "sync-" + folder;
    return item;
}

// items.at throws on an index past the end. Session and client come from the log's context and
// client views of the record, not from raw text fields.
FlatItem flat(const AccessLog& log, size_t index) {
    const AccessedItem& item = log.items.at(index);
    const AccessRecord& record = log.record(item);
    auto text = [&log](TextId id) { return std::string(log.text(id)); };
    FlatItem f;
    f.sync = record.sync;
    f.time = record.time;
    f.record_id = text(record.record_id);
    f.mailbox = text(record.mailbox);
    f.user = text(record.user);
    f.client_ip = text(record.client_ip);
    f.session = std::string(log.context(record));
    f.client = log.client(record);
    f.app_access_context = text(record.app_access_context);
    f.logon_type = text(record.logon_type);
    f.external_access = text(record.external_access);
    f.access_type = text(record.access_type);
    f.folder_path = text(item.folder_path);
    f.message_id = text(item.message_id);
    f.item_id = text(item.item_id);
    f.size = text(item.size);
    f.subject = text(item.subject);
    f.throttled = record.throttled;
    return f;
}

// A new record starts at the first item, at an empty ID, or when the ID differs from the previous
// item's. For IDs "a", "a", "b" the first two items share a record and the third gets its own.
// Each record's row is the number of records added before it.
AccessLog log_of(const std::vector<TestItem>& items) {
    AccessLogBuilder builder;
    uint32_t record = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const TestItem& item = items[i];
        if (i == 0 || item.record.record_id.empty() ||
            item.record.record_id != items[i - 1].record.record_id) {
            AccessRecordFields fields = item.record;
            fields.row = static_cast<uint32_t>(builder.log().records.size());
            record = builder.add_record(fields);
        }
        builder.add_item(record, item.item);
    }
    return std::move(builder).finish();
}

}  // namespace testing_support
