#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit/audit_table.h"
#include "common/access_log.h"

// The rows of a view that record an action (see common/mailbox_action.h) and their reading into
// MailboxActions. Parameters are read both ways exports carry them: the Exchange admin audit's
// `Parameters` Name/Value list and the mailbox audit's `OperationProperties`; the Entra audit's
// `ModifiedProperties` (Name/NewValue) and `Target` list name the app of a consent or grant.

// The kind of action an Operation records; none for other operations. Set-Mailbox counts only
// when it changes forwarding, which its parameters tell.
std::optional<ActionKind> action_kind(std::string_view operation);

// The view's rows whose Operation records an action and its MailItemsAccessed rows (as
// mail_items_accessed_rows takes them), each in view order, in one pass over the operations.
struct AccessedAndActionRows {
    std::vector<uint32_t> accessed, actions;
};
AccessedAndActionRows accessed_and_action_rows(const AuditView& view,
                                               const AuditTable::Column& operations);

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
