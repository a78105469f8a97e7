#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/access_log.h"
#include "extraction/keyword_snippet.h"
#include "extraction/run/reconciliation.h"
#include "support/accessed_items.h"
#include "support/test_paths.h"

using testing_support::kHour;
using testing_support::log_of;
using testing_support::sync_item;
using testing_support::TestItem;

namespace {

// A Bind item with its own address and session.
TestItem bind(const std::string& id, int64_t time, const std::string& ip = "203.0.113.7",
              const std::string& session = "s-1") {
    TestItem item = testing_support::bind_item(id, time);
    item.record.client_ip = ip;
    item.record.session = session;
    return item;
}

PstMessage message(const std::string& id, const std::string& folder, bool in_sync = false) {
    PstMessage m;
    m.message_id = id;
    m.folder = folder;
    m.file = folder + "/1";
    m.in_sync_folder = in_sync;
    return m;
}

}  // namespace

// A Sync record's folder path names a PST folder by its last components, in any letter case;
// the folder names are those readpst writes for the real Enron mailbox.
TEST(SyncFolderMatch, TrailingComponentsWithoutLetterCase) {
    const std::string sent = "lokay-m/MLOKAY (Non-Privileged)/Sent Items";
    const std::string tw = "lokay-m/MLOKAY (Non-Privileged)/TW-Commercial Group";
    struct Case {
        const char* audit;
        std::string pst;
        bool names;
    } cases[] = {
        {"\\Sent Items", sent, true},
        {"\\sent items", sent, true},
        {"\\Top of Information Store\\Sent Items", sent, true},
        {"/MLOKAY (Non-Privileged)/Sent Items", sent, true},
        {"\\Top of Information Store\\MLOKAY (Non-Privileged)\\Sent Items", sent, true},
        {"\\TW-Commercial Group", tw, true},
        {"\\Items", sent, false},              // a component is matched whole
        {"\\Other\\Sent Items", sent, false},  // every audit component must be there
        {"\\Sent Items\\Sub", sent, false},    // a subfolder is not its parent
        {"\\Inbox", sent, false},
        {"\\", sent, false},  // nothing left names nothing
        {"\\Top of Information Store", sent, false},
        {"", sent, false},
        {"\\Sent Items", "", false},  // messages at the top have no folder to name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sync_path_names_folder(c.audit, c.pst), c.names) << c.audit << " vs " << c.pst;
    }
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

// Every handed-off identifier lands in exactly one class; its basis comes from its own items,
// a copy's Sync basis from its folder.
TEST(Reconcile, EveryIdentifierInExactlyOneClass) {
    TestItem gone = bind("<gone@x>", 40 * kHour);
    gone.item.subject = "Quarterly numbers";
    gone.item.folder_path = "\\Deleted Items";
    AccessLog log =
        log_of({bind("<Once@X>", 10 * kHour), bind("<once@x>", 12 * kHour, "192.0.2.1", "s-2"),
                bind("<twice@x>", 11 * kHour), gone, bind("<not-handed-off@x>", 10 * kHour),
                sync_item("\\Sent Items", 30 * kHour)});
    log.coverage.throttled_windows = {
        {"lokay-m@enron.com", 36 * kHour, 36 * kHour + kThrottledWindowMicros, "t-1", ""}};
    const std::set<std::string> ids = {"once@x", "twice@x", "gone@x", "typed@x"};
    std::vector<PstMessage> messages = {
        message("twice@x", "m/Inbox"),
        message("once@x", "m/Inbox"),
        message("twice@x", "m/Sent Items", true),
        message("unlisted@x", "m/Sent Items", true),
        message("", "m/Sent Items", true),
    };
    const Reconciliation r = reconcile(ids, &log, messages);

    ASSERT_EQ(r.found_once.size(), 1u);
    const ReconciledId& once = r.found_once[0];
    EXPECT_EQ(once.id, "once@x");
    EXPECT_EQ(once.as_recorded, "<Once@X>");
    EXPECT_EQ(once.basis, unsigned{kBasisBind});
    EXPECT_EQ(once.copies, std::vector<size_t>{1});
    EXPECT_EQ(once.access.items, 2u);
    EXPECT_EQ(*once.access.first, 10 * kHour);
    EXPECT_EQ(*once.access.last, 12 * kHour);
    EXPECT_EQ(once.access.addresses, (std::vector<std::string>{"203.0.113.7", "192.0.2.1"}));
    EXPECT_EQ(once.access.sessions, (std::vector<std::string>{"s-1", "s-2"}));

    ASSERT_EQ(r.found_several.size(), 1u);
    const ReconciledId& twice = r.found_several[0];
    EXPECT_EQ(twice.copies, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(r.copy_basis(twice, 0), unsigned{kBasisBind});
    EXPECT_EQ(r.copy_basis(twice, 2), unsigned{kBasisBind | kBasisSync});

    ASSERT_EQ(r.not_found.size(), 2u);  // in identifier order
    EXPECT_EQ(r.not_found[0].id, "gone@x");
    EXPECT_EQ(r.not_found[0].basis, unsigned{kBasisBind | kBasisThrottled});
    EXPECT_EQ(r.not_found[0].access.subjects, std::vector<std::string>{"Quarterly numbers"});
    EXPECT_EQ(r.not_found[0].access.folders, std::vector<std::string>{"\\Deleted Items"});
    EXPECT_EQ(r.not_found[1].id, "typed@x");  // typed in the box: no item, basis unknown
    EXPECT_EQ(r.not_found[1].basis, unsigned{kBasisNone});
    EXPECT_EQ(basis_text(r.not_found[1].basis), "listed");

    // The Sync folder's other messages, with or without an identifier; the listed copy is in
    // its class, not here.
    ASSERT_EQ(r.sync_presumed.size(), 2u);
    EXPECT_EQ(r.sync_presumed[0].message, 3u);
    EXPECT_EQ(r.sync_presumed[1].message, 4u);
    EXPECT_EQ(r.sync_presumed[0].basis, unsigned{kBasisSync});
    EXPECT_EQ(r.sync_presumed[0].access.record_ids, std::vector<std::string>{"sync-\\Sent Items"});
    EXPECT_EQ(r.accessed_items, 6u);
    EXPECT_EQ(r.identifiers, 4u);
}

TEST(Reconcile, BasisTextsAndThrottledSync) {
    EXPECT_EQ(basis_text(kBasisBind), "read by Bind");
    EXPECT_EQ(basis_text(kBasisBind | kBasisSync | kBasisThrottled),
              "read by Bind; presumed by Sync; inside a throttled window");
    AccessLog log = log_of({sync_item("\\Inbox", 5 * kHour)});
    log.coverage.throttled_windows = {{"", 0, kThrottledWindowMicros, "t", ""}};
    const Reconciliation r = reconcile({}, &log, {message("a@x", "top/Inbox", true)});
    ASSERT_EQ(r.sync_presumed.size(), 1u);
    EXPECT_EQ(r.sync_presumed[0].basis, unsigned{kBasisSync | kBasisThrottled});
}

// Without an access log the identifiers still fall into their classes, basis unknown.
TEST(Reconcile, WithoutAnAccessLog) {
    const Reconciliation r =
        reconcile({"a@x", "b@x"}, nullptr, {message("a@x", "f"), message("a@x", "g")});
    EXPECT_FALSE(r.has_access_log);
    EXPECT_EQ(r.accessed_items, 2u);
    ASSERT_EQ(r.found_several.size(), 1u);
    EXPECT_EQ(r.found_several[0].basis, unsigned{kBasisNone});
    ASSERT_EQ(r.not_found.size(), 1u);
    EXPECT_TRUE(r.sync_presumed.empty());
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
