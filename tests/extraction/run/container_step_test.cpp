// The message step on a message whose attachments hold other files: which sources the record
// counts keywords for, and which items the run lists as not searched, and why.

#include <gtest/gtest.h>

#include <map>

#include "extraction/attachments/container_text.h"
#include "extraction/run/message_step.h"
#include "support/archive_maker.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Joins source levels with kSourceLevelSeparator, with no separator before the first level:
// in({"a"}) is "a" and in({}) is empty.
std::string in(std::initializer_list<std::string> levels) {
    std::string name;
    for (const std::string& level : levels) {
        name += (name.empty() ? "" : std::string(kSourceLevelSeparator)) + level;
    }
    return name;
}

// One base64 octet-stream part under boundary "b"; the caller appends the closing "--b--".
std::string part(const std::string& name, const std::string& bytes) {
    return "--b\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + archive_maker::base64(bytes) +
           "\r\n";
}

// Bytes of a file from the real data folder's outlook set.
std::string real(const std::string& name) {
    return testing_support::read_bytes(testing_support::real_data_dir() / "outlook" / name);
}

// All the work happens in the constructor; dir is declared first so it exists before the body
// writes into it, and log comes before step because step's callback pushes into log.
struct StepRun {
    TempDir dir;
    std::vector<std::string> log;
    std::vector<EmailScanResult> records;
    std::unique_ptr<MessageStep> step;

    explicit StepRun(const std::string& message) {
        fs::create_directories(dir / "out");
        testing_support::write_bytes(dir / "1", message);
        // Only "m@x" is listed, the normalised form of the messages' <m@x>, so the test message is
        // matched and scanned.
        step = std::make_unique<MessageStep>(
            std::set<std::string>{"m@x"},
            std::make_shared<const KeywordMatcher>(
                std::vector<std::string>{"payroll", "password", "secret", "transfer"}),
            dir / "out", [this](const std::string& line) { log.push_back(line); });
        step->process(dir / "1", records);
    }

    // Per source, keyword: count.
    std::map<std::string, std::map<std::string, uint64_t>> counts() const {
        // Flattens the first record's per-source keyword lists; at(0) throws if the step made no
        // record.
        std::map<std::string, std::map<std::string, uint64_t>> out;
        for (const auto& [source, keywords] : records.at(0).sensitive_matches) {
            for (const KeywordCount& count : keywords) {
                out[source][count.keyword] = count.count;
            }
        }
        return out;
    }

    // Each unsearched item: its name, kind and reason.
    std::vector<std::tuple<std::string, NotSearched, std::string>> not_searched() const {
        std::vector<std::tuple<std::string, NotSearched, std::string>> out;
        // Read from the step's evidence rather than from the record, so it covers items the scan
        // skipped.
        for (const UnsearchedItem& item : step->evidence().not_searched) {
            out.emplace_back(item.attachment, item.why, item.reason);
        }
        return out;
    }
};

