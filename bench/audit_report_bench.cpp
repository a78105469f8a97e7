// Whole-process timing of the audit HTML report on a generated Purview export.
//
//   bench_audit_report [ROWS [IP_DATA_DIR]]
//                               generates (once, cached in $TMPDIR) a ROWS-row export (default
//                               100,000), loads it, writes the report and prints the figures
//
// Prints the report's size, the build-and-write throughput in MB/s of HTML, the bytes per row,
// and the peak memory before and after the export (the export's own share is the difference).
// The page it leaves (quelvane-bench/report_<ROWS>.html) is what report_in_chromium.mjs opens.
// Then the address context (IP_DATA_DIR, default the installed data): loading the AS range table
// on its own (best of three), the first lookup (country database and range table read), the
// lookups of every distinct address of the export once the data is in, and the export again
// with the context.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audit/audit_loader.h"
#include "audit/ip_split.h"
#include "audit/report/audit_report.h"
#include "network/asn_table.h"
#include "network/ip_context.h"
#include "support/purview_generator.h"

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

    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    const std::filesystem::path ip_data = argc > 2 ? argv[2] : kInstalledIpDataDir;
    double table_seconds = 1e9;
    size_t ranges = 0;
    for (int run = 0; run < 3; ++run) {
        const auto t = Clock::now();
        const AsnTable table = AsnTable::load(ip_data);
        table_seconds = std::min(table_seconds, since(t));
        ranges = table.range_count();
    }
    std::printf("AS range table: %zu ranges loaded in %.3f s (best of 3)\n", ranges, table_seconds);
    auto source = std::make_shared<IpContextSource>(ip_data);
    auto t = Clock::now();
    if (!source->status().available) {
        std::fprintf(stderr, "no address data: %s\n", source->status().error.c_str());
        return 1;
    }
    std::printf("first use (country database opened, range table read): %.3f s\n", since(t));
    const std::vector<std::string> addresses = split_addresses(*loaded.table);
    t = Clock::now();
    const std::vector<IpContext> contexts = source->lookup_all(addresses);
    std::printf("%zu distinct addresses looked up: %.3f ms\n", contexts.size(), since(t) * 1e3);
    input.ip_context = source;
    t = Clock::now();
    if (!render_audit_report(input, dir / ("report_" + std::to_string(rows) + "_context.html"))
             .ok) {
        return 1;
    }
    std::printf("export with the address context: %.2f s (%.2f s without)\n", since(t), seconds);
    return 0;
}
