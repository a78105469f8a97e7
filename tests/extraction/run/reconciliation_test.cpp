#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/access_log.h"
#include "extraction/keyword_snippet.h"
#include "extraction/mime/message_headers.h"
#include "extraction/run/message_id.h"
#include "extraction/run/message_record.h"
#include "extraction/run/reconciliation.h"
#include "support/accessed_items.h"
#include "support/test_paths.h"

using testing_support::kDay;
using testing_support::kHour;
using testing_support::log_of;
using testing_support::sync_item;
using testing_support::TestItem;

namespace {

const std::string kRoot = "lokay-m/MLOKAY (Non-Privileged)";  // as readpst writes enron.pst

// A Bind item with its own address and session.
TestItem bind(const std::string& id, int64_t time, const std::string& ip = "203.0.113.7",
              const std::string& session = "s-1") {
    TestItem item = testing_support::bind_item(id, time);
    item.record.client_ip = ip;
    item.record.session = session;
    item.record.user = "lokay-m@enron.com";
    return item;
}

PstMessage message(const std::string& id, const std::string& folder,
                   std::optional<int64_t> delivered = kDay) {
    PstMessage m;
    m.message_id = id;
    m.folder = folder;
    m.file = folder + "/1";
    m.delivered = delivered;
    m.delivered_from = delivered ? DeliverySource::received : DeliverySource::none;
    return m;
}

const MailboxRoot kFound{kRoot, MailboxRoot::How::found};

}  // namespace

// A Sync record's folder path names the PST folder at exactly that path below the mailbox's
// root, in any letter case; the folder names are those readpst writes for the real Enron mailbox.
TEST(SyncFolderMatch, WholePathBelowTheRoot) {
    const std::string sent = kRoot + "/Sent Items";
    struct Case {
        const char* audit;
        std::string pst;
        std::string root;
        bool names;
    } cases[] = {
        {"\\Sent Items", sent, kRoot, true},
        {"\\sent items", sent, "LOKAY-M/mlokay (non-privileged)", true},  // no letter case
        {"\\Top of Information Store\\Sent Items", sent, kRoot, true},
        {"/Sent Items/", sent, kRoot, true},
        {"\\Inbox", kRoot + "/Inbox", kRoot, true},
        {"\\Inbox", kRoot + "/Clients/Inbox", kRoot, false},  // not a deeper Inbox
        {"\\Inbox", "Archive/Inbox", kRoot, false},           // nor one outside the root
        {"\\Clients\\Inbox", kRoot + "/Clients/Inbox", kRoot, true},
        {"\\Sent Items\\Sub", sent, kRoot, false},  // a subfolder is not its parent
        {"\\Sent Items", sent + "/Sub", kRoot, false},
        {"\\Items", sent, kRoot, false},  // a component is matched whole
        {"\\MLOKAY (Non-Privileged)\\Sent Items", sent, kRoot, false},
        {"\\lokay-m\\MLOKAY (Non-Privileged)\\Sent Items", sent, "", true},  // root: the top
        {"\\Sent Items", sent, "", false},
        {"\\", kRoot, kRoot, false},  // nothing left names nothing, not even the root
        {"\\Top of Information Store", kRoot, kRoot, false},
        {"", sent, kRoot, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sync_path_names_folder(c.audit, c.pst, c.root), c.names)
            << c.audit << " vs " << c.pst << " below " << c.root;
    }
}

