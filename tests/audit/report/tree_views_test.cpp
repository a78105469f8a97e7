/*
 * Checks the audit report's two tree views. The digested view groups rows by operation and draws
 * each group's rows as date lines with folder, subject, item-id, rule, parameter, info or error
 * lines below. The timeline view draws every row in time order. Markup from write_group_tree and
 * write_timeline_fragment is reduced by tree_lines to "connector|class|text" strings, so tests
 * compare tree shape and text without the rest of the HTML. The CodedLines tests check that
 * LineCoder's numeric line codes, decoded through LineTexts, give the same lines and identifiers
 * as the markup. The last test checks that operation names turn into distinct panel ids.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "audit/report/html_out.h"
#include "audit/report/report_text.h"
#include "audit/report/tree_views.h"
#include "support/report_fixture.h"

namespace {

using report_fixture::Row;
using report_fixture::table_of;

// One tree line as "<connector>|<title class>|<title text>".
std::vector<std::string> tree_lines(const std::string& html) {
    // Captures the connector span and the span right after it, taking its class and its text up to
    // the first '<'. Titles are therefore compared in their escaped form (&lt;, &gt;). Date lines
    // match too.
    static const std::regex kLine(
        R"re(<div class="tree-line"><span class="connector">([^<]*)</span><span class="([a-z-]+)"[^>]*>([^<]*)</span>)re");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), kLine);
         it != std::sregex_iterator(); ++it) {
        lines.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" + (*it)[3].str());
    }
    return lines;
}

// T marks a child with later siblings and L marks the last child. Each deeper level is prefixed by
// P when the ancestor at that level has later siblings, or by B when it was the last.
const std::string T = "\u251c\u2500\u2500";  // ├──
const std::string L = "\u2514\u2500\u2500";  // └──
const std::string P = "\u2502   ";           // │ and three blanks
const std::string B = "    ";

// lines holds the tree_lines strings. ids holds the identifiers write_group_tree appended to its
// output vector, in the order they were appended.
struct GroupTree {
    std::vector<std::string> lines;
    std::vector<std::string> ids;
};

// Expects the rows to form exactly one operation group. groups.at(0) throws if there are none,
// which fails the test instead of reading past the end.
GroupTree group_tree(const std::vector<Row>& rows) {
    auto table = table_of(rows);
    auto groups = digested_groups(AuditView::whole(table));
    EXPECT_EQ(groups.size(), 1u);
    GroupTree tree;
    std::string html;
    write_group_tree(&html, *table, groups.at(0), tree.ids);
    tree.lines = tree_lines(html);
    return tree;
}

std::vector<std::string> timeline_lines(const std::vector<Row>& rows) {
    HtmlOut out;
    write_timeline_fragment(out, AuditView::whole(table_of(rows)));
    return tree_lines(out.text);
}

// Two Send rows. The row with unreadable AuditData yields no CreationTime, so it shows N/A and
// sorts after the dated row. AffectedItems are drawn under a folder line and then by subject.
TEST(DigestedTree, SendGroupWithItemsAndBrokenAuditDataDrawsTheDocumentedLines) {
    const GroupTree tree = group_tree({
        {"b", "Send", R"({"CreationTime":"2024-03-02T08:30:00", not json)"},
        {"a", "Send",
         R"({"CreationTime":"2024-03-01T10:00:00","AffectedItems":[
             {"Subject":"First","ParentFolder":{"Path":"\\Sent Items"},"InternetMessageId":"<m1@x>"},
             {"Subject":"Second","ParentFolder":{"Path":"\\Sent Items"},"Id":"id/2"}]})"},
    });
    // The broken row has no CreationTime it can read, so it sorts last.
    EXPECT_EQ(tree.lines, (std::vector<std::string>{
                              T + "|date-title|2024-03-01T10:00:00",
                              P + L + "|folder-title|\\Sent Items",
                              P + B + T + "|subject-title|First",
                              P + B + L + "|subject-title|Second",
                              L + "|date-title|N/A",
                              B + L + "|error-title|Error parsing audit data",
                          }));
    // An identifier is collected for each item: the InternetMessageId when present, otherwise the
    // Id.
    EXPECT_EQ(tree.ids, (std::vector<std::string>{"<m1@x>", "id/2"}));
}

// Items are gathered under their ParentFolder path in the order each path first appears, so the
// second A item joins the first even though a B item came between them. A null Subject shows "No
// Subject", an empty Subject stays empty, and an item without ParentFolder goes under "Unknown
// Path".
TEST(DigestedTree, AffectedItemsGroupByFolderInFirstSeenOrder) {
    const GroupTree tree = group_tree({
        {"r", "SoftDelete",
         R"({"AffectedItems":[
             {"Subject":"one","ParentFolder":{"Path":"A"},"Id":"1"},
             {"Subject":null,"ParentFolder":{"Path":"B"},"Id":"2"},
             {"Subject":"","ParentFolder":{"Path":"A"},"InternetMessageId":"3"},
             {"Subject":"four"}]})"},
    });
    EXPECT_EQ(tree.lines, (std::vector<std::string>{
                              L + "|date-title|N/A",
                              B + T + "|folder-title|A",
                              B + P + T + "|subject-title|one",
                              B + P + L + "|subject-title|",
                              B + T + "|folder-title|B",
                              B + P + L + "|subject-title|No Subject",
                              B + L + "|folder-title|Unknown Path",
                              B + B + L + "|subject-title|four",
                          }));
    // Identifiers follow the drawn, folder-grouped order ("1", "3", then "2"), not the input
    // order. "four" has no identifier, so nothing is collected for it.
    EXPECT_EQ(tree.ids, (std::vector<std::string>{"1", "3", "2"}));
}

// An empty AffectedItems list falls back to Item. That Item has a null ParentFolder and no
// Subject, so it shows Unknown Path and No Subject, and its Id is still collected. An Item of null
// draws the date line alone, and empty AuditData draws N/A with no error line beneath it.
TEST(DigestedTree, ItemWithoutAffectedItemsAndMissingAuditData) {
    const GroupTree tree = group_tree({
        {"a", "Update",
         R"({"CreationTime":"2024-01-01T00:00:00","AffectedItems":[],"Item":{"Id":"x/y","ParentFolder":null}})"},
        {"b", "Update", R"({"CreationTime":"2024-01-02T00:00:00","Item":null})"},
        {"c", "Update", ""},
    });
    EXPECT_EQ(tree.lines, (std::vector<std::string>{
                              T + "|date-title|2024-01-01T00:00:00",
                              P + T + "|folder-title|Unknown Path",
                              P + B + L + "|subject-title|No Subject",
                              T + "|date-title|2024-01-02T00:00:00",
                              L + "|date-title|N/A",
                          }));
    EXPECT_EQ(tree.ids, (std::vector<std::string>{"x/y"}));
}

// The second folder has no Path. In \Inbox, one item has both an InternetMessageId and an Id, one
// has an Id ending in '/', and one has neither.
const std::string kMailItems = R"({"CreationTime":"2024-01-01T00:00:00","Folders":[
    {"Path":"\\Inbox","FolderItems":[
        {"InternetMessageId":"<a@b>","Id":"p/q"},
        {"Id":"a/b/c"},
        {"Id":"ends/"},
        {"Size":1}]},
    {"FolderItems":[{"InternetMessageId":"<only@imid>"}]}]})";

// The digested view shows "..." plus the InternetMessageId when one is present, otherwise the part
// of Id after its last '/'. An id with an empty tail ("ends/") draws no line but is still
// collected. The Size-only item gives neither a line nor an identifier.
TEST(MailItemsTree, DigestedShowsMessageIdsAndCollectsThem) {
    const GroupTree tree = group_tree({{"m", "MailItemsAccessed", kMailItems}});
    EXPECT_EQ(tree.lines, (std::vector<std::string>{
                              L + "|date-title|2024-01-01T00:00:00",
                              B + T + "|folder-title|\\Inbox",
                              B + P + T + "|item-id|...&lt;a@b&gt;",
                              B + P + T + "|item-id|...c",
                              B + L + "|folder-title|Unknown Path",
                              B + B + L + "|item-id|...&lt;only@imid&gt;",
                          }));
    EXPECT_EQ(tree.ids, (std::vector<std::string>{"<a@b>", "a/b/c", "ends/", "<only@imid>"}));
}

// The timeline shows only Id tails: "p/q" gives "...q" even where an InternetMessageId exists, and
// "ends/" gives a bare "...". An item with only an InternetMessageId draws nothing, so Unknown
// Path has no children here.
TEST(MailItemsTree, TimelineShowsIdsOnlyIncludingEmptyTails) {
    EXPECT_EQ(timeline_lines({{"m", "MailItemsAccessed", kMailItems}}),
              (std::vector<std::string>{
                  L + "|date-title|2024-01-01T00:00:00",
                  B + T + "|folder-title|\\Inbox",
                  B + P + T + "|item-id|...q",
                  B + P + T + "|item-id|...c",
                  B + P + T + "|item-id|...",
                  B + L + "|folder-title|Unknown Path",
              }));
}

// When FolderItems is null, the error line follows that folder's line and no further folders are
// drawn, so F3 never appears. When Folders is null, the error line sits directly under the date.
TEST(MailItemsTree, NullListsGiveTheErrorLine) {
    const GroupTree tree = group_tree({
        {"a", "MailItemsAccessed",
         R"({"CreationTime":"2024-01-01T00:00:00","Folders":[{"Path":"F1","FolderItems":[{"Id":"1"}]},{"Path":"F2","FolderItems":null},{"Path":"F3"}]})"},
        {"b", "MailItemsAccessed", R"({"CreationTime":"2024-01-02T00:00:00","Folders":null})"},
    });
    EXPECT_EQ(tree.lines, (std::vector<std::string>{
                              T + "|date-title|2024-01-01T00:00:00",
                              P + T + "|folder-title|F1",
                              P + P + L + "|item-id|...1",
                              P + T + "|folder-title|F2",
                              P + L + "|error-title|Error parsing audit data",
                              L + "|date-title|2024-01-02T00:00:00",
                              B + L + "|error-title|Error parsing audit data",
                          }));
}

// The Rule line takes its text from the parameter whose Name is "Name". Every parameter is then
// listed as "Name: Value", including "Name" itself, and a missing Name shows "Unknown". An empty
// list gives "Unknown Rule" with no parameters, a null list gives the error line, and rules
// collect no identifiers.
TEST(InboxRuleTree, RuleLineThenEveryParameter) {
    const GroupTree tree = group_tree({
        {"a", "New-InboxRule",
         R"({"CreationTime":"2024-01-01T00:00:00","Parameters":[{"Name":"From","Value":"x@y"},{"Name":"Name","Value":"<b>fwd</b>"},{"Value":"v"}]})"},
        {"b", "New-InboxRule", R"({"CreationTime":"2024-01-02T00:00:00","Parameters":[]})"},
        {"c", "New-InboxRule", R"({"CreationTime":"2024-01-03T00:00:00","Parameters":null})"},
    });
    EXPECT_EQ(tree.lines, (std::vector<std::string>{
                              T + "|date-title|2024-01-01T00:00:00",
                              P + T + "|rule-title|Rule: &lt;b&gt;fwd&lt;/b&gt;",
                              P + B + T + "|param-title|From: x@y",
                              P + B + T + "|param-title|Name: &lt;b&gt;fwd&lt;/b&gt;",
                              P + B + L + "|param-title|Unknown: v",
                              T + "|date-title|2024-01-02T00:00:00",
                              P + T + "|rule-title|Rule: Unknown Rule",
                              L + "|date-title|2024-01-03T00:00:00",
                              B + L + "|error-title|Error parsing audit data",
                          }));
    EXPECT_TRUE(tree.ids.empty());
}

// Create takes its folder from Item.ParentFolder, falling back to DestFolder. Unparseable
// AuditData still draws Unknown Path and No Subject rather than an error line. An empty operation,
// labelled Unknown, shows its operation and Client IP instead.
TEST(GenericTree, CreateFindsTheFolderAndOtherOperationsShowOperationAndIp) {
    const GroupTree create = group_tree({
        {"a", "Create",
         R"({"CreationTime":"2024-01-01T00:00:00","Item":{"Subject":"S","ParentFolder":{"Path":"\\Drafts"}},"DestFolder":{"Path":"D"}})"},
        {"b", "Create", R"({"CreationTime":"2024-01-02T00:00:00","DestFolder":{"Path":"D"}})"},
        {"c", "Create", "not json"},
    });
    EXPECT_EQ(create.lines, (std::vector<std::string>{
                                T + "|date-title|2024-01-01T00:00:00",
                                P + T + "|folder-title|Parent Folder: \\Drafts",
                                P + L + "|subject-title|Subject: S",
                                T + "|date-title|2024-01-02T00:00:00",
                                P + T + "|folder-title|Parent Folder: D",
                                P + L + "|subject-title|Subject: No Subject",
                                L + "|date-title|N/A",
                                B + T + "|folder-title|Parent Folder: Unknown Path",
                                B + L + "|subject-title|Subject: No Subject",
                            }));
    const GroupTree other = group_tree({
        {"a", "", R"({"CreationTime":"2024-01-01T00:00:00","ClientIPAddress":"10.0.0.1"})"},
    });
    EXPECT_EQ(other.lines, (std::vector<std::string>{
                               L + "|date-title|2024-01-01T00:00:00",
                               B + T + "|info-title|Operation: Unknown",
                               B + L + "|info-title|Client IP: 10.0.0.1",
                           }));
}

// Each case draws a readable row once alone and once beside an odd row.
TEST(TreeShapes, AnEntryOfUnreadableShapeShowsTheErrorLineAndTheRestGoesOn) {
    // Each odd row (no time: drawn last) beside a readable one of its operation. The odd entry
    // gets the error line alone: lines and identifiers it gave before the odd part are taken back.
    struct Case {
        const char* what;
        const char* operation;
        const char* audit_data;
    };
    const Case cases[] = {
        {"document written again as a string", "MailItemsAccessed",
         R"("{\"Folders\":[{\"FolderItems\":[{\"InternetMessageId\":\"<s@x>\"}]}]}")"},
        {"document as an array", "Send", R"([{"AffectedItems":[]}])"},
        {"document as a number", "New-InboxRule", "5"},
        {"affected item as text", "Send",
         R"({"AffectedItems":[{"InternetMessageId":"<gone@x>","Subject":"S"},"text"]})"},
        {"folder reference as text", "Send", R"({"AffectedItems":[{"ParentFolder":"Inbox"}]})"},
        {"folder as text", "MailItemsAccessed", R"({"Folders":["F"]})"},
        {"folder item as an array", "MailItemsAccessed",
         R"({"Folders":[{"Path":"F","FolderItems":[{"InternetMessageId":"<gone@x>"},[7]]}]})"},
        {"parameter as text", "New-InboxRule", R"({"Parameters":["Name"]})"},
        {"destination as a number", "Create", R"({"DestFolder":5})"},
    };
    const std::map<std::string, std::string> readable = {
        {"Send",
         R"({"CreationTime":"2024-01-01T00:00:00","Item":{"InternetMessageId":"<ok@x>","Subject":"S"}})"},
        {"MailItemsAccessed",
         R"({"CreationTime":"2024-01-01T00:00:00","Folders":[{"Path":"F","FolderItems":[{"InternetMessageId":"<ok@x>"}]}]})"},
        {"New-InboxRule",
         R"({"CreationTime":"2024-01-01T00:00:00","Parameters":[{"Name":"Name","Value":"r"}]})"},
        {"Create", R"({"CreationTime":"2024-01-01T00:00:00","DestFolder":{"Path":"D"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& good = readable.at(c.operation);
        const GroupTree alone = group_tree({{"g", c.operation, good}});
        // The odd row has no readable CreationTime, so it sorts after the readable row.
        const GroupTree tree =
            group_tree({{"odd", c.operation, c.audit_data}, {"g", c.operation, good}});
        std::vector<std::string> expected;
        // Alone, the readable entry's date line starts with L and its deeper lines start with B.
        // Once the odd row follows it, these become T and P.
        for (const std::string& line : alone.lines) {
            // The readable entry is no longer the last one.
            expected.push_back(line.rfind(L, 0) == 0 ? T + line.substr(L.size())
                                                     : P + line.substr(B.size()));
        }
        // The odd row contributes only its N/A date line and the error line. Any items it listed
        // before its unreadable part are not drawn.
        expected.push_back(L + "|date-title|N/A");
        expected.push_back(B + L + "|error-title|Error parsing audit data");
        EXPECT_EQ(tree.lines, expected);
        // Identifiers the odd row yielded before its unreadable part, such as <gone@x>, must not
        // be collected.
        EXPECT_EQ(tree.ids, alone.ids);

        // Drawn alone in the timeline, the odd row must also end with the error line.
        HtmlOut out;
        write_timeline_fragment(out,
                                AuditView::whole(table_of({{"odd", c.operation, c.audit_data}})));
        const std::vector<std::string> timeline = tree_lines(out.text);
        ASSERT_FALSE(timeline.empty());
        EXPECT_EQ(timeline.back(), B + L + "|error-title|Error parsing audit data");
    }
}

// Groups sort by the bytes of their label, so capitals come before lowercase ("Update" before
// "add"). The empty operation sorts as "Unknown", not as an empty string.
TEST(DigestedFragment, GroupsInByteOrderWithUnknownAndDescriptions) {
    auto table = table_of({
        {"1", "Update", "{}"},
        {"2", "", "{}"},
        {"3", "SoftDelete", "{}"},
        {"4", "FolderBind", "{}"},
        {"5", "add", "{}"},
    });
    std::vector<std::string> names;
    for (const auto& group : digested_groups(AuditView::whole(table))) {
        names.push_back(group.operation);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"FolderBind", "SoftDelete", "Unknown", "Update", "add"}));
    // An operation without a description of its own gets the fallback text.
    EXPECT_EQ(operation_description("FolderBind"), "No description available.");
    EXPECT_EQ(operation_description("MailItemsAccessed"), "Items accessed in the mailbox.");

    // Only the first group's tab button and panel carry "active". Operation names appear in
    // onclick handlers as JSON strings escaped for an attribute (&quot;). A group without
    // identifiers exports an empty array.
    HtmlOut out;
    write_digested_fragment(out, AuditView::whole(table));
    EXPECT_NE(out.text.find("<button class=\"operation-tab-button active\" "
                            "onclick=\"openOperationTab(event, &quot;FolderBind&quot;)\">"
                            "FolderBind</button>"),
              std::string::npos);
    EXPECT_NE(out.text.find("<div id=\"op-FolderBind\" class=\"operation-tab-content active\">"),
              std::string::npos);
    EXPECT_NE(out.text.find("<div id=\"op-Update\" class=\"operation-tab-content\">"),
              std::string::npos);
    EXPECT_NE(out.text.find("onclick=\"exportIds(&quot;add&quot;, [])\">Export IDs</button>"),
              std::string::npos);
}

// Rows are drawn by CreationTime, whatever their table order. A Send row with no items and a
// MailItemsAccessed row with no Folders draw only their date line.
TEST(TimelineFragment, EveryRowInTimeOrderWithItsOperation) {
    HtmlOut out;
    write_timeline_fragment(
        out, AuditView::whole(table_of({
                 {"1", "Send", R"({"CreationTime":"2024-01-01T09:10:00"})"},
                 {"2", "", R"({"CreationTime":"2024-01-01T09:00:00","ClientIPAddress":"::1"})"},
                 {"3", "MailItemsAccessed", R"({"CreationTime":"2024-01-01T09:05:00"})"},
             })));
    EXPECT_EQ(tree_lines(out.text), (std::vector<std::string>{
                                        T + "|date-title|2024-01-01T09:00:00",
                                        P + T + "|info-title|Operation: Unknown",
                                        P + L + "|info-title|Client IP: ::1",
                                        T + "|date-title|2024-01-01T09:05:00",
                                        L + "|date-title|2024-01-01T09:10:00",
                                    }));
    // Each date line is followed by the row's operation in parentheses, inside a span found here
    // by its inline font-size style.
    const std::regex kOperations(R"re(font-size: 0.9em;">\(([^)]*)\)</span>)re");
    std::vector<std::string> operations;
    for (auto it = std::sregex_iterator(out.text.begin(), out.text.end(), kOperations);
         it != std::sregex_iterator(); ++it) {
        operations.push_back((*it)[1].str());
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"Unknown", "MailItemsAccessed", "Send"}));

    // A view with a table but no rows gives only the placeholder div.
    HtmlOut empty;
    write_timeline_fragment(empty, AuditView{table_of({{"1", "Send", "{}"}}), {}});
    EXPECT_EQ(empty.text, "<div class=\"no-data\">No data available for timeline view.</div>\n");
}

// Rows of every tree kind, with their edge cases, for comparing the two forms of the trees.
const std::vector<Row> kEveryKind = {
    {"s1", "Send",
     R"({"CreationTime":"2024-03-01T10:00:00","AffectedItems":[
         {"Subject":"<b>First</b>","ParentFolder":{"Path":"\\Sent Items"},"InternetMessageId":"<m1@x>"},
         {"Subject":null,"ParentFolder":{"Path":"B"},"Id":"id/2"},{"Subject":"x"}]})"},
    {"s2", "Send", R"({"CreationTime":"2024-03-02T08:30:00", not json)"},
    {"u1", "Update", R"({"CreationTime":"2024-01-01T00:00:00","Item":{"Id":"x/y","Subject":7}})"},
    {"u2", "Update", ""},
    {"m1", "MailItemsAccessed", kMailItems},
    {"m2", "MailItemsAccessed",
     R"({"CreationTime":"2024-01-01T00:00:01","Folders":[{"Path":"F1","FolderItems":[{"Id":"1"}]},{"Path":"F2","FolderItems":null}]})"},
    {"m3", "MailItemsAccessed", R"({"Folders":null})"},
    {"r1", "New-InboxRule",
     R"({"CreationTime":"2024-01-01T00:00:00","Parameters":[{"Name":"Name","Value":"fwd"},{"Value":{"a":[1,2.50]}}]})"},
    {"r2", "New-InboxRule", R"({"Parameters":[]})"},
    {"c1", "Create", R"({"Item":{"Subject":"S","ParentFolder":{"Path":"\\Drafts"}}})"},
    {"c2", "Create", "not json"},
    {"x1", "", R"({"CreationTime":"2024-01-01T00:00:00","ClientIPAddress":"10.0.0.1"})"},
    {"x2", "FolderBind", ""},
    // Shapes the trees cannot read: the error line alone, on both tabs.
    {"s3", "Send", R"({"AffectedItems":[{"InternetMessageId":"<gone@x>","Subject":"S"},"text"]})"},
    {"m4", "MailItemsAccessed",
     R"({"Folders":[{"Path":"F","FolderItems":[{"InternetMessageId":"<gone@x>"},[7]]}]})"},
    {"m5", "MailItemsAccessed", R"("{\"Folders\":[]}")"},
    {"r3", "New-InboxRule", R"({"Parameters":["Name"]})"},
    {"c3", "Create", R"({"DestFolder":5})"},
};

// Coded lines written out as tree_lines reads markup, below an entry with `entry_prefix`.
std::vector<std::string> decoded(const std::vector<uint64_t>& codes, const LineTexts& texts,
                                 const std::string& entry_prefix) {
    // In a code, code % 8 picks the title class, code / 8 % 8 picks the connector tail below the
    // entry, and code / 64 indexes LineTexts. For example, 345 decodes to class 1 (subject-title),
    // tail 3 (P + L) and text 5. Item-id texts get the "..." that the markup adds, and every text
    // is escaped with html_text to match the markup's escaping.
    const std::string tails[] = {T, L, P + T, P + L, B + T, B + L};
    const std::string classes[] = {"folder-title", "subject-title", "rule-title", "param-title",
                                   "item-id",      "info-title",    "error-title"};
    std::vector<std::string> lines;
    for (uint64_t code : codes) {
        const uint64_t title_class = code % 8;
        const std::string text = (title_class == 4 ? "..." : "") + texts.texts().at(code / 64);
        lines.push_back(entry_prefix + tails[code / 8 % 8] + "|" + classes[title_class] + "|" +
                        html_text(text));
    }
    return lines;
}

// Date lines have no code, so they are dropped from the markup before comparing.
std::vector<std::string> without_date_lines(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) {
        return line.find("|date-title|") != std::string::npos;
    });
    return lines;
}

// For each group, the codes from coder.digested are decoded under P, or under B for the group's
// last row. They must match that group's markup without date lines, and the identifiers must match
// in the same order.
TEST(CodedLines, DrawTheSameLinesAndCollectTheSameIdsAsTheMarkup) {
    auto table = table_of(kEveryKind);
    const AuditView view = AuditView::whole(table);
    LineTexts texts;
    LineCoder coder(*table, texts);
    std::vector<std::string> timeline_coded;
    std::map<uint32_t, std::vector<std::string>> timeline_of_row;
    for (const OperationGroup& group : digested_groups(view)) {
        std::string html;
        std::vector<std::string> ids;
        write_group_tree(&html, *table, group, ids);
        std::vector<std::string> coded;
        std::vector<std::string> coded_ids;
        for (size_t i = 0; i < group.rows.size(); ++i) {
            const bool last = i + 1 == group.rows.size();
            std::vector<uint64_t> lines;
            coder.digested(group.rows[i], group.operation, lines, coded_ids);
            for (const std::string& line : decoded(lines, texts, last ? B : P)) {
                coded.push_back(line);
            }
            std::vector<uint64_t> own;
            // When coder.timeline returns false, the row's digested codes stand for its timeline
            // lines as well.
            timeline_of_row[group.rows[i]] = decoded(
                coder.timeline(group.rows[i], group.operation, own) ? own : lines, texts, "");
        }
        EXPECT_EQ(coded, without_date_lines(tree_lines(html))) << group.operation;
        EXPECT_EQ(coded_ids, ids) << group.operation;
    }
    // The per-row timeline lines are joined in order_by_time order, the last row under B, and
    // compared with the real timeline markup.
    const std::vector<uint32_t> order = order_by_time(*table, view.rows);
    for (size_t i = 0; i < order.size(); ++i) {
        for (const std::string& line : timeline_of_row.at(order[i])) {
            timeline_coded.push_back((i + 1 == order.size() ? B : P) + line);
        }
    }
    EXPECT_EQ(timeline_coded, without_date_lines(timeline_lines(kEveryKind)));
}

// index_of returns the index a text got when it was first added, so repeating a text adds nothing,
// and size counts distinct texts.
TEST(CodedLines, EachTextIsHeldOnce) {
    LineTexts texts;
    EXPECT_EQ(texts.index_of("\\Inbox"), 0u);
    EXPECT_EQ(texts.index_of(""), 1u);
    EXPECT_EQ(texts.index_of("\\Inbox"), 0u);
    for (int i = 0; i < 1000; ++i) {
        texts.index_of("text " + std::to_string(i));  // moves nothing the index views
    }
    EXPECT_EQ(texts.index_of(""), 1u);
    EXPECT_EQ(texts.texts().size(), 1002u);
}

// Every id gets the "op-" prefix, even for a name like detailsModal. Bytes other than ASCII
// letters, digits and '-' become '_' plus two lowercase hex digits. '_' is escaped too, so "a b"
// and "a_20b" cannot share an id.
TEST(OperationPanelId, ANamespaceOfItsOwnAndNoTwoNamesShareAnId) {
    struct Case {
        std::string name;
        std::string id;
    };
    const Case cases[] = {
        {"Send", "op-Send"},
        {"New-InboxRule", "op-New-InboxRule"},
        {"detailsModal", "op-detailsModal"},
        {"a b", "op-a_20b"},
        {"a_20b", "op-a_5f20b"},
        {"", "op-"},
        {"<img src=x>", "op-_3cimg_20src_3dx_3e"},
        {"M\xc3\xbcller", "op-M_c3_bcller"},
        // Ill-formed UTF-8 as the browser reads it: each bad sequence one U+FFFD (ef bf bd).
        {"a\xff"
         "b",
         "op-a_ef_bf_bdb"},
        {"\xe2\x82", "op-_ef_bf_bd"},
        {"\xf0\x9f\x98", "op-_ef_bf_bd"},
        {"\xc0\xaf", "op-_ef_bf_bd_ef_bf_bd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operation_panel_id(c.name), c.id) << c.name;
    }
}

}  // namespace
