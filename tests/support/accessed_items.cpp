#include "support/accessed_items.h"

namespace testing_support {

namespace {

AccessedItem enron_item(AccessedItem::Basis basis, int64_t time, const std::string& folder) {
    AccessedItem item;
    item.basis = basis;
    item.access_type = basis == AccessedItem::Basis::bind ? "Bind" : "Sync";
    item.time = time;
    item.mailbox = "lokay-m@enron.com";
    item.folder_path = folder;
    return item;
}

}  // namespace

AccessedItem bind_item(const std::string& message_id, int64_t time, const std::string& folder) {
    AccessedItem item = enron_item(AccessedItem::Basis::bind, time, folder);
    item.client_ip = "203.0.113.7";
    item.session = "s-1";
    item.client_info = "Client=OWA";
    item.message_id = message_id;
    item.record_id = "rec-" + message_id;
    return item;
}

AccessedItem sync_item(const std::string& folder, int64_t time) {
    AccessedItem item = enron_item(AccessedItem::Basis::sync, time, folder);
    item.client_ip = "198.51.100.9";
    item.session = "s-sync";
    item.client_info = "Client=Outlook";
    item.record_id = "sync-" + folder;
    return item;
}

}  // namespace testing_support
