#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What else a reader did in a mailbox besides reading it, as the audit log records it: inbox
// rules and mailbox forwarding, messages sent, items deleted, searches, permissions granted, and
// the tenant's app consents and grants. The audit side reads them beside the MailItemsAccessed
// records (audit/mailbox_actions.h); the mailbox side bounds what they exposed.

// A text of the access log's TextPool (see access_log.h).
using TextId = uint32_t;

enum class ActionKind : uint8_t {
    inbox_rule,          // New-, Set-, Enable-, Disable-, Remove-InboxRule, UpdateInboxRules
    mailbox_forwarding,  // Set-Mailbox with ForwardingSmtpAddress or ForwardingAddress
    send,                // Send, SendAs, SendOnBehalf
    deletion,            // SoftDelete, HardDelete, MoveToDeletedItems
    search,              // SearchQueryInitiatedExchange
    grant,               // Add-MailboxPermission, Add-RecipientPermission, folder permissions
    app_consent,         // the tenant's app consents and grants
};

// A kind in a few words, for lists of actions ("inbox rule", "send", ...).
constexpr std::string_view action_kind_words(ActionKind kind) {
    switch (kind) {
        case ActionKind::inbox_rule:
            return "inbox rule";
        case ActionKind::mailbox_forwarding:
            return "mailbox forwarding";
        case ActionKind::send:
            return "send";
        case ActionKind::deletion:
            return "delete";
        case ActionKind::search:
            return "search";
        case ActionKind::grant:
            return "permission grant";
        case ActionKind::app_consent:
            return "app consent";
    }
    return "action";
}

// Whether an action turns forwarding on, off, or leaves it as it was.
enum class ForwardingSwitch : uint8_t { none, on, off };

// One condition of an inbox rule as recorded: its parameter name ("SubjectContainsWords",
// "From", ...) and its values.
struct RuleCondition {
    std::string name;
    std::vector<std::string> values;
};

// A message an action names; its texts are in the log's pool (a deletion may name hundreds).
struct ActionItem {
    TextId message_id = 0;  // InternetMessageId as recorded; empty when not logged
    TextId subject = 0;
    TextId folder = 0;
};

struct MailboxAction {
    std::optional<int64_t> time;  // CreationTime, UTC microseconds
    uint32_t row = 0;             // the table row it was read from
    ActionKind kind = ActionKind::send;
    TextId operation = 0;  // as recorded
    TextId record_id = 0;
    TextId mailbox = 0;  // whose mailbox; empty for a tenant action
    TextId user = 0;     // UserId: who did it
    TextId client_ip = 0;
    TextId session = 0;      // SessionId
    TextId aad_session = 0;  // AppAccessContext.AADSessionId
    TextId client_info = 0;  // ClientInfoString
    bool tenant = false;     // an app consent or grant: the tenant's, not one mailbox's
    // What it did, in words: "rule 'x' forwards mail ... to a@evil.example".
    TextId detail = 0;

    // Inbox rules and mailbox forwarding.
    std::string rule;  // the rule's name; empty for mailbox forwarding
    ForwardingSwitch forwarding = ForwardingSwitch::none;
    std::vector<std::string> destinations;  // the addresses mail is forwarded or redirected to
    std::vector<RuleCondition> conditions;  // empty: every message
    bool hides = false;  // deletes, marks read or moves mail out of sight (RSS Feeds, Archive, ...)

    // Sending and deleting: the messages it names, and how many items it affected.
    std::vector<ActionItem> items;
    size_t item_count = 0;

    std::string query;  // a search's words
    std::string app_name, app_id;
};
