// The parameter shapes of rule and forwarding records as exports carry them: the admin audit's
// Parameters Name/Value list, Outlook's OperationProperties, removals by Identity alone; and the
// words of sends and deletions, made from the messages they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/mailbox_actions.h"

namespace {

// One export shape: the operation and AuditData to read, and what read_mailbox_action must find.
// That is the kind, the forwarding switch, the destinations in order, the rule conditions by name
// with their values, whether the rule hides mail, and the sentence AccessLog::detail writes for
// it.
struct Shape {
    const char* name;
    const char* operation;
    const char* audit_data;
    ActionKind kind;
    ForwardingSwitch forwarding;
    std::vector<std::string> destinations;
    std::vector<RuleCondition> conditions;
    bool hides;
    const char* detail;
};

TEST(MailboxActionShapes, RuleAndForwardingParametersAreReadAsExportsCarryThem) {
    // Raw strings keep the JSON's backslash escapes, so "m\\r" is the identity m\r, and the detail
    // names the rule by the part after the backslash. A semicolon list in RedirectTo splits into
    // two destinations. A display-named address and an smtp: prefix both reduce to the bare
    // address. An empty forwarding address, or Enabled set to False, switches forwarding off.
    // UpdateInboxRules carries its actions as JSON text inside a string value, and its
    // DeleteAction makes the rule hide mail.
    const std::vector<Shape> shapes = {
        {"New-InboxRule, redirect to two, from one sender, deleting",
         "New-InboxRule",
         R"({"Parameters":[{"Name":"Name","Value":"r"},
             {"Name":"RedirectTo","Value":"a@x.example;b@x.example"},
             {"Name":"From","Value":"boss@x"},{"Name":"DeleteMessage","Value":"True"}]})",
         ActionKind::inbox_rule,
         ForwardingSwitch::on,
         {"a@x.example", "b@x.example"},
         {{"From", {"boss@x"}}},
         true,
         "rule 'r' redirects mail from boss@x to a@x.example, b@x.example; hides mail"},
        {"New-InboxRule, forward as attachment to a display-named address",
         "New-InboxRule",
         R"({"Parameters":[{"Name":"Name","Value":"r2"},
             {"Name":"ForwardAsAttachmentTo","Value":"\"Eve\" [SMTP:e@x.example]"}]})",
         ActionKind::inbox_rule,
         ForwardingSwitch::on,
         {"e@x.example"},
         {},
         false,
         "rule 'r2' forwards mail to e@x.example"},
        {"Set-InboxRule disabling a rule",
         "Set-InboxRule",
         R"({"Parameters":[{"Name":"Identity","Value":"m\\r"},{"Name":"Enabled","Value":"False"}]})",
         ActionKind::inbox_rule,
         ForwardingSwitch::off,
         {},
         {},
         false,
         "rule 'r' disabled"},
        {"Set-Mailbox with an empty ForwardingSmtpAddress",
         "Set-Mailbox",
         R"({"Parameters":[{"Name":"Identity","Value":"m"},
             {"Name":"ForwardingSmtpAddress","Value":""}]})",
         ActionKind::mailbox_forwarding,
         ForwardingSwitch::off,
         {},
         {},
         false,
         "mailbox forwarding removed"},
        {"Set-Mailbox with an smtp: address",
         "Set-Mailbox",
         R"({"Parameters":[{"Name":"Identity","Value":"m"},
             {"Name":"ForwardingSmtpAddress","Value":"smtp:a@b.example"}]})",
         ActionKind::mailbox_forwarding,
         ForwardingSwitch::on,
         {"a@b.example"},
         {},
         false,
         "mailbox forwarding to a@b.example set"},
        {"Remove-InboxRule by Identity only",
         "Remove-InboxRule",
         R"({"Parameters":[{"Name":"Identity","Value":"m\\r"}]})",
         ActionKind::inbox_rule,
         ForwardingSwitch::off,
         {},
         {},
         false,
         "rule 'r' removed"},
        {"UpdateInboxRules with OperationProperties forwarding and deleting",
         "UpdateInboxRules",
         R"({"OperationProperties":[{"Name":"RuleName","Value":"x"},
             {"Name":"RuleOperation","Value":"AddMailboxRule"},
             {"Name":"RuleActions","Value":"[{\"ActionType\":\"ForwardToRecipientsAction\",\"Recipients\":[\"f@x.example\"]},{\"ActionType\":\"DeleteAction\"}]"}]})",
         ActionKind::inbox_rule,
         ForwardingSwitch::on,
         {"f@x.example"},
         {},
         true,
         "rule 'x' forwards mail to f@x.example; hides mail"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // A fresh log for each shape, so the detail depends only on this record.
        AccessLog log;
        const std::optional<MailboxAction> action =
            read_mailbox_action(shape.operation, shape.audit_data, log);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->kind, shape.kind);
        // Settings are read through settings() for every kind, so the same checks cover rules and
        // mailbox forwarding.
        const ActionSettings& settings = action->settings();
        EXPECT_EQ(settings.forwarding, shape.forwarding);
        EXPECT_EQ(settings.destinations, shape.destinations);
        // The sizes are checked first, so a missing or extra condition stops the shape before the
        // checks index past either list.
        ASSERT_EQ(settings.conditions.size(), shape.conditions.size());
        for (size_t i = 0; i < shape.conditions.size(); ++i) {
            EXPECT_EQ(settings.conditions[i].name, shape.conditions[i].name);
            EXPECT_EQ(settings.conditions[i].values, shape.conditions[i].values);
        }
        EXPECT_EQ(settings.hides, shape.hides);
        EXPECT_EQ(log.detail(*action), shape.detail);
    }
}

