/*
 * Checks how an access log is narrowed to the records counted against one mailbox. A log of five
 * Bind records is built once by three_readers. The first test checks each selection record by
 * record with selected, then as a whole with the statement lines from selection_statement. The
 * second checks the mailbox list, the case-insensitive lookup of find_mailbox and the contexts
 * that access_contexts forms from a mailbox's records.
 */
#include <gtest/gtest.h>

#include "common/access_scope.h"

namespace {

// Three readers of two mailboxes: the intruder (a session, then the same person by AAD session
// only), the owner, and another mailbox's reader.
AccessLog three_readers() {
    AccessLogBuilder builder;
    auto add = [&](AccessRecordFields fields, const char* id) {
        // The row is the log's size before add_record appends, so each record's row is its index:
        // the first gets 0 and the fifth 4.
        fields.row = static_cast<uint32_t>(builder.log().records.size());
        // Each record carries one item; the fifth reuses <a@x> under another mailbox, so a message
        // id alone does not tie it to alice@x.
        builder.add_item(builder.add_record(fields), {.message_id = id});
    };
    add({.time = 10, .mailbox = "alice@x", .session = "intruder", .access_type = "Bind"}, "<a@x>");
    // Only an AAD session is given here, so the context that groups this record is aad-9.
    add({.time = 20, .mailbox = "alice@x", .aad_session = "aad-9", .access_type = "Bind"}, "<b@x>");
    // This record has both a SessionId and an AAD session; the second test expects the SessionId,
    // owner, to name its context.
    add({.time = 30,
         .mailbox = "alice@x",
         .session = "owner",
         .aad_session = "aad-1",
         .access_type = "Bind"},
        "<c@x>");
    add({.time = 40, .mailbox = "alice@x", .session = "owner", .access_type = "Bind"}, "<d@x>");
    add({.time = 50, .mailbox = "cfo@x", .session = "cfo", .access_type = "Bind"}, "<a@x>");
    return std::move(builder).finish();
}

}  // namespace

// A record is selected when it is of the chosen mailbox, of a chosen context (SessionId, else
// AADSessionId) and passes the filters; the statement says what was left out.
TEST(AccessSelection, MailboxContextsAndFilters) {
    const AccessLog log = three_readers();
    // expected holds one flag per record in row order, and statement holds the lines in the order
    // they must appear.
    const struct {
        const char* name;
        AccessSelection selection;
        std::vector<bool> expected;  // per record
        std::vector<std::string> statement;
    } cases[] = {
        {"nothing chosen",
         {},
         {true, true, true, true, true},
         {"Mailbox: every mailbox the log names.",
          "Readers: no context or filter was chosen, so every reader's access is counted, the "
          "mailbox owner's included."}},
        {"the mailbox",
         {.mailbox = "alice@x"},
         {true, true, true, true, false},
         {"Mailbox: alice@x.",
          "Readers: no context or filter was chosen, so every reader's access is counted, the "
          "mailbox owner's included.",
          "1 item of other mailboxes not matched against this mailbox."}},
        {"the intruder's contexts",
         {.mailbox = "alice@x", .sessions = {"intruder", "aad-9"}},
         {true, true, false, false, false},
         {"Mailbox: alice@x.", "Contexts chosen as the intruder's: intruder, aad-9.",
          "2 items of 1 other session not counted.",
          "1 item of other mailboxes not matched against this mailbox."}},
        {"filters",
         {.mailbox = "alice@x",
          .filters = {"--start 2024-01-01"},
          .passing = {false, true, true, false, true}},
         {false, true, true, false, false},
         {"Mailbox: alice@x.", "Audit filters: --start 2024-01-01.",
          "2 items of 2 other sessions not counted.",
          "1 item of other mailboxes not matched against this mailbox."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the filters case the passing flags drop rows 0 and 3, while row 4 passes its filter
        // yet stays unselected because it belongs to cfo@x.
        for (uint32_t r = 0; r < log.records.size(); ++r) {
            EXPECT_EQ(selected(log, c.selection, r), c.expected[r]) << "record " << r;
        }
        // The whole vector is compared, so the order of the lines matters as well as their text.
        EXPECT_EQ(selection_statement(log, c.selection), c.statement);
    }
}

TEST(AccessSelection, MailboxesAndContexts) {
    const AccessLog log = three_readers();
    const std::vector<MailboxCount> mailboxes = named_mailboxes(log);
    ASSERT_EQ(mailboxes.size(), 2u);
    // alice@x has four records with one item each, which gives 4 items in 4 records.
    EXPECT_EQ(mailbox_count_text(mailboxes[0]), "alice@x (4 items in 4 records)");
    EXPECT_EQ(find_mailbox(mailboxes, "ALICE@X"), "alice@x");
    EXPECT_FALSE(find_mailbox(mailboxes, "bob@x").has_value());

    // The expected order follows first appearance in the log, at times 10, 20 and 30.
    const std::vector<AccessContext> contexts = access_contexts(log, "alice@x");
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts[0].session, "intruder");
    EXPECT_EQ(contexts[1].session, "aad-9");
    EXPECT_TRUE(contexts[1].aad_session);
    EXPECT_EQ(contexts[2].session, "owner");  // SessionId wins over the AAD session
    // owner holds the records at times 30 and 40, so first is 30, last is 40 and both Bind items
    // count.
    EXPECT_EQ(contexts[2].records, 2u);
    EXPECT_EQ(contexts[2].first, 30);
    EXPECT_EQ(contexts[2].last, 40);
    EXPECT_EQ(contexts[2].bind_items, 2u);
}