// The root is the shallowest folder whose children carry the most of the audit's top-level
// names; the folders are those of readpst's output of enron.pst, with an archive beside it.
TEST(MailboxRoot, FoundFromTheAuditsTopLevelNames) {
    const std::vector<std::string> enron = {
        kRoot,
        kRoot + "/Sent Items",
        kRoot + "/Systems",
        kRoot + "/Personal",
        kRoot + "/TW-Commercial Group",
    };
    std::vector<std::string> with_archive = enron;
    with_archive.push_back("lokay-m/Archive/Sent Items");
    with_archive.push_back("lokay-m/Archive/Sent Items/Personal");
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> names;
        std::optional<std::string> root;
    } cases[] = {
        {enron, {"sent items"}, kRoot},
        {enron, {"personal", "systems", "inbox"}, kRoot},  // a name the PST lacks does not matter
        {enron, {"SYSTEMS"}, kRoot},
        {with_archive, {"sent items", "personal"}, kRoot},  // two children beat one
        {with_archive, {"sent items"}, kRoot},              // a tie: the first in readpst's order
        {enron, {"inbox"}, std::nullopt},
        {enron, {}, std::nullopt},
        {{"Inbox"}, {"inbox"}, ""},  // the top of readpst's output itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_mailbox_root(c.folders, c.names), c.root)
            << (c.names.empty() ? "" : c.names.front());
    }
}

// The delivery time is the topmost Received field's date, else the Date header, in UTC.
TEST(DeliveryTime, ReceivedThenDate) {
    struct Case {
        std::string headers;
        std::optional<int64_t> utc;
        DeliverySource source;
    } cases[] = {
        {"Received: from a by b with SMTP;\r\n\tTue, 5 Mar 2024 02:00:00 +0100\r\n"
         "Received: from c by a; Mon, 4 Mar 2024 00:00:00 +0000\r\n"
         "Date: Mon, 4 Mar 2024 00:00:00 +0000\r\n\r\n",
         kDay + kHour, DeliverySource::received},
        {"Received: from a by b; Tue, 5 Mar 2024 01:00:00 -0000 (UTC)\r\n\r\n", kDay + kHour,
         DeliverySource::received},
        {"Received: from a by b\r\nDate: Tue, 5 Mar 2024 01:00:00 -0700 (PDT)\r\n\r\n",
         kDay + 8 * kHour, DeliverySource::date},
        {"Received: from a; garbage\r\nDate: Tue, 5 Mar 2024 00:00:00 GMT\r\n\r\n", kDay,
         DeliverySource::date},
        {"Subject: none\r\n\r\n", std::nullopt, DeliverySource::none},
        {"Date: not a date\r\n\r\n", std::nullopt, DeliverySource::none},
    };
    for (const Case& c : cases) {
        const DeliveryTime time = delivery_time_of(MessageHeaders::parse(c.headers));
        EXPECT_EQ(time.utc, c.utc) << c.headers;
        EXPECT_EQ(time.source, c.source) << c.headers;
    }
    EXPECT_EQ(delivery_source_text(DeliverySource::received), "Received header");
    EXPECT_EQ(delivery_source_text(DeliverySource::date), "Date header");
}

// A message of a Sync folder is presumed read only when delivered by the folder's last selected
// Sync; one delivered later is counted apart. An unknown delivery time cannot be ruled out.
TEST(Reconcile, SyncPresumesOnlyWhatWasDeliveredByTheLastSync) {
    TestItem other = sync_item("\\Sent Items", kDay + 50 * kHour);
    other.record.session = "s-other";
    const AccessLog log =
        log_of({sync_item("\\Sent Items", kDay + 10 * kHour),
                sync_item("\\Top of Information Store\\sent items", kDay + 20 * kHour), other});
    const std::string sent = kRoot + "/Sent Items";
    struct Case {
        std::optional<int64_t> delivered;
        bool presumed;
    } cases[] = {
        {kDay, true},
        {kDay + 20 * kHour, true},  // at the last Sync
        {kDay + 20 * kHour + 1, false},
        {kDay + 30 * kHour, false},  // only a context not chosen synchronised it later
        {std::nullopt, true},
    };
    AccessSelection selection;
    selection.sessions = {"s-sync"};
    for (const Case& c : cases) {
        const Reconciliation r =
            reconcile({}, &log, selection, kFound, {message("", sent, c.delivered)});
        EXPECT_EQ(r.sync_presumed.size(), c.presumed ? 1u : 0u);
        EXPECT_EQ(r.after_last_sync, c.presumed ? 0u : 1u);
        if (c.presumed) {
            EXPECT_EQ(r.sync_presumed[0].access.record_ids,
                      (std::vector<std::string>{"sync-\\Sent Items",
                                                "sync-\\Top of Information Store\\sent items"}));
        }
    }
}