// A Set-Mailbox record is an action only when a parameter list names mailbox forwarding, in
// whichever list and letter case the export gives it.
TEST(MailboxActionShapes, SetMailboxIsAnActionOnlyWhenItTouchesForwarding) {
    // Only a Name member counts, in any letter case. A Parameters that is a string, or an entry
    // holding the name only as a Value, is no action, while OperationProperties counts as well.
    // With Parameters given twice, the first one that is an array is read: an object first lets
    // the later array count, but an array first hides the later one.
    const std::pair<const char*, bool> cases[] = {
        {R"({"Parameters":[{"Name":"Identity","Value":"m"},{"Name":"HiddenFromAddressListsEnabled",
             "Value":"True"}]})",
         false},
        {R"({"Parameters":[{"Name":"Identity","Value":"m"},{"Value":"ForwardingAddress"}]})",
         false},
        {R"({"Parameters":"ForwardingSmtpAddress"})", false},
        {R"({"Parameters":[{"Name":"forwardingsmtpaddress","Value":"smtp:a@b.example"}]})", true},
        {R"({"OperationProperties":[{"Name":"ForwardingAddress","Value":"a@b.example"}]})", true},
        {R"({"Parameters":{"Name":"x"},"Parameters":[{"Name":"ForwardingAddress","Value":""}]})",
         true},
        {R"({"Parameters":[{"Name":"x"}],"Parameters":[{"Name":"ForwardingAddress","Value":""}]})",
         false},
    };
    for (const auto& [audit_data, is_action] : cases) {
        SCOPED_TRACE(audit_data);
        AccessLog log;
        const std::optional<MailboxAction> action =
            read_mailbox_action("Set-Mailbox", audit_data, log);
        EXPECT_EQ(action.has_value(), is_action);
        if (action) {
            EXPECT_EQ(action->kind, ActionKind::mailbox_forwarding);
        }
    }
}

// A send's and a deletion's words are made from the messages they name when asked for; the
// messages are kept in the order the record names them, one of them held in place.
TEST(MailboxActionShapes, SendAndDeletionWordsComeFromTheirMessages) {
    struct Case {
        const char* operation;
        const char* audit_data;
        size_t items;
        const char* detail;
    };
    // A send gives one item when Item is present, even with an empty subject, and none without it;
    // a deletion gives one item per AffectedItems entry. The detail names the subject and
    // Message-ID of a single send, but only the subjects present for a deletion, with quotes
    // inside a subject kept. An empty subject or no item reads as "sent a message".
    const Case cases[] = {
        {"Send",
         R"({"Item":{"InternetMessageId":"<a@x>","Subject":"Invoice 42",
             "ParentFolder":{"Path":"\\Sent Items"}}})",
         1, "sent 'Invoice 42' (Message-ID <a@x>)"},
        {"SendAs", R"({"Item":{"Subject":""}})", 1, "sent a message"},
        {"SendOnBehalf", R"({"SessionId":"s"})", 0, "sent a message"},
        {"SoftDelete",
         R"({"AffectedItems":[{"InternetMessageId":"<1@x>","Subject":"One"},
             {"InternetMessageId":"<2@x>"},{"Subject":"Three"}]})",
         3, "deleted 3 items (SoftDelete): 'One', 'Three'"},
        {"MoveToDeletedItems", R"({"AffectedItems":[{"Subject":"Q3 \"figures\""}]})", 1,
         "moved 1 item to Deleted Items: 'Q3 \"figures\"'"},
        {"HardDelete", R"({"AffectedItems":[]})", 0, "purged 0 items (HardDelete)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        AccessLog log;
        const std::optional<MailboxAction> action =
            read_mailbox_action(c.operation, c.audit_data, log);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->items.size(), c.items);
        // item_count matches the number of items kept, zero included.
        EXPECT_EQ(action->item_count, c.items);
        EXPECT_EQ(log.detail(*action), c.detail);
    }
    AccessLog log;
    // Two items named only by Message-ID, to check that their order is kept.
    const std::optional<MailboxAction> deletion = read_mailbox_action(
        "SoftDelete",
        R"({"AffectedItems":[{"InternetMessageId":"<1@x>"},{"InternetMessageId":"<2@x>"}]})", log);
    ASSERT_TRUE(deletion);
    ASSERT_EQ(deletion->items.size(), 2u);
    // Each item's message_id is turned back into text through log.text of the same log the action
    // was read with.
    EXPECT_EQ(log.text(deletion->items[0].message_id), "<1@x>");
    EXPECT_EQ(log.text(deletion->items[1].message_id), "<2@x>");
}

}  // namespace
