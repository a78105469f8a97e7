// Whole-process timing of the audit HTML report on a generated Purview export.
//
//   bench_audit_report [ROWS]   generates (once, cached in $TMPDIR) a ROWS-row export (default
//                               100,000), loads it, writes the report and prints the figures
//
// Prints the report's size, the build-and-write throughput in MB/s of HTML, the bytes per row,
// and the peak memory before and after the export (the export's own share is the difference).
// The page it leaves (quelvane-bench/report_<ROWS>.html) is what report_in_chromium.mjs opens.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audit/audit_loader.h"
#include "audit/report/audit_report.h"
#include "purview_generator.h"

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const auto dir = std::filesystem::temp_directory_path() / "quelvane-bench";
    std::filesystem::create_directories(dir);
    const auto csv = dir / ("purview_" + std::to_string(rows) + ".csv");
    if (!std::filesystem::exists(csv)) {
        write_purview_export(csv.string(), rows);
    }
    AuditLoadResult loaded = read_audit_csv(csv.string());
    if (!loaded.ok()) {
        std::fprintf(stderr, "load failed: %s\n", loaded.error.c_str());
        return 1;
    }
    process_audit_data(*loaded.table);
    update_display_dates(*loaded.table, false, "UTC");
    const long loaded_kib = peak_kib();

    AuditReportInput input;
    input.view = AuditView::whole(loaded.table);
    input.whole = loaded.table;
    input.title = "Benchmark report";
    input.timezone = "Europe/Paris";
    const auto html = dir / ("report_" + std::to_string(rows) + ".html");
    const auto start = std::chrono::steady_clock::now();
    const AuditReportResult result = render_audit_report(input, html);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok) {
        std::fprintf(stderr, "export failed: %s\n", result.error.c_str());
        return 1;
    }
    const double csv_mb = static_cast<double>(std::filesystem::file_size(csv)) / 1e6;
    const double html_mb = static_cast<double>(std::filesystem::file_size(html)) / 1e6;
    std::printf("rows %lu, CSV %.1f MB, report %.1f MB (%.0f bytes per row)\n", rows, csv_mb,
                html_mb, html_mb * 1e6 / static_cast<double>(rows));
    std::printf("export %.2f s, %.1f MB/s of HTML\n", seconds, html_mb / seconds);
    std::printf("peak memory: %.0f MB after loading, %.0f MB after the export\n",
                static_cast<double>(loaded_kib) / 1024.0, static_cast<double>(peak_kib()) / 1024.0);
    std::printf("page: %s\n", html.string().c_str());
    return 0;
}