// Every handed-off identifier lands in exactly one class or is set apart with a reason; each
// message is listed once with all its bases.
TEST(Reconcile, EveryIdentifierInExactlyOneClass) {
    TestItem gone = bind("<gone@x>", kDay + 40 * kHour);
    gone.item.subject = "Quarterly numbers";
    gone.item.folder_path = "\\Deleted Items";
    TestItem owner = bind("<owner-only@x>", kDay, "198.51.100.1", "s-owner");
    TestItem elsewhere = bind("<elsewhere@x>", kDay);
    elsewhere.record.mailbox = "ceo@enron.com";
    elsewhere.record.record_id = "other-1";
    TestItem no_id = bind("", kDay + 5 * kHour);
    no_id.item.item_id = "LgAAAAB<Store>";
    no_id.item.size = "4711";
    no_id.record.record_id = "no-id";
    TestItem throttling = bind("<once@x>", kDay + 60 * kHour, "192.0.2.1", "s-2");
    throttling.record.throttled = true;
    throttling.record.record_id = "t-1";
    AccessLog log = log_of({bind("<Once@X>", kDay + 10 * kHour), throttling,
                            bind("<twice@x>", kDay + 11 * kHour), gone, owner, elsewhere, no_id,
                            bind("<not-handed-off@x>", kDay + 10 * kHour),
                            sync_item("\\Sent Items", kDay + 30 * kHour)});
    ASSERT_EQ(log.coverage.throttled_windows.size(), 1u);
    const std::set<std::string> ids = {"once@x",
                                       "twice@x",
                                       "gone@x",
                                       "typed@x",
                                       "owner-only@x",
                                       "elsewhere@x",
                                       normalize_message_id("LgAAAAB<Store>")};
    const std::vector<PstMessage> messages = {
        message("twice@x", kRoot + "/Inbox", kDay + 90 * kHour),
        message("once@x", kRoot + "/Inbox"),
        message("twice@x", kRoot + "/Sent Items"),
        message("unlisted@x", kRoot + "/Sent Items"),
        message("", kRoot + "/Sent Items", kDay + 90 * kHour),   // after the Sync and the window
        message("late@x", kRoot + "/Inbox", kDay + 62 * kHour),  // inside the window
        message("owner-only@x", kRoot + "/Inbox", kDay + 90 * kHour),
        message("old@x", "Archive/Sent Items"),  // outside the root: not the Sync folder
    };
    AccessSelection selection;
    selection.mailbox = "lokay-m@enron.com";
    selection.sessions = {"s-1", "s-2", "s-sync"};
    const Reconciliation r = reconcile(ids, &log, selection, kFound, messages);

    ASSERT_EQ(r.found_once.size(), 1u);
    const ReconciledId& once = r.found_once[0];
    EXPECT_EQ(once.id, "once@x");
    EXPECT_EQ(once.as_recorded, "<Once@X>");
    EXPECT_EQ(once.access.record_ids, (std::vector<std::string>{"rec-<Once@X>", "t-1"}));
    EXPECT_EQ(once.access.sessions, (std::vector<std::string>{"s-1", "s-2"}));
    EXPECT_EQ(once.access.users, std::vector<std::string>{"lokay-m@enron.com"});
    EXPECT_EQ(r.copy_basis(once, once.copies[0]), unsigned{kBasisBind | kBasisThrottled});

    ASSERT_EQ(r.found_several.size(), 1u);
    const ReconciledId& twice = r.found_several[0];
    EXPECT_EQ(twice.copies, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(r.copy_basis(twice, 0), unsigned{kBasisBind});  // delivered after the window
    EXPECT_EQ(basis_names(r.copy_basis(twice, 2)),
              (std::vector<std::string>{"bind", "sync", "throttled"}));

    // Not found: the Bind item of this mailbox, and the typed one ("listed").
    ASSERT_EQ(r.not_found.size(), 2u);
    EXPECT_EQ(r.not_found[0].id, "gone@x");
    EXPECT_EQ(r.not_found[0].basis, unsigned{kBasisBind});
    EXPECT_EQ(r.not_found[0].access.subjects, std::vector<std::string>{"Quarterly numbers"});
    EXPECT_EQ(r.not_found[1].id, "typed@x");
    EXPECT_EQ(basis_names(r.not_found[1].basis), std::vector<std::string>{"listed"});
    // Set apart: read only by the owner's context, named only by another mailbox, a store Id.
    EXPECT_EQ(r.unselected_only, 1u);
    EXPECT_EQ(r.other_mailbox_only, 1u);
    EXPECT_EQ(r.store_ids, 1u);
    ASSERT_EQ(r.other_mailboxes.size(), 1u);
    EXPECT_EQ(r.other_mailboxes[0].mailbox, "ceo@enron.com");
    EXPECT_EQ(r.other_mailboxes[0].message_ids, std::vector<std::string>{"<elsewhere@x>"});
    EXPECT_EQ(r.other_mailboxes[0].records, 1u);
    ASSERT_EQ(r.unmatchable.size(), 1u);
    EXPECT_EQ(r.unmatchable[0].record_id, "no-id");
    EXPECT_EQ(r.unmatchable[0].item_id, "LgAAAAB<Store>");
    EXPECT_EQ(r.unmatchable[0].folder, "\\Inbox");
    EXPECT_EQ(r.unmatchable[0].size, "4711");
    EXPECT_EQ(r.unmatchable[0].time, kDay + 5 * kHour);

    // Presumed: the Sync folder's unlisted message (Sync and the window), the message delivered
    // inside the window, and the archive's old message (window only); the late one is neither.
    ASSERT_EQ(r.sync_presumed.size(), 1u);
    EXPECT_EQ(r.sync_presumed[0].message, 3u);
    EXPECT_EQ(r.sync_presumed[0].basis, unsigned{kBasisSync | kBasisThrottled});
    ASSERT_EQ(r.throttled_presumed.size(), 2u);
    EXPECT_EQ(r.throttled_presumed[0].message, 5u);
    EXPECT_EQ(r.throttled_presumed[1].message, 7u);
    EXPECT_EQ(r.throttled_presumed[1].access.record_ids, std::vector<std::string>{"t-1"});
    EXPECT_EQ(r.after_last_sync, 1u);
    ASSERT_EQ(r.windows.size(), 1u);
    EXPECT_TRUE(r.windows[0].selected_record_within);  // the throttled record itself
    EXPECT_EQ(r.windows[0].messages, 5u);

    EXPECT_EQ(r.accessed_items, 9u);
    EXPECT_EQ(r.identifiers, 7u);
    ASSERT_EQ(r.contexts.size(), 4u);  // s-1, s-2, s-owner, s-sync of this mailbox
    for (const ContextRow& row : r.contexts) {
        EXPECT_EQ(row.selected, row.context.session != "s-owner") << row.context.session;
    }
    EXPECT_FALSE(r.selection.empty());
}

TEST(Reconcile, BasisTexts) {
    EXPECT_EQ(basis_text(kBasisBind), "read by Bind");
    EXPECT_EQ(basis_text(kBasisBind | kBasisSync | kBasisThrottled),
              "read by Bind; presumed by Sync; presumed read (throttled window)");
    EXPECT_EQ(basis_text(kBasisNone), "listed");
    EXPECT_EQ(basis_names(kBasisSync | kBasisThrottled),
              (std::vector<std::string>{"sync", "throttled"}));
}

// Without an access log the identifiers still fall into their classes, basis unknown.
TEST(Reconcile, WithoutAnAccessLog) {
    const Reconciliation r =
        reconcile({"a@x", "b@x"}, nullptr, {}, {}, {message("a@x", "f"), message("a@x", "g")});
    EXPECT_FALSE(r.has_access_log);
    EXPECT_EQ(r.accessed_items, 2u);
    ASSERT_EQ(r.found_several.size(), 1u);
    EXPECT_EQ(r.found_several[0].basis, unsigned{kBasisNone});
    ASSERT_EQ(r.not_found.size(), 1u);
    EXPECT_TRUE(r.sync_presumed.empty());
    EXPECT_TRUE(r.throttled_presumed.empty());
}

// The folder of a file is its path below readpst's single top folder.
TEST(PstFolder, BelowReadpstsTopFolder) {
    testing_support::TempDir dir;
    const std::filesystem::path root = dir.path();
    std::filesystem::create_directories(root / "Personal folders" / "lokay-m" / "Sent Items");
    const PstFolders single(root);
    EXPECT_EQ(single.folder_of(root / "Personal folders" / "lokay-m" / "Sent Items" / "1"),
              "lokay-m/Sent Items");
    EXPECT_EQ(single.folder_of(root / "Personal folders" / "1"), "");
    // A second top entry: nothing is left out.
    std::filesystem::create_directories(root / "Other");
    const PstFolders two(root);
    EXPECT_EQ(two.folder_of(root / "Personal folders" / "lokay-m" / "1"),
              "Personal folders/lokay-m");
}

// The snippet is taken around the first occurrence the matcher would count: whole words, any
// letter case, one line.
TEST(KeywordSnippets, FirstWholeWordOccurrence) {
    struct Case {
        std::string text;
        std::string keyword;
        std::string snippet;  // empty: none
    } cases[] = {
        {"payrolls and Payroll data", "payroll", "payrolls and Payroll data"},
        {"the\r\n\tPASSWORD\n\nis", "password", "the PASSWORD is"},
        {"x_password password", "password", "x_password password"},
        {"no hit here", "payroll", ""},
        {std::string(60, 'a') + " secret " + std::string(60, 'b'), "secret",
         "…" + std::string(39, 'a') + " secret " + std::string(39, 'b') + "…"},
        {"Straße STRASSE", "straße", "Straße STRASSE"},
        {"ÄRGER über", "ärger", "ÄRGER über"},
    };
    for (const Case& c : cases) {
        const std::vector<KeywordSnippet> snippets = keyword_snippets(c.text, {c.keyword});
        if (c.snippet.empty()) {
            EXPECT_TRUE(snippets.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(snippets.size(), 1u) << c.text;
        EXPECT_EQ(snippets[0].keyword, c.keyword);
        EXPECT_EQ(snippets[0].text, c.snippet) << c.text;
    }
    // A long text is lower-cased a window at a time. A window ends only where lower-casing may
    // cut (after a blank, a digit, punctuation), so "credit card" is cut by the first window's
    // end and found whole in the next; "secret" lies past a long word, in a window whose lower
    // case is longer (U+0130 becomes three bytes), and is shown as lower-cased.
    std::string filler;
    while (filler.size() < kWindow) {
        filler += "ab ";
    }
    filler.resize(kWindow - 5);
    const std::string long_text =
        filler + " Credit card " + std::string(3 * kWindow, 'e') + " \xC4\xB0STANBUL Secret";
    const auto far = keyword_snippets(long_text, {"secret", "credit card", "absent"});
    ASSERT_EQ(far.size(), 2u);
    EXPECT_EQ(far[0].keyword, "secret");
    EXPECT_EQ(far[0].text, "i\xCC\x87stanbul secret");
    EXPECT_EQ(far[1].keyword, "credit card");
    EXPECT_NE(far[1].text.find("ab ab Credit card eee"), std::string::npos) << far[1].text;

    // "x_password" is no whole-word occurrence: the snippet is around the second.
    const auto second =
        keyword_snippets(std::string(50, 'z') + " x_password and password", {"password"});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text.substr(second[0].text.size() - 8), "password");
}
