// The audit report page for one fixed input, in both its forms (every entry's markup written out;
// the large form drawn by its script), compared byte for byte with the pages kept in golden/. A
// change to the page's bytes shows here first; the browser tests say whether the page still
// behaves. On a mismatch the page rendered now is left beside the test for a diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audit/report/audit_report.h"
#include "support/report_fixture.h"
#include "support/test_paths.h"

namespace {

using report_fixture::table_of;
using testing_support::read_bytes;
using testing_support::source_dir;
using testing_support::write_bytes;

// Every tree kind, the Sync tint, a row without an operation, markup in values, an IPv6 address,
// AuditData that is not JSON and a missing AuditData.
AuditReportInput fixed_input() {
    auto table = table_of({
        {"s1", "Send",
         R"({"CreationTime":"2024-03-01T09:00:00","ClientIPAddress":"10.0.0.1","AffectedItems":[{"Subject":"First","ParentFolder":{"Path":"\\Sent Items"},"InternetMessageId":"<s1@x>"},{"Subject":"Second","ParentFolder":{"Path":"\\Sent Items"},"InternetMessageId":"<s2@x>"}]})"},
        {"m1", "MailItemsAccessed",
         R"({"CreationTime":"2024-03-01T09:05:00","ClientIPAddress":"2001:db8::1","OperationProperties":[{"Name":"MailAccessType","Value":"Sync"}],"Item":{"Subject":"Quarterly <numbers>"},"Folders":[{"Path":"\\Inbox","FolderItems":[{"InternetMessageId":"<m1@example.com>"},{"Id":"a/b/c"}]}]})"},
        {"s2", "Send", R"({"CreationTime":"2024-03-01T09:10:00","ClientIPAddress":"10.0.0.1"})"},
        {"r1", "New-InboxRule",
         R"({"CreationTime":"2024-03-01T09:20:00","ClientIPAddress":"10.0.0.1","Parameters":[{"Name":"Name","Value":"fwd"},{"Name":"ForwardTo","Value":"x@evil.test"}]})"},
        {"u1", "", R"({"CreationTime":"2024-03-01T09:30:00","ClientIPAddress":"2001:db8::1"})"},
        {"h1", "<img src=x onerror=\"alert(3)\">",
         R"({"CreationTime":"2024-03-01T09:40:00","ClientIPAddress":"<svg onload=\"alert(4)\">","Item":{"Subject":"</script><b>M\u00fcller</b> & 'co'"}})"},
        {"c1", "Create",
         R"({"CreationTime":"2024-03-01T09:50:00","ClientIPAddress":"10.0.0.2","Item":{"Subject":"Draft","ParentFolder":{"Path":"\\Drafts"}}})"},
        {"x1", "SoftDelete", "not json"},
        {"x2", "MailItemsAccessed", ""},
    });
    AuditReportInput input;
    input.view = AuditView::whole(table);
    input.whole = table;
    input.title = " Case <7> ";
    input.comments = "mail from <j.doe@example.com>\nsecond line";
    input.timezone = "Asia/Tokyo";
    return input;
}

TEST(AuditReportPageBytes, FixedInputGivesTheGoldenPages) {
    struct Case {
        size_t full_markup_max_rows;
        std::string golden;
    };
    for (const Case& c : {Case{2000, "audit_report.html"}, Case{0, "audit_report_large.html"}}) {
        AuditReportInput input = fixed_input();
        input.full_markup_max_rows = c.full_markup_max_rows;
        const std::string page = render_audit_report_text(input);
        const auto golden = source_dir() / "tests/audit/report/golden" / c.golden;
        if (page != read_bytes(golden)) {
            const auto actual = std::filesystem::current_path() / (c.golden + ".actual");
            write_bytes(actual, page);
            ADD_FAILURE() << "the page differs from " << golden << "; this build's page is "
                          << actual;
        }
    }
}

}  // namespace
