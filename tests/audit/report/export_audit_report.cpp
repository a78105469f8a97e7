// Loads an audit CSV through the core and exports the HTML report, as the audit tab does.
//
//   export_audit_report IN.csv OUT.html [--title T] [--comments C] [--zone Z] [--local] [--ip IP]
//                       [--full-markup-max-rows N] [--ip-data DIR] [--known-good FILE]
//
// --ip keeps only that address's rows in the view (the IP Breakdown still covers every row);
// --full-markup-max-rows sets where the large form of the page begins (0: always);
// --ip-data looks the addresses up in that data folder (with --known-good: and that list).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "audit/report/audit_report.h"
#include "network/ip_context.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN.csv OUT.html [options]\n", argv[0]);
        return 2;
    }
    AuditReportInput input;
    input.title = "Audit Log Report";
    std::string ip;
    std::string ip_data;
    std::string known_good;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--local") {
            input.display_local_time = true;
        } else if (arg == "--title" && has_value) {
            input.title = argv[++i];
        } else if (arg == "--comments" && has_value) {
            input.comments = argv[++i];
        } else if (arg == "--zone" && has_value) {
            input.timezone = argv[++i];
        } else if (arg == "--ip" && has_value) {
            ip = argv[++i];
        } else if (arg == "--ip-data" && has_value) {
            ip_data = argv[++i];
        } else if (arg == "--known-good" && has_value) {
            known_good = argv[++i];
        } else if (arg == "--full-markup-max-rows" && has_value) {
            input.full_markup_max_rows = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    AuditLoadResult loaded = read_audit_csv(argv[1]);
    if (!loaded.ok()) {
        std::fprintf(stderr, "load failed: %s\n", loaded.error.c_str());
        return 1;
    }
    process_audit_data(*loaded.table);
    update_display_dates(*loaded.table, input.display_local_time, input.timezone);
    input.view = AuditView::whole(loaded.table);
    if (!ip.empty()) {
        input.view.rows = apply_filters(*loaded.table, FilterCriteria{ip, false, "", ""}).rows;
    }
    input.whole = loaded.table;
    if (!ip_data.empty()) {
        KnownGoodList known;
        if (!known_good.empty()) {
            known = load_known_good(known_good);
        }
        input.ip_context = std::make_shared<IpContextSource>(ip_data, std::move(known));
    }
    const AuditReportResult result = render_audit_report(input, argv[2]);
    if (!result.ok) {
        std::fprintf(stderr, "Failed to export to HTML: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
