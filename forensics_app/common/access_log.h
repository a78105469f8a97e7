#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the audit log says was read, as the audit workbench hands it to the mailbox workbench
// beside the identifier list: one entry per accessed item, and what the log can and cannot tell.
// Plain data; the audit side builds it from its table, the mailbox side reconciles a run with it.

// One accessed item of a MailItemsAccessed record: a folder item of a Bind record, or the whole
// folder of a Sync record.
struct AccessedItem {
    enum class Basis { bind, sync };
    Basis basis = Basis::bind;
    std::optional<int64_t> time;  // the record's CreationTime, UTC microseconds
    std::string mailbox;          // MailboxUPN
    std::string user;             // UserId
    std::string client_ip;        // the client address as the grid shows it
    std::string session;          // SessionId
    std::string client_info;      // ClientInfoString
    std::string app_id;           // AppId
    std::string client_app_id;    // ClientAppId
    std::string app_access_context;
    std::string logon_type;
    std::string external_access;
    std::string access_type;  // MailAccessType: Bind or Sync
    bool throttled = false;   // IsThrottled is "True"
    std::string folder_path;  // the folder's Path, as recorded (for example \Inbox)
    std::string message_id;   // the item's InternetMessageId as recorded; empty for Sync
    std::string size;         // the item's SizeInBytes as recorded
    std::string record_id;    // the record's Id
    std::string subject;      // the item's subject, when the record has one

    // The client as one text: ClientInfoString, then the app identifiers that are set, joined by
    // "; ".
    std::string client() const;
};

// The 24 hours after a record marked IsThrottled, in which the mailbox logged no Bind access:
// every item of that mailbox must be presumed read in it.
struct ThrottledWindow {
    std::string mailbox;
    int64_t start = 0;  // UTC microseconds
    int64_t end = 0;
    std::string record_id;  // the throttled record
};

// What the loaded records can tell, stated above every list of accessed items.
struct AccessCoverage {
    size_t records = 0;                  // rows the items were built from
    std::optional<int64_t> first, last;  // the span of their times (UTC microseconds)
    size_t mail_items_accessed_records = 0;
    size_t bind_records = 0;
    size_t sync_records = 0;
    std::vector<ThrottledWindow> throttled_windows;  // in time order
    std::vector<std::string> export_gaps;            // as the load found them, one per line
    // Record IDs (or "row N" without one) of MailItemsAccessed records whose items could not be
    // read; their identifiers may still come from the text fallback of the hand-off.
    std::vector<std::string> unreadable_records;
};

struct AccessLog {
    std::vector<AccessedItem> items;  // in table order, each record's items in document order
    AccessCoverage coverage;
};

// What the audit workbench hands the mailbox workbench, as one value: the message identifiers
// that the view's MailItemsAccessed records name, and what the log says of them. Every hand-off
// replaces it whole, so the two always describe the same view.
struct MessageIdHandoff {
    std::vector<std::string> compromised_emails;  // the identifiers, in the order first found
    // The accessed items of the same view; null when they could not be built.
    std::shared_ptr<const AccessLog> access_log;
};

// The 24 hours a throttled window lasts.
inline constexpr int64_t kThrottledWindowMicros = int64_t{24} * 3600 * 1000000;

// Whether `time` falls inside one of `mailbox`'s throttled windows (start inclusive, end
// exclusive); an empty mailbox matches a window of any mailbox.
bool inside_throttled_window(const AccessCoverage& coverage, const std::string& mailbox,
                             int64_t time);

// The coverage statement, one line per point, times as YYYY-MM-DDTHH:MM:SS UTC. With no
// MailItemsAccessed record it says that the log cannot tell what was read, and why that usually
// is.
std::vector<std::string> coverage_statement(const AccessCoverage& coverage);
