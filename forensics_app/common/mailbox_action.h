#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// What a rule, a change of mailbox forwarding, a search or an app consent set or asked for.
// Sends and deletions, most of a log's actions, carry none: it is held apart from the action.
struct ActionSettings {
    // Inbox rules and mailbox forwarding.
    std::string rule;  // the rule's name; empty for mailbox forwarding
    ForwardingSwitch forwarding = ForwardingSwitch::none;
    std::vector<std::string> destinations;  // the addresses mail is forwarded or redirected to
    std::vector<RuleCondition> conditions;  // empty: every message
    bool hides = false;  // deletes, marks read or moves mail out of sight (RSS Feeds, Archive, ...)

    std::string query;  // a search's words
    std::string app_name, app_id;
};

// The messages an action names. Most name one, which is held in place; a deletion of several
// holds them all on the heap.
class ActionItems {
  public:
    ActionItems() = default;
    // A moved-from list is empty.
    ActionItems(ActionItems&& other) noexcept
        : one_(other.one_), size_(std::exchange(other.size_, 0)), many_(std::move(other.many_)) {}
    ActionItems& operator=(ActionItems&& other) noexcept {
        one_ = other.one_;
        size_ = std::exchange(other.size_, 0);
        many_ = std::move(other.many_);
        return *this;
    }

    void push_back(const ActionItem& item) {
        if (many_) {
            many_->push_back(item);
        } else if (size_ == 0) {
            one_ = item;
        } else {
            many_ = std::make_unique<std::vector<ActionItem>>(1, one_);
            many_->push_back(item);
        }
        ++size_;
    }
    void reserve(std::size_t items) {
        if (items > 1) {
            if (!many_) {
                many_ = std::make_unique<std::vector<ActionItem>>(size_, one_);
            }
            many_->reserve(items);
        }
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ActionItem* begin() const { return many_ ? many_->data() : &one_; }
    const ActionItem* end() const { return begin() + size_; }
    ActionItem* begin() { return many_ ? many_->data() : &one_; }
    ActionItem* end() { return begin() + size_; }
    const ActionItem& operator[](std::size_t index) const { return begin()[index]; }

  private:
    ActionItem one_;
    uint32_t size_ = 0;
    std::unique_ptr<std::vector<ActionItem>> many_;  // every item, once there are two
};

struct MailboxAction {
    std::optional<int64_t> time;  // CreationTime, UTC microseconds
    uint32_t row = 0;             // the table row it was read from
    TextId operation = 0;         // as recorded
    TextId record_id = 0;
    TextId mailbox = 0;  // whose mailbox; empty for a tenant action
    TextId user = 0;     // UserId: who did it
    TextId client_ip = 0;
    TextId session = 0;      // SessionId
    TextId aad_session = 0;  // AppAccessContext.AADSessionId
    TextId client_info = 0;  // ClientInfoString
    // What it did, in words, when that is not made from its items (AccessLog::detail): "rule
    // 'x' forwards mail ... to a@evil.example". Sends and deletions, most of a log's actions,
    // store none.
    TextId detail = 0;
    ActionKind kind = ActionKind::send;
    bool tenant = false;  // an app consent or grant: the tenant's, not one mailbox's

    // Sending and deleting: how many items it affected, and the messages it names.
    uint32_t item_count = 0;
    ActionItems items;

    // Its settings; empty ones for an action that has none.
    const ActionSettings& settings() const {
        static const ActionSettings kNone;
        return set_ ? *set_ : kNone;
    }
    // Its settings to fill in, made on first use.
    ActionSettings& set() {
        if (!set_) {
            set_ = std::make_unique<ActionSettings>();
        }
        return *set_;
    }

  private:
    std::unique_ptr<ActionSettings> set_;
};
