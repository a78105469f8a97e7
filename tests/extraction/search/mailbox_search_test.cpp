/*
 * Checks prepare_mailbox_search, which turns a MailboxSearchRequest into one of two results: a
 * refusal, carrying a kind, message-box text and a log line, or a prepared search holding
 * RunInputs. SearchFixture writes a placeholder PST and a two-line keyword file into a temporary
 * directory, and builds a request that passes every check. The first test breaks one field per
 * case and compares the refusal it gets. The second checks the cleaned identifiers, the keyword
 * list and its matcher, and when the output folder is created. It also checks that a list the
 * caller already holds is reused, and that inputs_for gives inputs for a further PST.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "extraction/search/mailbox_search.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Members initialise in declaration order, so dir must stay first, because the three paths are
// built from it.
struct SearchFixture {
    TempDir dir;
    fs::path pst = dir / "mailbox.pst";
    fs::path out = dir / "out";
    fs::path keywords = dir / "keywords.txt";

    SearchFixture() {
        // These bytes are not a PST, yet the second test's request is accepted, so preparation
        // does not reject the file for its content.
        testing_support::write_bytes(pst, "not read before the run");
        // The trailing line end yields no empty keyword: the list that is read is exactly payroll
        // and password.
        testing_support::write_bytes(keywords, "payroll\npassword\n");
        fs::create_directories(out);
    }
    MailboxSearchRequest request() const {
        MailboxSearchRequest r;
        r.psts = {pst};
        r.output_dir = out;
        r.keyword_file = keywords;
        r.message_ids = {"<A1@Mail.Example>", "", "  b2@example.com  "};
        return r;
    }
};

// Each check refuses in the window's order and words; the path at fault comes with it, for the
// command line's own words.
TEST(MailboxSearch, RefusesInOrderWithTheWindowsWords) {
    // The lambdas below capture f by reference, so f must outlive the loop that calls them.
    SearchFixture f;
    const struct {
        const char* name;
        std::function<void(MailboxSearchRequest&)> change;
        SearchRefusalKind kind;
        std::string box;
        std::string log_line;
    } cases[] = {
        {"no PST", [](auto& r) { r.psts.clear(); }, SearchRefusalKind::no_pst,
         "Please select a valid PST file.", "Error: No valid PST file selected."},
        {"a folder as PST",
         [&](auto& r) {
             // One folder beside a valid PST is enough for the whole list to be refused.
             r.psts = {f.pst, f.out};
         },
         SearchRefusalKind::no_pst, "Please select a valid PST file.",
         "Error: No valid PST file selected."},
        {"output is a file", [&](auto& r) { r.output_dir = f.pst; },
         SearchRefusalKind::no_output_dir, "Please select a valid output directory.",
         "Error: No valid output directory selected."},
        {"missing output", [&](auto& r) { r.output_dir = f.dir / "absent"; },
         SearchRefusalKind::no_output_dir, "Please select a valid output directory.",
         "Error: No valid output directory selected."},
        {"missing keyword file", [&](auto& r) { r.keyword_file = f.dir / "absent.txt"; },
         SearchRefusalKind::no_keyword_file, "Please select a valid keywords file.",
         "Error: No valid keywords file selected."},
        {"blank identifiers",
         [](auto& r) {
             // Only blank entries count as none entered, which is a different refusal from
             // identifiers that are present but clean to nothing.
             r.message_ids = {" ", ""};
         },
         SearchRefusalKind::no_ids, "Please enter at least one email ID.",
         "Error: No email IDs entered."},
        {"keyword file unreadable as a list", [&](auto& r) { r.keyword_file = f.out; },
         SearchRefusalKind::keywords_not_loaded, "Failed to load keywords from file.", ""},
        {"identifiers that clean to nothing",
         [](auto& r) {
             // These are not blank, so they pass the no_ids check, but nothing is left once the
             // brackets are removed.
             r.message_ids = {"<>", "<<>>"};
         },
         SearchRefusalKind::no_valid_ids, "No valid email IDs found after cleaning input.",
         "Error: No valid email IDs found after cleaning input."},
    };
    // Each case starts from a fresh valid request, so exactly one field is at fault and the
    // expected refusal is unambiguous.
    for (const auto& c : cases) {
        MailboxSearchRequest request = f.request();
        c.change(request);
        const SearchPreparation prepared = prepare_mailbox_search(request);
        // ASSERT ends the test here if a case is accepted, because the lines below dereference
        // refusal.
        ASSERT_TRUE(prepared.refusal) << c.name;
        EXPECT_FALSE(prepared.search) << c.name;
        EXPECT_EQ(prepared.refusal->kind, c.kind) << c.name;
        EXPECT_EQ(prepared.refusal->box, c.box) << c.name;
        // The keywords_not_loaded row expects an empty log_line, so that refusal writes no log
        // line.
        EXPECT_EQ(prepared.refusal->log_line, c.log_line) << c.name;
    }
}

// A request that passes is the run's inputs, made in one place: identifiers cleaned from the
// list, the keyword list read (and handed back for the tab to keep), the output folder created
// only once every check has passed.
TEST(MailboxSearch, PreparesTheRunsInputs) {
    SearchFixture f;
    MailboxSearchRequest request = f.request();
    // Neither new nor case exists yet; with create_output_dir set, preparation has to make both
    // levels.
    request.output_dir = f.dir / "new" / "case";
    request.create_output_dir = true;
    request.scan_sync_folders = true;
    // This is compared later by pointer, so RunInputs must carry this same object.
    request.access_log = std::make_shared<const AccessLog>();

    // A copy refused at the identifier check must leave the folder uncreated, which shows that
    // creation waits until the checks have passed.
    MailboxSearchRequest refused = request;
    refused.message_ids = {"<>"};
    EXPECT_TRUE(prepare_mailbox_search(refused).refusal);
    EXPECT_FALSE(fs::exists(request.output_dir));

    const SearchPreparation prepared = prepare_mailbox_search(request);
    // The streamed box text is evaluated only when the assertion fails, which is exactly when
    // refusal is set.
    ASSERT_FALSE(prepared.refusal) << prepared.refusal->box;
    ASSERT_TRUE(prepared.search);
    EXPECT_TRUE(fs::is_directory(request.output_dir));
    // The request held no keyword list, so the file was read and the list is handed back.
    ASSERT_TRUE(prepared.keywords_read);
    EXPECT_EQ(*prepared.keywords_read, (std::vector<std::string>{"payroll", "password"}));
    EXPECT_FALSE(prepared.keyword_log_lines.empty());

    const RunInputs& inputs = prepared.search->inputs;
    // This is a set, so the identifiers come out sorted and without duplicates after cleaning.
    EXPECT_EQ(inputs.ids, (std::set<std::string>{"a1@mail.example", "b2@example.com"}));
    ASSERT_NE(inputs.matcher, nullptr);
    EXPECT_EQ(inputs.matcher->keywords(), *prepared.keywords_read);
    EXPECT_EQ(inputs.pst_path, f.pst.string());
    EXPECT_EQ(inputs.output_dir, request.output_dir.string());
    EXPECT_EQ(inputs.keywords_path, f.keywords.string());
    EXPECT_EQ(inputs.access_log, request.access_log);
    EXPECT_TRUE(inputs.scan_sync_folders);
    // rfind with position 0 can only match at the start, so this checks the prefix and leaves the
    // rest of the name open.
    EXPECT_EQ(inputs.temp_dir_name.rfind("temp_pst_extract_", 0), 0u);
    // The lines are a count line, one indented line per identifier in set order, and then the
    // start message.
    EXPECT_EQ(prepared.search->start_lines(),
              (std::vector<std::string>{"Input IDs to search for (2):", "  - a1@mail.example",
                                        "  - b2@example.com",
                                        "Starting extraction and keyword scanning process..."}));

    // A list the tab has already read is used as it is, with its matcher.
    MailboxSearchRequest kept = f.request();
    // The caller supplies both the list and a matcher built from it; keywords_read stays empty and
    // the same matcher object is passed through.
    kept.keywords = {"other"};
    kept.matcher = std::make_shared<const KeywordMatcher>(kept.keywords);
    const SearchPreparation reused = prepare_mailbox_search(kept);
    ASSERT_TRUE(reused.search);
    EXPECT_FALSE(reused.keywords_read);
    EXPECT_EQ(reused.search->inputs.matcher, kept.matcher);

    // inputs_for swaps in another PST and output folder while keeping the identifiers from the
    // first preparation.
    const RunInputs second = prepared.search->inputs_for(f.dir / "b.pst", f.dir / "b");
    EXPECT_EQ(second.pst_path, (f.dir / "b.pst").string());
    EXPECT_EQ(second.output_dir, (f.dir / "b").string());
    EXPECT_EQ(second.ids, inputs.ids);
}

}  // namespace
