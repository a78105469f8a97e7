#pragma once

#include <cstdint>
#include <string>

#include "common/access_log.h"

// Items of the access log as the audit side hands them over, for the tests of the mailbox side.
// Both belong to the real Enron mailbox's owner (lokay-m@enron.com); change a field where a
// test needs another value.
namespace testing_support {

inline constexpr int64_t kHour = int64_t{3600} * 1000000;
inline constexpr int64_t kDay = int64_t{1709596800} * 1000000;  // 2024-03-05T00:00:00 UTC

// A Bind item naming one message: an OWA client at 203.0.113.7 in session "s-1", record
// "rec-" + the message id.
AccessedItem bind_item(const std::string& message_id, int64_t time,
                       const std::string& folder = "\\Inbox");

// A Sync item naming a whole folder: an Outlook client at 198.51.100.9 in session "s-sync",
// record "sync-" + the folder.
AccessedItem sync_item(const std::string& folder, int64_t time);

}  // namespace testing_support
