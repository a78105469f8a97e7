/*
 * Tests the HTML report renderer, the entry tooltip and details text, the per-address breakdown
 * and the file writer. Tables come from report_fixture::table_of, and input_of wraps them into an
 * AuditReportInput over the whole table. render_audit_report_text builds the page as a string,
 * which the tests search with find and count_of. Up to full_markup_max_rows rows the page carries
 * each entry in markup attributes plus an embedded CSV; above that limit it carries a script array
 * of rows and an empty table body. render_audit_report writes that same text to a target path,
 * which must keep its old bytes when a call fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audit/report/audit_report.h"
#include "audit/report/chart_js.h"
#include "audit/report/entry_annotation.h"
#include "audit/report/ip_breakdown.h"
#include "common/date_time.h"
#include "network/ip_context.h"
#include "support/report_fixture.h"
#include "support/test_paths.h"

namespace {

using report_fixture::Row;
using report_fixture::table_of;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// The search resumes one byte after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The view and whole point at the same table, so the breakdown and the view cover the same rows
// unless a test narrows view.rows afterwards.
AuditReportInput input_of(std::shared_ptr<AuditTable> table) {
    AuditReportInput input;
    input.view = AuditView::whole(table);
    input.whole = table;
    input.title = "Audit Log Report";
    return input;
}

// The record id, subject, folder path, address and operation here are shaped as markup and script
// closers; each test that uses these rows checks that they reach the page only as escaped text.
const std::vector<Row> kHostileRows = {
    {"r1</script><script>window.pwned=1</script>", "Send",
     R"({"CreationTime":"2024-03-01T10:00:00","ClientIPAddress":"<b>10.0.0.1</b>",
         "AffectedItems":[{"Subject":"</script><img src=x onerror=alert(1)>","ParentFolder":{"Path":"'\"&"}}]})"},
    {"r2", "<i>Op</i>", R"({"CreationTime":"2024-03-01T11:00:00","ClientIPAddress":"10.0.0.1"})"},
};

TEST(AuditReportPage, HostileValuesStayTextAndCannotCloseTheScript) {
    AuditReportInput input = input_of(table_of(kHostileRows));
    input.title = "  Case <j.doe@example.com> & co  ";
    input.comments = "mail from <j.doe@example.com>\n</p><script>alert(2)</script>";
    const std::string page = render_audit_report_text(input);

    // Only the Chart.js element and the page script open or close a script element.
    EXPECT_EQ(count_of(page, "<script"), 2u);
    EXPECT_EQ(count_of(page, "</script>"), 2u);
    // No value becomes an element: the img tag from the subject and the i tag from the operation
    // appear only in escaped form.
    EXPECT_EQ(count_of(page, "<img"), 0u);
    EXPECT_EQ(count_of(page, "<i>"), 0u);
    // The title is trimmed before it is escaped, and the same text fills both the title element
    // and the heading.
    EXPECT_NE(page.find("<title>Case &lt;j.doe@example.com&gt; &amp; co</title>"),
              std::string::npos);
    EXPECT_NE(page.find("<h1>Case &lt;j.doe@example.com&gt; &amp; co</h1>"), std::string::npos);
    // Comment lines are joined with <br> and otherwise escaped, so the embedded closing paragraph
    // cannot end the comments block.
    EXPECT_NE(page.find("<div class=\"modal-body\" id=\"commentsBody\"><p>mail from "
                        "&lt;j.doe@example.com&gt;<br>&lt;/p&gt;&lt;script&gt;alert(2)&lt;/"
                        "script&gt;</p></div>"),
              std::string::npos);
    EXPECT_NE(page.find("<th>&lt;i&gt;Op&lt;/i&gt;</th>"), std::string::npos);
    EXPECT_NE(page.find("<h3>IP Address: &lt;b&gt;10.0.0.1&lt;/b&gt;</h3>"), std::string::npos);
    // Element ids turn every character that is not a letter or a digit into an underscore: <b>
    // becomes _b_, the dots become _ and </b> becomes __b_.
    EXPECT_NE(page.find("id=\"ip__b_10_0_0_1__b_\""), std::string::npos);
}

TEST(AuditReportPage, LargeFormCarriesOneRecordPerRowAndNoCopiesInTheMarkup) {
    AuditReportInput input = input_of(table_of(kHostileRows));
    // A limit of zero forces the large form for any table that has rows, so no tooltip or details
    // attributes and no embedded CSV may appear.
    input.full_markup_max_rows = 0;
    const std::string page = render_audit_report_text(input);

    EXPECT_EQ(count_of(page, "<script"), 2u);
    EXPECT_EQ(count_of(page, "</script>"), 2u);
    EXPECT_EQ(count_of(page, "<img"), 0u);
    EXPECT_EQ(count_of(page, "<i>"), 0u);
    EXPECT_EQ(count_of(page, "data-tooltip=\""), 0u);
    EXPECT_EQ(count_of(page, "data-fulldetails=\""), 0u);
    EXPECT_EQ(count_of(page, "const csvData"), 0u);
    // In the single-quoted rows array each < is written as \x3c, so the record id cannot close the
    // script element.
    EXPECT_NE(page.find("const reportRows = [['r1\\x3c/script>\\x3cscript>window.pwned=1"
                        "\\x3c/script>','Send','{\"CreationTime"),
              std::string::npos);
    EXPECT_NE(page.find("<tbody>\n</tbody>"), std::string::npos);
    // Tab ids encode each byte that is not alphanumeric as _ plus two lowercase hex digits, so <
    // becomes _3c and / becomes _2f; this tab is active because < sorts before S.
    EXPECT_NE(
        page.find("<div id=\"op-_3ci_3eOp_3c_2fi_3e\" class=\"operation-tab-content active\">"),
        std::string::npos);
    // The Export IDs button passes the name attribute-encoded and reaches the group by its
    // position; Send is index 1, after the escaped name.
    EXPECT_NE(page.find("onclick=\"exportIds(&quot;Send&quot;, operationIds(1))\">Export IDs"),
              std::string::npos);
    EXPECT_NE(page.find("const reportGroupNames = [\"\\u003ci>Op\\u003c/i>\",\n\"Send\"];"),
              std::string::npos);
}

// The limit is inclusive: three rows under a limit of 3 stay in the full form, while a limit of 2
// switches them to the large form.
TEST(AuditReportPage, TheLargeFormBeginsAboveTheLimit) {
    auto table = table_of({{"1", "Send", "{}"}, {"2", "Send", "{}"}, {"3", "Send", "{}"}});
    for (const size_t limit : {size_t{3}, size_t{2}}) {
        AuditReportInput input = input_of(table);
        input.full_markup_max_rows = limit;
        const std::string page = render_audit_report_text(input);
        // In the full form three rows, each in three places, give nine details attributes.
        EXPECT_EQ(count_of(page, "const csvData = "), limit == 3 ? 1u : 0u);
        EXPECT_EQ(count_of(page, "const reportRows = "), limit == 3 ? 0u : 1u);
        EXPECT_EQ(count_of(page, "data-fulldetails=\""),
                  limit == 3 ? 9u : 0u);  // table, Digested, Timeline
    }
}

// The time-zone suffix follows the date even when the date is N/A. An empty operation prints
// Unknown, and a newline inside an operation is kept as it is. The Mail Access Type line shows for
// MailItemsAccessed but not for the Send row that has the same property.
TEST(EntryAnnotation, TooltipLinesCarryTheDateSuffixAndNameMissingOperationsUnknown) {
    auto table = table_of({
        {"r1", "MailItemsAccessed",
         R"({"CreationTime":"2024-03-01T10:00:00","ClientIPAddress":"10.0.0.1","Item":{"Subject":"Hi"},
             "OperationProperties":[{"Name":"MailAccessType","Value":"Bind"}]})"},
        {"r2", "", R"({"CreationTime":"2024-03-01T10:00:00","ClientIPAddress":null})"},
        {"r3", "Multi\nLine", "not json"},
        {"r4", "Send", R"({"OperationProperties":[{"Name":"MailAccessType","Value":"Bind"}]})"},
    });
    struct Case {
        uint32_t row;
        std::string suffix;
        std::string text;
    };
    const Case cases[] = {
        {0, " (UTC)",
         "Operation: MailItemsAccessed\nCreation Date: 2024-03-01T10:00:00 (UTC)\nClient IP: "
         "10.0.0.1\nMail Access Type: Bind\nSubject: Hi\nRecord ID: r1"},
        {1, "",
         "Operation: Unknown\nCreation Date: 2024-03-01T10:00:00\nClient IP: N/A\nRecord ID: r2"},
        {2, " (Displayed in Asia/Tokyo)",
         "Operation: Multi\nLine\nCreation Date: N/A (Displayed in Asia/Tokyo)\nClient IP: "
         "N/A\nRecord ID: r3"},
        {3, "", "Operation: Send\nCreation Date: N/A\nClient IP: N/A\nRecord ID: r4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report_tooltip_text(*table, c.row, c.suffix), c.text);
    }
    // The details JSON leaves out Operation and ClientIPAddress, whose cells are empty or null for
    // this row, and keeps AuditData as the raw string.
    EXPECT_EQ(entry_details_json(*table, 1),
              R"({"RecordId": "r2", "AuditData": "{\"CreationTime\":\"2024-03-01T10:00:00\",)"
              R"(\"ClientIPAddress\":null}", "CreationDate": "2024-03-01T10:00:00"})");
}

// A blank title and blank comments fall back to the defaults after trimming. The note reads (UTC)
// unless local display is on and the zone is not UTC: the second case is local but UTC, and the
// third names a zone with local display off.
TEST(AuditReportPage, TitleCommentsAndTimeZoneNote) {
    struct Case {
        std::string title;
        std::string comments;
        bool local;
        std::string zone;
        std::string title_shown;
        std::string comments_shown;
        std::string note;
    };
    const Case cases[] = {
        {"", "", false, "UTC", "Audit Log Report", "No comments provided for this report.",
         " (UTC)"},
        {"   \t", "  \n ", true, "UTC", "Audit Log Report", "No comments provided for this report.",
         " (UTC)"},
        {" Case 7 ", "line one\nline two", false, "Asia/Tokyo", "Case 7", "line one<br>line two",
         " (UTC)"},
        {"Case", "x", true, "Europe/Paris", "Case", "x", " (Displayed in Europe/Paris)"},
    };
    auto table = table_of({{"r", "Send", R"({"CreationTime":"2024-03-01T10:00:00"})"}});
    for (const Case& c : cases) {
        AuditReportInput input = input_of(table);
        input.title = c.title;
        input.comments = c.comments;
        input.display_local_time = c.local;
        input.timezone = c.zone;
        const std::string page = render_audit_report_text(input);
        EXPECT_NE(page.find("<title>" + c.title_shown + "</title>"), std::string::npos);
        EXPECT_NE(page.find("<h1>" + c.title_shown + "</h1>"), std::string::npos);
        EXPECT_NE(page.find("<p>" + c.comments_shown + "</p>"), std::string::npos);
        EXPECT_NE(page.find("<div class=\"timezone-note\">All times displayed" + c.note + "</div>"),
                  std::string::npos)
            << c.zone;
        // The same note also ends the Creation Date line of each tooltip.
        EXPECT_NE(page.find("Creation Date: 2024-03-01T10:00:00" + c.note + "\n"),
                  std::string::npos);
    }
}

TEST(AuditReportPage, FilteredTableFollowsTheOperationColumnRule) {
    auto table = table_of({
        {"s2", "Send", R"({"CreationTime":"2024-03-02T00:00:00"})"},
        {"s1", "Send", R"({"CreationTime":"2024-03-01T00:00:00"})"},
        {"m1", "MailItemsAccessed",
         R"({"CreationTime":"2024-03-01T00:00:00","OperationProperties":[{"Name":"MailAccessType","Value":"Sync"}]})"},
        {"m2", "MailItemsAccessed",
         R"({"CreationTime":"2024-03-03T00:00:00","OperationProperties":[{"Name":"MailAccessType","Value":"sync"}]})"},
        {"x", "", R"({"CreationTime":"2024-03-01T00:00:00"})"},
        {"t", "Team",
         R"({"CreationTime":"2024-03-01T00:00:00","OperationProperties":[{"Name":"MailAccessType","Value":"Sync"}]})"},
    });
    // The empty-operation row x gets no column; the three named columns order by name, and
    // MailItemsAccessed holds two rows whose access types differ only in letter case.
    const std::string page = render_audit_report_text(input_of(table));
    const size_t start = page.find("<table>");
    const std::string table_html = page.substr(start, page.find("</table>") - start);
    EXPECT_NE(table_html.find("<tr><th>#</th><th>MailItemsAccessed</th><th>Send</th><th>Team</th>"
                              "</tr>"),
              std::string::npos);
    // Two body rows: Send and MailItemsAccessed, the longest columns, hold two entries each.
    EXPECT_EQ(count_of(table_html, "<tr><td>"), 2u);
    // Only one cell is tinted, although three rows carry an access type spelled Sync or sync.
    EXPECT_EQ(count_of(table_html, "class=\"sync-tint\""), 1u);
    EXPECT_EQ(count_of(table_html, "Record ID: x"), 0u);
    // The second row's first cell has an empty class, and Team, with one entry, leaves its
    // second-row cell empty.
    EXPECT_NE(table_html.find("<tr><td>2</td><td class=\"\""), std::string::npos);
    EXPECT_NE(table_html.find("<td></td></tr>"), std::string::npos);
    // Each column runs in time order.
    EXPECT_LT(table_html.find("Record ID: s1"), table_html.find("Record ID: s2"));
    // The details carry every cell but DateTime, attribute-encoded.
    EXPECT_NE(table_html.find("data-fulldetails=\"{&quot;RecordId&quot;: &quot;s1&quot;, "
                              "&quot;Operation&quot;: &quot;Send&quot;, &quot;AuditData&quot;: "),
              std::string::npos);
    EXPECT_EQ(count_of(table_html, "&quot;DateTime&quot;"), 0u);
}

TEST(AuditReportPage, EmbeddedCsvAndChartLibraryPin) {
    auto table = table_of({{"a,b", "Send", R"({"CreationTime":"2024-03-01T10:00:00"})"},
                           {"c", "", R"({"ClientIPAddress":null})"}});
    const std::string page = render_audit_report_text(input_of(table));
    // The id that contains a comma is quoted and the quotes inside AuditData are doubled, all of
    // it then written as an escaped JS string.
    EXPECT_NE(page.find("const csvData = \"RecordId,Operation,AuditData,ClientIPAddress,"
                        "CreationDate\\n\\\"a,b\\\",Send,\\\"{\\\"\\\"CreationTime"),
              std::string::npos);
    // Row a,b has no address member and gets N/A in that cell before its derived date.
    EXPECT_NE(page.find(",N/A,2024-03-01T10:00:00\\n"), std::string::npos);
    // Row c has a null address, which leaves that cell empty, and no time, which gives N/A for the
    // date; its empty operation leaves the second cell empty.
    EXPECT_NE(page.find("c,,\\\"{\\\"\\\"ClientIPAddress\\\"\\\":null}\\\",,N/A\\n\";"),
              std::string::npos);
    // The Chart.js tag must carry the pinned URL and integrity hash from chart_js.h together with
    // crossorigin.
    EXPECT_NE(page.find("<script src=\"" + std::string(kChartJsUrl) + "\" integrity=\"" +
                        std::string(kChartJsIntegrity) + "\" crossorigin=\"anonymous\">"),
              std::string::npos);
}

TEST(IpBreakdown, SummariesCoverTheWholeTable) {
    auto table = table_of({
        {"1", "Send", R"({"CreationTime":"2024-03-01T12:15:00","ClientIPAddress":"10.0.0.1"})"},
        {"2", "MailItemsAccessed",
         R"({"CreationTime":"2024-03-01T12:00:00.5","ClientIPAddress":"10.0.0.1"})"},
        {"3", "Send", R"({"ClientIPAddress":"10.0.0.1"})"},
        {"4", "Send", R"({"CreationTime":"2024-07-01T00:00:00","ClientIPAddress":"2001:db8::1"})"},
        {"5", "", R"({"CreationTime":"2024-07-01T00:00:00","ClientIPAddress":"2001:db8::1"})"},
        {"6", "Send", R"({"ClientIPAddress":"N/A"})"},
        {"7", "Send", R"({"ClientIPAddress":"192.0.2.9"})"},
        {"8", "Send", R"({"ClientIPAddress":null})"},
    });
    // Eight rows give three summaries: the row whose address reads N/A and the row with a null
    // address are not counted.
    const auto summaries = ip_summaries(*table, "Asia/Tokyo");
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0].ip, "10.0.0.1");
    // The fractional-second time is earlier than the 12:15 row and is shown cut to whole seconds;
    // Tokyo adds nine hours, giving 21:00.
    EXPECT_EQ(summaries[0].first_appearance_utc, "2024-03-01T12:00:00 UTC");
    EXPECT_EQ(summaries[0].first_appearance_local, "2024-03-01T21:00:00 Asia/Tokyo");
    EXPECT_EQ(summaries[0].total_entries, 3u);
    ASSERT_EQ(summaries[0].shares.size(), 2u);
    EXPECT_EQ(summaries[0].shares[0].operation, "Send");
    // Shares are rounded to two decimals: two Send entries out of three gives 66.67, and the one
    // other entry gives 33.33.
    EXPECT_DOUBLE_EQ(summaries[0].shares[0].percent, 66.67);
    EXPECT_DOUBLE_EQ(summaries[0].shares[1].percent, 33.33);
    EXPECT_EQ(summaries[1].total_entries, 2u);  // the row without an Operation counts
    ASSERT_EQ(summaries[1].shares.size(), 1u);
    // The row without an Operation counts toward the total but gets no share, so Send's one entry
    // out of two is 50.
    EXPECT_DOUBLE_EQ(summaries[1].shares[0].percent, 50.0);
    EXPECT_EQ(summaries[2].first_appearance_utc, "N/A");
    EXPECT_EQ(summaries[2].first_appearance_local, "N/A");
    // When the zone is UTC, the local first appearance is N/A.
    EXPECT_EQ(ip_summaries(*table, "UTC")[0].first_appearance_local, "N/A");

    // A view of one address still reports every address.
    AuditReportInput input = input_of(table);
    input.view.rows = {3};
    input.timezone = "Asia/Tokyo";
    // view.rows = {3} narrows the view to one IPv6 row before rendering.
    const std::string page = render_audit_report_text(input);
    EXPECT_NE(page.find("<li><strong>Send:</strong> 66.67%</li>\n"
                        "<li><strong>MailItemsAccessed:</strong> 33.33%</li>"),
              std::string::npos);
    // Percentages on the page keep at least one decimal, so the text reads 50.0 and 100.0.
    EXPECT_NE(page.find("<li><strong>Send:</strong> 50.0%</li>"), std::string::npos);
    EXPECT_NE(page.find("<li><strong>Send:</strong> 100.0%</li>"), std::string::npos);
    // The colons of the IPv6 address become underscores in the section and canvas ids.
    EXPECT_NE(page.find("<div class=\"ip-section\" id=\"ip_2001_db8__1\">"), std::string::npos);
    EXPECT_NE(page.find("<canvas id=\"chart_2001_db8__1\">"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"timezone-info\">2024-03-01T21:00:00 Asia/Tokyo</div>"),
              std::string::npos);
    // The overall chart lists the addresses and their totals in the same order as the summaries.
    EXPECT_NE(page.find("const overallLabels = [\"10.0.0.1\", \"2001:db8::1\", \"192.0.2.9\"];\n"
                        "    const overallData = [3, 2, 1];"),
              std::string::npos);
    EXPECT_NE(page.find("\"labels\": [\"Send\", \"MailItemsAccessed\"], \"data\": [66.67, 33.33]"),
              std::string::npos);
}

TEST(IpBreakdown, LongAddressesAreCounted) {
    const std::string ip = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
    auto table = table_of({{"1", "Send", R"({"ClientIPAddress":")" + ip + R"("})"},
                           {"2", "Send", R"({"ClientIPAddress":")" + ip + R"("})"}});
    const auto summaries = ip_summaries(*table, "UTC");
    ASSERT_EQ(summaries.size(), 1u);
    // The fully written IPv6 address, 39 characters long, is kept and counted whole.
    EXPECT_EQ(summaries[0].ip, ip);
    EXPECT_EQ(summaries[0].total_entries, 2u);
    ASSERT_EQ(summaries[0].shares.size(), 1u);
    EXPECT_DOUBLE_EQ(summaries[0].shares[0].percent, 100.0);
}

TEST(IpBreakdown, NoAddressesGivesAnEmptyPanelAndEmptyChartLists) {
    auto table = table_of({{"1", "Send", R"({"CreationTime":"2024-03-01T12:15:00"})"}});
    const std::string page = render_audit_report_text(input_of(table));
    // A table without addresses gives an empty breakdown tab and empty array literals for the
    // overall chart.
    EXPECT_NE(page.find("<div id=\"breakdownTab\" class=\"tab-content\">\n</div>"),
              std::string::npos);
    EXPECT_NE(page.find("const overallLabels = [];\n    const overallData = [];"),
              std::string::npos);
}

TEST(IpBreakdown, AddressContextIsEscapedAndAddsNoOtherScript) {
    // A data folder with the real country database and a range file whose organisation name is
    // hostile: the name reaches the panel as text and the legend script as JSON.
    TempDir data;
    std::filesystem::copy_file(testing_support::ip_data_dir() / "geo-whois-asn-country.mmdb",
                               data / "geo-whois-asn-country.mmdb");
    // Each range line holds a start, an end, an AS number and a quoted name whose inner quotes are
    // doubled as CSV needs.
    write_bytes(
        data / "asn-ipv4-num.csv",
        "1359101952,1359118335,20712,\"</script><script>window.pwned=1</script> & \"\"co\"\"\"\n");
    write_bytes(data / "asn-ipv6-num.csv", "");
    write_bytes(data / "VERSION", "2.3.2026061719\n");
    AuditReportInput input = input_of(table_of({
        {"r1", "Send", R"({"CreationTime":"2024-03-01T10:00:00","ClientIPAddress":"81.2.69.144"})"},
        {"r2", "Send",
         R"({"CreationTime":"2024-03-01T11:00:00","ClientIPAddress":"10.1.2.3:443"})"},
    }));
    // The source reads the data folder, treats the given private range as known-good, and takes a
    // fixed day against which the data's age is measured.
    input.ip_context = std::make_shared<IpContextSource>(
        data.path(), parse_known_good("10.0.0.0/8"), days_from_civil(2027, 1, 1));
    const std::string page = render_audit_report_text(input);
    // Even with a network name shaped as script, the page keeps only its own two script elements.
    EXPECT_EQ(count_of(page, "<script"), 2u);
    EXPECT_EQ(count_of(page, "</script>"), 2u);
    EXPECT_NE(page.find("<p class=\"ip-context\"><strong>Network:</strong> GB \u00B7 AS20712 "
                        "&lt;/script&gt;&lt;script&gt;window.pwned=1&lt;/script&gt; &amp; "
                        "&quot;co&quot;</p>"),
              std::string::npos);
    // The address with a port is matched against the known-good range and labelled known and
    // private instead of being looked up.
    EXPECT_NE(page.find("<p class=\"ip-context known-good\"><strong>Network:</strong> known "
                        "\u00B7 private</p>"),
              std::string::npos);
    EXPECT_NE(page.find("const overallContext = [\"GB \u00B7 AS20712 \\u003c/script>"),
              std::string::npos);
    // The data's line, and the one warning for data of more than 180 days.
    EXPECT_NE(page.find("<p class=\"ip-data-note\">Address data: country and network owner looked "
                        "up offline, data of 2026-06-17 (ip-location-db 2.3.2026061719).</p>"),
              std::string::npos);
    // The fixed day lies 198 days after the data's own day, beyond 180, so exactly one warning is
    // printed.
    EXPECT_EQ(count_of(page,
                       "<p class=\"ip-data-warning\"><strong>Warning: the address data is "
                       "198 days old"),
              1u);
    // Without a source the panel is as it always was.
    input.ip_context.reset();
    const std::string plain = render_audit_report_text(input);
    EXPECT_EQ(plain.find("ip-context"), std::string::npos);
    EXPECT_EQ(plain.find("overallContext"), std::string::npos);
    EXPECT_EQ(plain.find("Address data"), std::string::npos);
}

TEST(AuditReportFile,
     CompletePageReplacesTheTargetOddEntriesShowTheirErrorAndFailuresLeaveNothing) {
    // Each check first fills the target with other bytes, so a successful write shows up as a
    // replacement and a failed one as untouched content.
    TempDir dir;
    const auto target = dir / "report.html";
    write_bytes(target, "earlier report");

    auto good = table_of({{"1", "Send", R"({"CreationTime":"2024-03-01T12:15:00"})"}});
    const AuditReportResult written = render_audit_report(input_of(good), target);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(read_bytes(target), render_audit_report_text(input_of(good)));

    // AuditData of shapes the trees cannot read, after much of the page was written out (in the
    // Digested tab of the full form, in the script data of the large form): each such entry
    // shows the error line and the page is written whole.
    std::vector<Row> rows;
    // 2000 rows with 2000-byte subjects make much of the page before the odd entries, which are
    // appended last.
    const std::string subject(2000, 'x');
    for (int i = 0; i < 2000; ++i) {
        rows.push_back({std::to_string(i), "MailItemsAccessed",
                        R"({"Item":{"Subject":")" + subject + R"("}})"});
    }
    // The odd shapes are a JSON string, an array, a number, and objects whose folder or item lists
    // hold members that are not objects.
    const std::vector<Row> odd = {
        {"string", "MailItemsAccessed", R"("{\"Folders\":[]}")"},
        {"array", "Send", R"([{"AffectedItems":[]}])"},
        {"number", "New-InboxRule", "7"},
        {"folder", "MailItemsAccessed", R"({"Folders":["Inbox"]})"},
        {"item", "Send", R"({"AffectedItems":[3]})"},
        {"folder item", "MailItemsAccessed", R"({"Folders":[{"FolderItems":[[1]]}]})"},
    };
    rows.insert(rows.end(), odd.begin(), odd.end());
    // 5000 keeps all 2006 rows in the full form; 0 forces the large form.
    for (const size_t limit : {size_t{5000}, size_t{0}}) {
        SCOPED_TRACE(limit);
        write_bytes(target, "earlier report");
        AuditReportInput input = input_of(table_of(rows));
        input.full_markup_max_rows = limit;
        const AuditReportResult done = render_audit_report(input, target);
        ASSERT_TRUE(done.ok) << done.error;
        const std::string page = read_bytes(target);
        EXPECT_EQ(page, render_audit_report_text(input));
        EXPECT_NE(page.find("Error parsing audit data"), std::string::npos);
        // Only the target is left in the folder, so the write leaves no other file behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
    // In the full form each odd entry's tree is the error line alone.
    AuditReportInput full = input_of(table_of(odd));
    const std::string page = render_audit_report_text(full);
    EXPECT_EQ(count_of(page, "<span class=\"error-title\">Error parsing audit data</span>"),
              odd.size() * 2)  // Digested Information and Timeline
        << page;

    // The parent folder does not exist, so the write must fail and create nothing.
    const auto missing_dir = dir / "no-such-folder" / "report.html";
    const AuditReportResult unwritable = render_audit_report(input_of(good), missing_dir);
    EXPECT_FALSE(unwritable.ok);
    EXPECT_FALSE(unwritable.error.empty());
    EXPECT_FALSE(std::filesystem::exists(missing_dir));

    write_bytes(target, "earlier report");
    // An empty table has no Operation column; rendering fails with that message and the target
    // keeps its earlier bytes.
    auto no_operation = std::make_shared<AuditTable>();
    const AuditReportResult no_column = render_audit_report(input_of(no_operation), target);
    EXPECT_FALSE(no_column.ok);
    EXPECT_EQ(no_column.error, "the view has no 'Operation' column");
    EXPECT_EQ(read_bytes(target), "earlier report");
}

}  // namespace
