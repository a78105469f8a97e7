#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "audit/audit_table.h"
#include "common/access_log.h"

// The rows of a view that record an action (see common/mailbox_action.h) and their reading into
// MailboxActions. Parameters are read both ways exports carry them: the Exchange admin audit's
// `Parameters` Name/Value list and the mailbox audit's `OperationProperties`; the Entra audit's
// `ModifiedProperties` (Name/NewValue) and `Target` list name the app of a consent or grant.

// The kind of action an Operation records; none for other operations. Set-Mailbox counts only
// when it changes forwarding, which its parameters tell.
std::optional<ActionKind> action_kind(std::string_view operation);

// What a row's operation makes it: a MailItemsAccessed record (as mail_items_accessed_rows takes
// them), an action, or neither. A log names a few dozen operations: each is looked at once.
enum class OperationKind : uint8_t { neither, accessed, action };
class OperationKinds {
  public:
    OperationKind of(std::string_view operation);

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, OperationKind, Hash, std::equal_to<>> kinds_;
};

// The view's rows whose Operation records an action and its MailItemsAccessed rows (as
// mail_items_accessed_rows takes them), each in view order, in one pass over the operations.
struct AccessedAndActionRows {
    std::vector<uint32_t> accessed, actions;
};
AccessedAndActionRows accessed_and_action_rows(const AuditView& view,
                                               const AuditTable::Column& operations);

// Reads action records, one at a time, into actions of its own and texts of its own or of a
// pool it shares; `move_into` hands them to a log. Parts of a log's rows each have a reader of
// their own.
class MailboxActionReader {
  public:
    MailboxActionReader();
    // Stores the texts in `shared`, the pool of the part's log, which the log of every part later
    // adopts: the actions are then handed over with the ids that adoption gave.
    explicit MailboxActionReader(TextPool& shared);
    ~MailboxActionReader();
    MailboxActionReader(MailboxActionReader&&) noexcept;
    MailboxActionReader& operator=(MailboxActionReader&&) = delete;

    // Room for `actions` actions and, in a pool of its own, their texts (an Id, a session and a
    // message's two each). Their contexts repeat: few texts are interned.
    void reserve(size_t actions) {
        actions_.reserve(actions);
        if (!shared_) {
            texts_.reserve(actions * 4, 0);
        }
    }
    size_t size() const { return actions_.size(); }
    // Reads the record of `row` (of an operation that action_kind gives `kind`), with the time and
    // address of its table cells; a record that gives no action is left out.
    void read(uint32_t row, std::string_view operation, ActionKind kind,
              simdjson::dom::object document, std::optional<int64_t> time,
              std::string_view client_ip);
    // Appends the actions to the log's, their texts adopted; the reader is empty afterwards.
    void move_into(AccessLog& log);
    // The same for a reader whose shared pool `log` has adopted: `ids` maps the pool's ids to
    // the log's (empty: the pool became the log's, the ids stay).
    void move_into(AccessLog& log, const std::vector<TextId>& ids);

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    LargeArray<MailboxAction> actions_;
    TextPool texts_;
    TextPool* shared_ = nullptr;
};

// Reads the rows into `log.actions`, their repeated texts into `log.texts`. Rows whose AuditData
// cannot be read, and Set-Mailbox rows that do not touch forwarding, give no action. `threads` 0
// means one per core.
void read_mailbox_actions(const AuditTable& table, const AuditTable::Column& operations,
                          const std::vector<uint32_t>& rows, AccessLog& log, unsigned threads = 0);

// One action from its operation and AuditData text alone (tests and tools): the context texts go
// into `log.texts`. Nothing when the text is not a JSON object or the operation records none.
std::optional<MailboxAction> read_mailbox_action(std::string_view operation,
                                                 std::string_view audit_data, AccessLog& log);

// The addresses of a forwarding parameter's value as Exchange records them: separated by ";" or
// ",", each maybe quoted, "smtp:"-prefixed or "Display Name [SMTP:a@b]".
std::vector<std::string> forwarding_addresses(std::string_view value);
