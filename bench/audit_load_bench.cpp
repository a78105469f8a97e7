// Whole-process timing of loading generated Purview exports.
//
//   bench_audit_load [ROWS...]        generates (once, cached in $TMPDIR) and measures each size
//   bench_audit_load bare FILE        the baseline: split the CSV, parse every AuditData (1 thread)
//   bench_audit_load load FILE        what the program does: read, derive, order the grid
//   bench_audit_load ops FILE         filters, clearing, the ID hand-off and the per-IP split
//
// Each measurement runs in a child process so that its peak memory is its own.
#include <simdjson.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "audit/operation_columns.h"
#include "purview_generator.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int bare(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    std::string text(std::filesystem::file_size(path), '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file || std::fread(text.data(), 1, text.size(), file) != text.size())
        return 1;
    std::fclose(file);
    simdjson::dom::parser parser;
    std::string cell;
    size_t pos = text.find('\n') + 1, documents = 0, field = 0;
    while (pos < text.size()) {
        cell.clear();
        if (text[pos] == '"') {
            ++pos;
            for (;;) {
                const size_t q = text.find('"', pos);
                cell.append(text, pos, q - pos);
                if (q + 1 < text.size() && text[q + 1] == '"') {
                    cell += '"';
                    pos = q + 2;
                } else {
                    pos = q + 1;
                    break;
                }
            }
        } else {
            const size_t end = text.find_first_of(",\r\n", pos);
            cell.append(text, pos, end - pos);
            pos = end;
        }
        if (field == 5 && !cell.empty()) {
            simdjson::dom::element doc;
            documents += parser.parse(cell).get(doc) == simdjson::SUCCESS;
        }
        if (text[pos] == ',') {
            ++field;
            ++pos;
        } else {
            field = 0;
            pos = text.find('\n', pos) + 1;
            if (pos == 0)
                break;
        }
    }
    std::printf("%.3f %ld %zu\n", seconds_since(start), peak_kib(), documents);
    return 0;
}

int load(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    AuditLoadResult result = read_audit_csv(path);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    process_audit_data(*result.table);
    const auto columns = operation_columns(AuditView::whole(result.table));
    std::printf("%.3f %ld %zu\n", seconds_since(start), peak_kib(), operation_grid_rows(columns));
    return 0;
}

template <typename Work>
void timed(const char* name, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const size_t result = work();
    std::printf("  %-28s %8.3f s  (%zu)\n", name, seconds_since(start), result);
}

int ops(const std::string& path) {
    AuditLoadResult result = read_audit_csv(path);
    if (!result.ok())
        return 1;
    process_audit_data(*result.table);
    const AuditTable& table = *result.table;
    const std::string ip = split_addresses(table).at(0);
    std::printf("operations on %zu rows:\n", table.row_count());
    timed("IP filter", [&] { return apply_filters(table, {ip, false, "", ""}).rows.size(); });
    timed("IP exclude filter", [&] {
        return apply_filters(table, {ip, true, "", ""}).rows.size();
    });
    timed("date window", [&] {
        return apply_filters(table, {"", false, "2023-12-01", "2024-01-15"}).rows.size();
    });
    timed("IP and date window", [&] {
        return apply_filters(table, {ip, false, "2023-12-01", "2024-01-15"}).rows.size();
    });
    timed("clear (no filter)", [&] { return apply_filters(table, {}).rows.size(); });
    timed("local display dates", [&] {
        update_display_dates(*result.table, true, "Europe/Paris");
        return table.row_count();
    });
    timed("operation columns",
          [&] { return operation_grid_rows(operation_columns(AuditView::whole(result.table))); });
    timed("MailItemsAccessed hand-off",
          [&] { return collect_message_ids(AuditView::whole(result.table)).ids.size(); });
    const auto dir = std::filesystem::temp_directory_path() / "quelvane-bench" / "split";
    std::filesystem::create_directories(dir);
    timed("per-IP split", [&] { return split_by_ip(table, dir).written.size(); });
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        bytes += entry.file_size();
    std::printf("  split wrote %.1f MB\n", static_cast<double>(bytes) / 1e6);
    std::filesystem::remove_all(dir);
    return 0;
}

struct Measure {
    double seconds = 0;
    long kib = 0;
};

Measure child(const std::string& mode, const std::string& file) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::FILE* pipe = popen(("'" + self + "' " + mode + " '" + file + "'").c_str(), "r");
    Measure m;
    if (pipe) {
        if (std::fscanf(pipe, "%lf %ld", &m.seconds, &m.kib) != 2) {
            m = {};
        }
        pclose(pipe);
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "bare")
        return bare(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "load")
        return load(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "ops")
        return ops(argv[2]);
    std::vector<unsigned long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {100000, 500000};
    const auto dir = std::filesystem::temp_directory_path() / "quelvane-bench";
    std::filesystem::create_directories(dir);
    std::printf("%-9s %9s %9s %9s %10s %7s %11s\n", "rows", "MB", "bare s", "load s", "load MB/s",
                "ratio", "peak/file");
    for (unsigned long rows : sizes) {
        const auto file = dir / ("purview_" + std::to_string(rows) + ".csv");
        if (!std::filesystem::exists(file))
            write_purview_export(file.string(), rows);
        const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
        // Warm the page cache so both passes read from memory.
        child("bare", file.string());
        const Measure b = child("bare", file.string());
        const Measure l = child("load", file.string());
        std::printf("%-9lu %9.1f %9.3f %9.3f %10.1f %7.2f %11.2f\n", rows, mb, b.seconds, l.seconds,
                    mb / l.seconds, l.seconds / b.seconds, l.kib * 1024.0 / 1e6 / mb);
    }
    return 0;
}
