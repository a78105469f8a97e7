#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/access_log.h"

// Items of the access log as the audit side hands them over, for the tests of the mailbox side.
// Both belong to the real Enron mailbox's owner (lokay-m@enron.com); change a field where a
// test needs another value.
namespace testing_support {

inline constexpr int64_t kHour = int64_t{3600} * 1000000;
inline constexpr int64_t kDay = int64_t{1709596800} * 1000000;  // 2024-03-05T00:00:00 UTC

// One accessed item with the fields of its record, as a test writes it.
struct TestItem {
    AccessRecordFields record;
    AccessItemFields item;
};

// A Bind item naming one message: an OWA client at 203.0.113.7 in session "s-1", record
// "rec-" + the message id.
TestItem bind_item(const std::string& message_id, int64_t time,
                   const std::string& folder = "\\Inbox");

// A Sync item naming a whole folder: an Outlook client at 198.51.100.9 in session "s-sync",
// record "sync-" + the folder.
TestItem sync_item(const std::string& folder, int64_t time);

// An item of a log with its record's fields, as texts, for comparing.
struct FlatItem {
    bool sync = false;
    std::optional<int64_t> time;
    std::string record_id, mailbox, user, client_ip, session, client, app_access_context,
        logon_type, external_access, access_type, folder_path, message_id, item_id, size, subject;
    bool throttled = false;
};
FlatItem flat(const AccessLog& log, size_t item);

// The items as a log, in the order given, each with a record of its own but where items in a row
// share a (non-empty) record ID: those share the first one's record. The coverage's record counts
// and throttled windows are made from them.
AccessLog log_of(const std::vector<TestItem>& items);

}  // namespace testing_support
