/*
 * Tests the keyword scan reports. These are keyword_scan_json's ASCII-only JSON array, the date
 * and cell helpers behind the HTML rows, and the scan results page with its escaped table and
 * embedded emailData script array. They also cover generate_keyword_scan_report, which writes both
 * files and reports each outcome through a logging callback. Records come from three local
 * builders: full_record fills every field, bare_record has N/A text and a zone-less date with
 * microseconds, and dated sets only an id and a date for ordering checks. zoned, zone_less, clock,
 * numbered_keywords and TempDir come from the support headers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "extraction/report/scan_reports.h"
#include "extraction/report/scan_rows.h"
#include "support/scan_records.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace scan_records;
using testing_support::read_bytes;
using testing_support::TempDir;

namespace {

// Day count passed to clock. The DateText case with -1 prints the day before this count's zero
// day.
constexpr int64_t kMarch5 = 19787;  // 2024-03-05

EmailScanResult full_record() {
    EmailScanResult r;
    r.message_id = "a@x";
    r.date = zoned(clock(kMarch5, 14, 7, 9), 3600);
    r.subject = "M\xC3\xBCller \xF0\x9F\x98\x80 \"q\" \\ /\t";
    r.author = "A <a@x>";
    r.recipients = "b@x, c@x";
    r.delivery_time = "2024-03-05 14:07:09";
    // The JSON keeps insertion order rather than sorting keys, so payroll stays ahead of 4111.
    // Both sources hold payroll, and the page's totals cell sums it to payroll(3).
    r.sensitive_matches = {{"Email Body", {{"payroll", 2}, {"4111", 1}}},
                           {"notes.txt", {{"payroll", 1}}}};
    r.scan_errors = {"x.pdf: broken"};
    // Set by hand to the sum of the counts above, 2 + 1 + 1.
    r.total_matches = 4;
    // Listed with the attachment before Email Body, and the JSON report repeats that order.
    r.file_paths = {{"notes.txt", "/out/attachments_1/notes.txt"},
                    {"Email Body", "/out/Payroll_1.eml"}};
    return r;
}

EmailScanResult bare_record() {
    EmailScanResult r;
    r.message_id = "b@x";
    // The fifth clock argument is microseconds: 250 prints as .000250 in the JSON date.
    r.date = zone_less(clock(kMarch5, 12, 0, 0, 250));
    r.subject = r.author = r.recipients = r.delivery_time = "N/A";
    return r;
}

// Builds a record with only an id and a date, for the ordering test, where the id names the
// expected UTC time.
EmailScanResult dated(MessageDate date, std::string id) {
    EmailScanResult r;
    r.message_id = std::move(id);
    r.date = date;
    return r;
}

}  // namespace

// A non-empty list is pretty-printed with two-space indentation, while an empty list prints []
// with no newline. attachment_scan_results is written as {} for both records, which never set it
// here.
TEST(KeywordScanJson, WritesEveryRecordInFieldOrderAsciiOnly) {
    const std::string expected = R"([
  {
    "message_id": "a@x",
    "date": "2024-03-05 14:07:09+01:00",
    "subject": "M\u00fcller \ud83d\ude00 \"q\" \\ /\t",
    "author": "A <a@x>",
    "recipients": "b@x, c@x",
    "delivery_time": "2024-03-05 14:07:09",
    "sensitive_matches": {
      "Email Body": {
        "payroll": 2,
        "4111": 1
      },
      "notes.txt": {
        "payroll": 1
      }
    },
    "attachment_scan_results": {},
    "scan_errors": [
      "x.pdf: broken"
    ],
    "total_matches": 4,
    "file_paths": {
      "notes.txt": "/out/attachments_1/notes.txt",
      "Email Body": "/out/Payroll_1.eml"
    }
  },
  {
    "message_id": "b@x",
    "date": "2024-03-05 12:00:00.000250",
    "subject": "N/A",
    "author": "N/A",
    "recipients": "N/A",
    "delivery_time": "N/A",
    "sensitive_matches": {},
    "attachment_scan_results": {},
    "scan_errors": [],
    "total_matches": 0,
    "file_paths": {}
  }
])";
    EXPECT_EQ(keyword_scan_json({full_record(), bare_record()}), expected);
    EXPECT_EQ(keyword_scan_json({}), "[]");
}

// An invalid byte becomes U+FFFD in the JSON report instead of failing it. The page's embedded
// data instead shows a serialization error for bad text (see the replacement test below).
TEST(KeywordScanJson, ByteThatIsNotUtf8BecomesReplacementCharacter) {
    EmailScanResult r = bare_record();
    r.subject = "bad \xFF byte";
    EXPECT_NE(keyword_scan_json({r}).find(R"("subject": "bad \ufffd byte",)"), std::string::npos);
}

// Offsets are seconds east of UTC, printed as signed HH:MM, so -30 minutes still prints -00:30.
// Microseconds appear as six digits only when non-zero, and zone-less dates print no offset.
TEST(KeywordScanJson, DateText) {
    const struct {
        MessageDate date;
        const char* text;
    } cases[] = {
        {zoned(clock(kMarch5, 14, 7, 9), 3600), "2024-03-05 14:07:09+01:00"},
        {zoned(clock(kMarch5, 14, 7, 9), 0), "2024-03-05 14:07:09+00:00"},
        {zoned(clock(kMarch5, 14, 7, 9, 5), -4 * 3600), "2024-03-05 14:07:09.000005-04:00"},
        {zoned(clock(kMarch5, 0, 0, 0), -30 * 60), "2024-03-05 00:00:00-00:30"},
        {zoned(clock(kMarch5, 23, 59, 59), 5 * 3600 + 45 * 60), "2024-03-05 23:59:59+05:45"},
        {zone_less(clock(kMarch5, 14, 7, 9, 999999)), "2024-03-05 14:07:09.999999"},
        {zone_less(clock(kMarch5, 14, 7, 9)), "2024-03-05 14:07:09"},
        {zone_less(clock(-1, 23, 59, 59, 500000)), "1969-12-31 23:59:59.500000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_date_text(c.date), c.text);
    }
}

// Zone-less clocks are read as UTC: 12:00 zone-less ties with 12:00Z and, given first, stays
// first. 14:00+01:00 and 08:00-05:00 are both 13:00Z and keep input order, so date_order is a
// stable sort returning record indices. 23:00+12:00 is 11:00Z, the earliest.
TEST(ScanRows, DateOrderMixesZonedAndZoneLessOnOneTimeLineAndKeepsTies) {
    const std::vector<EmailScanResult> records = {
        dated(zoned(clock(kMarch5, 14, 0, 0), 3600), "13:00Z"),
        dated(zone_less(clock(kMarch5, 13, 30, 0)), "13:30 zone-less"),
        dated(zoned(clock(kMarch5, 8, 0, 0), -5 * 3600), "13:00Z again"),
        dated(zone_less(clock(kMarch5, 12, 0, 0)), "12:00 zone-less"),
        dated(zoned(clock(kMarch5, 12, 0, 0), 0), "12:00Z"),
        dated(zoned(clock(kMarch5, 23, 0, 0), 12 * 3600), "11:00Z"),
    };
    std::vector<std::string> ids;
    for (std::size_t i : date_order(records)) {
        ids.push_back(records[i].message_id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"11:00Z", "12:00 zone-less", "12:00Z", "13:00Z",
                                             "13:00Z again", "13:30 zone-less"}));
}

TEST(ScanRows, Cells) {
    // The cell cuts to whole minutes without rounding (59.999999 s stays 14:07) and shows the
    // local clock, ignoring the offset.
    EXPECT_EQ(date_cell(zoned(clock(kMarch5, 14, 7, 59, 999999), -3600)), "2024-03-05 14:07");

    // shortened_subject counts code points, not bytes. Sixty code points pass unchanged in 61
    // bytes, and a 61st code point cuts the text to the first 60 plus "...".
    const std::string sixty = std::string(59, 'x') + "\xC3\xBC";  // 60 code points, 61 bytes
    EXPECT_EQ(shortened_subject(sixty), sixty);
    EXPECT_EQ(shortened_subject(sixty + "\xF0\x9F\x98\x80"), sixty + "...");
    EXPECT_EQ(shortened_subject(std::string(61, 'a')), std::string(60, 'a') + "...");
    EXPECT_EQ(first_code_points("Hi", 50), "Hi");

    // keyword_totals joins per_line entries with ", " and starts a new line with \n after each
    // group, so 11 keywords at five per line give lines of 5, 5 and 1.
    const struct {
        int keywords;
        std::size_t per_line;
        const char* totals;
    } groups[] = {
        {5, 5, "k1(1), k2(2), k3(3), k4(4), k5(5)"},
        {6, 5, "k1(1), k2(2), k3(3), k4(4), k5(5)\nk6(6)"},
        {11, 5, "k1(1), k2(2), k3(3), k4(4), k5(5)\nk6(6), k7(7), k8(8), k9(9), k10(10)\nk11(11)"},
        {7, 7, "k1(1), k2(2), k3(3), k4(4), k5(5), k6(6), k7(7)"},
        {8, 7, "k1(1), k2(2), k3(3), k4(4), k5(5), k6(6), k7(7)\nk8(8)"},
    };
    for (const auto& g : groups) {
        EmailScanResult r;
        r.sensitive_matches = {{"Email Body", numbered_keywords(g.keywords)}};
        EXPECT_EQ(keyword_totals(r, g.per_line), g.totals) << g.keywords;
    }
    // source_keywords writes "k (n)" with a space, unlike keyword_totals, and a per_line of 0 puts
    // everything on one line.
    EXPECT_EQ(source_keywords(numbered_keywords(4), 4), "k1 (1), k2 (2), k3 (3), k4 (4)");
    EXPECT_EQ(source_keywords(numbered_keywords(5), 4), "k1 (1), k2 (2), k3 (3), k4 (4)\nk5 (5)");
    EXPECT_EQ(source_keywords(numbered_keywords(5), 0), "k1 (1), k2 (2), k3 (3), k4 (4), k5 (5)");

    // Totals over sources, in order of first occurrence.
    EmailScanResult r;
    // b appears in both sources, giving 2 + 1 = 3 at its first position. c, first seen in x.pdf,
    // comes last. A record with no matches gives the text 0.
    r.sensitive_matches = {{"Email Body", {{"b", 2}, {"a", 1}}}, {"x.pdf", {{"c", 4}, {"b", 1}}}};
    EXPECT_EQ(keyword_totals(r, 5), "b(3), a(1), c(4)");
    EXPECT_EQ(keyword_totals(EmailScanResult{}, 5), "0");
}

// Matches outrank errors, so a record with both is sensitive. The summary counts matches and
// errors separately, so that record counts in each, giving 2 and 2 of 4.
TEST(ScanRows, RowClassAndSummary) {
    EmailScanResult both, errors, matches, plain;
    both.total_matches = matches.total_matches = 3;
    both.scan_errors = errors.scan_errors = {"x: broken"};
    EXPECT_STREQ(row_class(both), "sensitive");
    EXPECT_STREQ(row_class(matches), "sensitive");
    EXPECT_STREQ(row_class(errors), "scan_error");
    EXPECT_STREQ(row_class(plain), "normal");
    EXPECT_EQ(summary_line(scan_summary({both, errors, matches, plain})),
              "Total Emails: 4 | With Sensitive Matches: 2 | With Scan Errors: 2");
}

#ifndef _WIN32
// The path is normalized before relating it to base (x/.. vanishes), and a trailing slash on base
// is tolerated. A path outside base climbs with .., and an empty path throws
// std::invalid_argument.
TEST(ConvertToRelativePath, PosixPaths) {
    const struct {
        const char* path;
        const char* base;
        const char* relative;
    } cases[] = {
        {"/out/attachments_1/a b.pdf", "/out", "attachments_1/a b.pdf"},
        {"/out/attachments_1/a.pdf", "/out/", "attachments_1/a.pdf"},
        {"/out/x/../Re_1.eml", "/out", "Re_1.eml"},
        {"/elsewhere/x.eml", "/out/run", "../../elsewhere/x.eml"},
        {"out/#1.dat", "out", "#1.dat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert_to_relative_path(c.path, c.base), c.relative) << c.path;
    }
    EXPECT_THROW(convert_to_relative_path("", "/out"), std::invalid_argument);
}
#endif

// Rows follow date order, so the 12:00 bare record comes first. data-email-index and
// showEmailDetails carry the zero-based display position, the counter column is one-based, and
// cell text escapes &, <, >, " and ' as entities.
TEST(ScanResultsPage, RowsInDateOrderWithEscapedCells) {
    EmailScanResult late = full_record();
    late.subject = "<b>\"Q&A\"</b> it's";
    const std::string page = scan_results_page({late, bare_record()}, "/out");
    const std::string late_row =
        "                <tr class=\"email-row sensitive\" onclick=\"showEmailDetails(1)\" "
        "data-email-index=\"1\">\n"
        "                    <td class=\"counter-column\">2</td>\n"
        "                    <td>2024-03-05 14:07</td>\n"
        "                    <td>&lt;b&gt;&quot;Q&amp;A&quot;&lt;/b&gt; it&#039;s</td>\n"
        "                    <td class=\"sensitive-matches\">payroll(3), 4111(1)</td>\n"
        "                </tr>\n";
    EXPECT_NE(page.find(late_row), std::string::npos) << page;
    EXPECT_NE(page.find("<div class=\"summary\">Total Emails: 2 | With Sensitive Matches: 1 | "
                        "With Scan Errors: 1</div>"),
              std::string::npos);
    // The bare record's row must appear before the later one, proving rows are sorted by date
    // rather than kept in input order.
    EXPECT_LT(page.find("showEmailDetails(0)\" data-email-index=\"0\">\n"
                        "                    <td class=\"counter-column\">1</td>\n"
                        "                    <td>2024-03-05 12:00</td>"),
              page.find(late_row));
}

TEST(ScanResultsPage, DataLinesRelativeAndWithoutScriptEnd) {
    EmailScanResult r = full_record();
    r.subject = "</script> \xC3\xBC";
    const std::string page = scan_results_page({r}, "/out");
    const std::string line =
        "            {\"subject\": \"\\u003c/script> \xC3\xBC\", \"delivery_time\": "
        "\"2024-03-05 14:07:09\", \"author\": \"A \\u003ca@x>\", \"recipients\": \"b@x, c@x\", "
        "\"total_matches\": 4, \"sensitive_matches\": [[\"Email Body\", [[\"payroll\", 2], "
        "[\"4111\", 1]]], [\"notes.txt\", [[\"payroll\", 1]]]], \"scan_errors\": [\"x.pdf: "
        "broken\"], \"file_paths\": [[\"notes.txt\", \"attachments_1/notes.txt\"], "
        "[\"Email Body\", \"Payroll_1.eml\"]]},\n";
    EXPECT_NE(page.find("        const emailData = [\n" + line + "        ];\n"), std::string::npos)
        << page;
    // find equal to rfind means the page holds a single </script>, its own closing tag.
    EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));
}

// A record whose text cannot be encoded gets a placeholder line naming the JSON error. A record
// whose data cannot be built, here because of an empty file path that convert_to_relative_path
// rejects, gets a placeholder naming that error. Table rows are still built from the records, with
// raw bytes.
TEST(ScanResultsPage, ReplacementElementsForRecordsThatCannotBeBuiltOrEncoded) {
    EmailScanResult bad_text = bare_record();
    bad_text.subject = "caf\xE9 \xC3\xBC";
    EmailScanResult bad_path = bare_record();
    bad_path.date = zone_less(clock(kMarch5, 13, 0, 0));
    bad_path.file_paths = {{"Email Body", ""}};
    const std::string page = scan_results_page({bad_text, bad_path}, "/out");
    // Shared part of both placeholders: Unknown text fields, zero matches and empty arrays, with
    // the error text placed in scan_errors.
    const std::string unknown =
        "\"delivery_time\": \"Unknown\", \"author\": \"Unknown\", \"recipients\": \"Unknown\", "
        "\"total_matches\": 0, \"sensitive_matches\": [], \"scan_errors\": [";
    EXPECT_NE(page.find("            {\"subject\": \"JSON serialization error\", " + unknown +
                        "\"JSON error: [json.exception.type_error.316] invalid UTF-8 byte at "
                        "index 4: 0x20\"], \"file_paths\": []},\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("            {\"subject\": \"Error processing email data\", " + unknown +
                        "\"Error processing email: no path specified\"], \"file_paths\": []},\n"),
              std::string::npos);
    // Both rows are still written from their records.
    EXPECT_NE(page.find("<td>caf\xE9 \xC3\xBC</td>"), std::string::npos);
    // bad_path, dated 13:00, sorts after bad_text at 12:00 and so takes display index 1.
    EXPECT_NE(page.find("data-email-index=\"1\""), std::string::npos);
}

// The callback gets one line per written file, JSON first. Each file's bytes equal
// keyword_scan_json and scan_results_page for the same records and base folder.
TEST(GenerateKeywordScanReport, WritesBothReportsAndLogsTheirPaths) {
    TempDir dir;
    const std::vector<EmailScanResult> records = {full_record(), bare_record()};
    std::vector<std::string> log;
    generate_keyword_scan_report(records, dir.path().string(),
                                 [&log](const std::string& line) { log.push_back(line); });
    const fs::path json = dir / "keyword_scan_report.json";
    const fs::path html = dir / "email_scan_results.html";
    EXPECT_EQ(log,
              (std::vector<std::string>{"Detailed keyword scan report generated: " + json.string(),
                                        "Interactive HTML report generated: " + html.string()}));
    EXPECT_EQ(read_bytes(json), keyword_scan_json(records));
    EXPECT_EQ(read_bytes(html), scan_results_page(records, dir.path().string()));
}

// With no records the JSON is [] and the page still renders, with zero counts, an empty tbody and
// an empty emailData array.
TEST(GenerateKeywordScanReport, NoRecordsGiveEmptyArrayAndEmptyPage) {
    TempDir dir;
    generate_keyword_scan_report({}, dir.path().string(), [](const std::string&) {});
    EXPECT_EQ(read_bytes(dir / "keyword_scan_report.json"), "[]");
    const std::string page = read_bytes(dir / "email_scan_results.html");
    EXPECT_NE(page.find("Total Emails: 0 | With Sensitive Matches: 0 | With Scan Errors: 0"),
              std::string::npos);
    EXPECT_NE(page.find("<tbody>\n            </tbody>"), std::string::npos);
    EXPECT_NE(page.find("const emailData = [\n        ];"), std::string::npos);
}

// A missing output folder is not created: the JSON write fails, a single error line is logged and
// no page is attempted.
TEST(GenerateKeywordScanReport, FailuresAreLoggedAndAFailedJsonSkipsThePage) {
    TempDir dir;
    std::vector<std::string> log;
    auto record = [&log](const std::string& line) { log.push_back(line); };

    generate_keyword_scan_report({full_record()}, (dir / "missing").string(), record);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Error generating keyword scan report: ", 0), 0u) << log[0];
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // The page's name is taken by a folder: the JSON report is written, the page fails.
    log.clear();
    // A folder with the page's name makes only the HTML write fail after the JSON succeeded, and
    // that folder is left in place.
    fs::create_directory(dir / "email_scan_results.html");
    generate_keyword_scan_report({full_record()}, dir.path().string(), record);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("Detailed keyword scan report generated: ", 0), 0u);
    EXPECT_EQ(log[1].rfind("Error generating HTML report: ", 0), 0u) << log[1];
    EXPECT_TRUE(fs::is_directory(dir / "email_scan_results.html"));
}
