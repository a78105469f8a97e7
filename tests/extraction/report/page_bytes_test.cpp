// The scan results page for the hostile records, compared byte for byte with the page kept in
// golden/ (written with this platform's path separators). On a mismatch the page rendered now is
// left beside the test for a diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "extraction/report/scan_reports.h"
#include "support/scan_records.h"
#include "support/test_paths.h"

namespace {

using testing_support::read_bytes;
using testing_support::source_dir;
using testing_support::TempDir;
using testing_support::write_bytes;

TEST(ScanResultsPageBytes, HostileRecordsGiveTheGoldenPage) {
#ifdef _WIN32
    GTEST_SKIP() << "the golden page has POSIX path separators";
#endif
    TempDir dir;
    const std::string page =
        scan_results_page(scan_records::hostile_records(dir.path()), dir.path().string());
    const auto golden = source_dir() / "tests/extraction/report/golden/email_scan_results.html";
    const std::string expected = read_bytes(golden);
    if (page != expected) {
        const auto actual = std::filesystem::current_path() / "email_scan_results.actual.html";
        write_bytes(actual, page);
        FAIL() << "the page differs from " << golden << "; this build's page is " << actual;
    }
}

}  // namespace