TEST(MessageStepContainers, EachItemInsideAnAttachmentIsASource) {
    const std::string docx =
        testing_support::read_bytes(testing_support::fixture("attachments/docx_features.docx"));
    const std::string forwarded =
        "Subject: the password\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nnothing here\r\n" +
        part("report.txt", "payroll payroll") + "--b--\r\n";
    // The top-level subject and the plain body hold no keyword in lower case; the keywords sit in
    // the subject's capitalised word, inside nested and locked archives, a tar.gz, a forwarded
    // message and two real attachment files.
    const std::string message =
        "Message-ID: <m@x>\r\nSubject: Payroll review\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nnothing to see\r\n" +
        part("nested.zip",
             archive_maker::zip({{"a.txt", "payroll"},
                                 {"in/inner.zip", archive_maker::zip({{"b.txt", "password"},
                                                                      {"report.docx", docx}})}})) +
        part("locked.zip",
             archive_maker::make(archive_maker::Kind::encrypted_zip, {{"pay.txt", "payroll"}})) +
        part("logs.tar.gz", archive_maker::make(archive_maker::Kind::tar_gz,
                                                {{"x/app.log", "password password"}})) +
        part("fwd.eml", forwarded) + part("winmail.dat", real("node-tnef-1.4.0__attachments.dat")) +
        part("test.msg", real("msgreader-1.0.1__test.msg")) + "--b--\r\n";
    const StepRun run(message);
    ASSERT_EQ(run.records.size(), 1u);
    const EmailScanResult& record = run.records[0];

    using Counts = std::map<std::string, std::map<std::string, uint64_t>>;
    // The body, test.msg and locked.zip's item add no counts, and the subject's "Payroll" counts
    // as payroll.
    EXPECT_EQ(run.counts(),
              (Counts{
                  {"Subject", {{"payroll", 1}}},
                  {in({"nested.zip", "a.txt"}), {{"payroll", 1}}},
                  {in({"nested.zip", "in/inner.zip", "b.txt"}), {{"password", 1}}},
                  {in({"nested.zip", "in/inner.zip", "report.docx"}), {{"transfer", 1}}},
                  {in({"logs.tar.gz", "x/app.log"}), {{"password", 2}}},
                  {in({"fwd.eml", "Subject"}), {{"password", 1}}},
                  {in({"fwd.eml", "report.txt"}), {{"payroll", 2}}},
                  {in({"winmail.dat", "bookmark.htm"}), {{"secret", 1}}},
              }));
    // 1 + 1 + 1 + 1 + 2 + 1 + 2 + 1 summed over the eight sources above gives 10.
    EXPECT_EQ(record.total_matches, 10u);
    // The subject comes first, before the body and the attachments.
    EXPECT_EQ(record.sensitive_matches.front().first, "Subject");

    using Item = std::tuple<std::string, NotSearched, std::string>;
    const auto listed = run.not_searched();
    // The encrypted archive's inner item is listed by its full nested name, kind and reason.
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        Item{in({"locked.zip", "pay.txt"}), NotSearched::encrypted, "encrypted"}),
              listed.end());
    // Every item not searched is in the errors too, named in full.
    for (const auto& [name, why, reason] : listed) {
        // Items with no text are the one kind exempted from having a matching scan error.
        if (why != NotSearched::no_text) {
            EXPECT_NE(std::find(record.scan_errors.begin(), record.scan_errors.end(),
                                name + ": " + reason),
                      record.scan_errors.end())
                << name;
        }
    }
    // Only the saved attachments have files; their items are read from a temporary folder.
    std::vector<std::string> with_files;
    for (const auto& [source, path] : record.file_paths) {
        with_files.push_back(source);
    }
    // Top-level attachments in message order, with the body's file last; nested items have no
    // entries.
    EXPECT_EQ(with_files,
              (std::vector<std::string>{"nested.zip", "locked.zip", "logs.tar.gz", "fwd.eml",
                                        "winmail.dat", "test.msg", "Email Body"}));
    // One saved file per top-level attachment, six in all.
    EXPECT_EQ(std::distance(fs::directory_iterator(run.dir / "out" / "attachments_1"),
                            fs::directory_iterator()),
              6);
}

TEST(MessageStepContainers, ASubjectOnlyHitIsCountedUnderSubject) {
    // The subject is a Q-encoded word whose underscore stands for a space; once decoded it holds
    // both keywords, and the body holds none.
    const StepRun run(
        "Message-ID: <m@x>\r\nSubject: =?utf-8?q?Secret_payroll?=\r\n\r\nJust a body.\r\n");
    ASSERT_EQ(run.records.size(), 1u);
    using Counts = std::map<std::string, std::map<std::string, uint64_t>>;
    EXPECT_EQ(run.counts(), (Counts{{"Subject", {{"payroll", 1}, {"secret", 1}}}}));
    EXPECT_EQ(run.records[0].total_matches, 2u);
    EXPECT_TRUE(run.not_searched().empty());
}

}  // namespace
