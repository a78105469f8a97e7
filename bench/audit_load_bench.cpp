// Whole-process timing of loading generated Purview exports.
//
//   bench_audit_load [ROWS...]        generates (once, cached in $TMPDIR) and measures each size;
//                                     for the largest also every other layout and encoding, and
//                                     two overlapping halves merged
//   bench_audit_load bare FILE        the floor: map the file, split it, unescape and parse every
//                                     AuditData with simdjson, one thread, nothing kept
//   bench_audit_load load FILE...     what the program does: import (read, derive, merge), order
//                                     the grid
//   bench_audit_load ops FILE         filters, clearing, the ID hand-off and the per-IP split
//
// Each measurement runs in a child process so that its peak memory is its own; it prints wall
// seconds, CPU seconds and peak resident KiB.
#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "audit/operation_columns.h"
#include "support/export_variants.h"
#include "support/purview_generator.h"

namespace {

// Wall seconds on the steady clock, which never jumps when the system clock is reset.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident size of this process only, in kilobytes on Linux; that is why each measurement
// runs in a child process of its own.
long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User plus system time of every thread of this process; for example 2 s and 500000 µs count as
// 2.5 s.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// child() reads the first three fields of this line with fscanf, so a measured mode must print
// nothing before it on standard output; the fourth field is the mode's own count, for a person
// reading it.
void report(std::chrono::steady_clock::time_point start, size_t result) {
    std::printf("%.3f %.3f %ld %zu\n", seconds_since(start), cpu_seconds(), peak_kib(), result);
}

// The least any load must do: map the bytes, find the cells of each row, unescape each
// AuditData cell into one reused buffer and parse it into a DOM. One thread; nothing is kept.
// The file mapped read-only, as the loader maps it; null when it cannot be.
const char* map_file(const std::string& path, size_t& size) {
    // Once the mapping exists, closing the descriptor leaves it valid, so the descriptor is closed
    // straight after mmap.
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return nullptr;
    size = static_cast<size_t>(info.st_size);
    // An empty file also yields null here, because mmap refuses a zero length.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<const char*>(map);
}

// Walks the CSV by field index and gathers only the sixth field (index 5) of each row; the other
// fields are stepped over and never copied.
int bare(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    size_t size = 0;
    const char* text = map_file(path, size);
    if (!text)
        return 1;
    simdjson::dom::parser parser;
    std::string cell;
    // Starts just after the first newline, which skips the header row.
    size_t pos = static_cast<const char*>(std::memchr(text, '\n', size)) - text + 1;
    size_t documents = 0, field = 0;
    while (pos < size) {
        cell.clear();
        // Inside quotes, memchr jumps from quote to quote. A doubled quote stands for one literal
        // quote, and a lone quote closes the field, so embedded commas and newlines stay in the
        // cell. For example, a""b" gives a"b.
        if (text[pos] == '"') {
            ++pos;
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(text + pos, '"', size - pos));
                const size_t at = static_cast<size_t>(q - text);
                if (field == 5)
                    cell.append(text + pos, at - pos);
                if (at + 1 < size && text[at + 1] == '"') {
                    if (field == 5)
                        cell += '"';
                    pos = at + 2;
                } else {
                    pos = at + 1;
                    break;
                }
            }
        } else {
            // An unquoted field runs to the next comma or line end and is never copied. An
            // unquoted sixth field therefore leaves the cell empty and is not parsed.
            while (pos < size && text[pos] != ',' && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
        }
        // simdjson needs SIMDJSON_PADDING readable bytes past the document. The length passed
        // excludes them, and false tells the parser not to copy into a padded buffer of its own.
        if (field == 5 && !cell.empty()) {
            const size_t length = cell.size();
            cell.append(simdjson::SIMDJSON_PADDING, '\0');
            simdjson::dom::element doc;
            documents += parser.parse(cell.data(), length, false).get(doc) == simdjson::SUCCESS;
        }
        // A comma moves on to the next field. Anything else ends the row: the index resets, and
        // every CR and LF is skipped, so CRLF endings and blank lines both end a row.
        if (pos < size && text[pos] == ',') {
            ++field;
            ++pos;
        } else {
            field = 0;
            while (pos < size && (text[pos] == '\r' || text[pos] == '\n'))
                ++pos;
        }
    }
    report(start, documents);
    return 0;
}

// The least a load of JSON records must do: map JSON lines of the records and parse each line
// into a DOM from one reused padded buffer. One thread; nothing is kept.
int bare_json(const std::string& path) {
    // Every line is parsed, including a last one with no newline (end becomes size); an empty or
    // unreadable line is simply not counted.
    const auto start = std::chrono::steady_clock::now();
    size_t size = 0;
    const char* text = map_file(path, size);
    if (!text)
        return 1;
    simdjson::dom::parser parser;
    std::string line;
    size_t documents = 0;
    for (size_t pos = 0; pos < size;) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        const size_t end = nl ? static_cast<size_t>(nl - text) : size;
        line.assign(text + pos, end - pos);
        const size_t length = line.size();
        line.append(simdjson::SIMDJSON_PADDING, '\0');
        simdjson::dom::element doc;
        documents += parser.parse(line.data(), length, false).get(doc) == simdjson::SUCCESS;
        pos = end + 1;
    }
    report(start, documents);
    return 0;
}

// The export's records in the other shapes the loader reads, written once.
enum class RecordShape { json_lines, management_blob, graph_page, cloud_app_events };

// A file already at the path is returned as it stands, whatever rows it was written from.
std::string shape_file(const std::filesystem::path& dir, const std::string& name,
                       const AuditTable& raw, RecordShape shape) {
    const auto path = dir / name;
    if (std::filesystem::exists(path))
        return path.string();
    std::ofstream out(path, std::ios::binary);
    const TextColumn& audit = raw.column(*raw.find("AuditData")).text;
    const TextColumn& ids = raw.column(*raw.find("RecordId")).text;
    std::string scratch;
    simdjson::dom::parser checker;
    bool first = true;
    // The graph page wraps the records in an object holding a "value" array, the management blob
    // is one bare JSON array, and the CloudAppEvents shape is a CSV with its own header.
    if (shape == RecordShape::graph_page)
        out << "{\n  \"@odata.context\": \"https://graph.microsoft.com/v1.0/$metadata\",\n"
               "  \"value\": [\n";
    if (shape == RecordShape::management_blob)
        out << "[";
    if (shape == RecordShape::cloud_app_events)
        out << "Timestamp,ActionType,Application,IPAddress,RawEventData,ReportId\n";
    for (size_t r = 0; r < raw.row_count(); ++r) {
        const std::string_view data = audit.read(r, scratch);
        simdjson::dom::element doc;
        // The JSON shapes drop empty or unparsable cells, so they can hold fewer records than the
        // CSV. The CloudAppEvents CSV keeps every row.
        if (shape != RecordShape::cloud_app_events &&
            (data.empty() || checker.parse(std::string(data)).get(doc) != simdjson::SUCCESS))
            continue;  // the generator's unreadable cells have no place in a JSON file
        switch (shape) {
            case RecordShape::json_lines:
                out << data << "\n";
                break;
            case RecordShape::management_blob:
                // `first` turns false only after a record is written, so a skipped first row never
                // leaves a leading comma.
                out << (first ? "" : ",") << data;
                break;
            case RecordShape::graph_page:
                out << (first ? "" : ",\n") << "    {\n      \"id\": \"" << ids.text(r)
                    << "\",\n      \"auditLogRecordType\": \"exchangeItem\",\n"
                       "      \"auditData\": "
                    << data << "\n    }";
                break;
            case RecordShape::cloud_app_events: {
                // CSV quoting doubles every quote inside the cell, so {"a":1} is written as
                // "{""a"":1}". The timestamp and action are fixed, and the ReportId is the row
                // index.
                std::string quoted;
                for (char c : data)
                    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                out << "2024-01-01T00:00:00Z,MailItemsAccessed,Microsoft Exchange Online,,\""
                    << quoted << "\"," << r << "\n";
                break;
            }
        }
        first = false;
    }
    if (shape == RecordShape::graph_page)
        out << "\n  ]\n}\n";
    if (shape == RecordShape::management_blob)
        out << "]";
    return path.string();
}

// The timed span covers the import and the building of the operation grid's columns; the count
// reported is the grid's rows.
int load(const std::vector<std::filesystem::path>& files) {
    const auto start = std::chrono::steady_clock::now();
    AuditImport result = import_audit_exports(files);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    const auto columns = operation_columns(AuditView::whole(result.table));
    report(start, operation_grid_rows(columns));
    return 0;
}

// Times in-process, wall clock only. The ops steps therefore share one process, and each later
// step sees what earlier ones left behind.
template <typename Work>
void timed(const char* name, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const size_t result = work();
    std::printf("  %-28s %8.3f s  (%zu)\n", name, seconds_since(start), result);
}

// Loads through read_audit_csv and process_audit_data rather than import_audit_exports, then
// filters on the first address that split_addresses yields.
int ops(const std::string& path) {
    AuditLoadResult result = read_audit_csv(path);
    if (!result.ok())
        return 1;
    process_audit_data(*result.table);
    const AuditTable& table = *result.table;
    const std::string ip = split_addresses(table).at(0);
    std::printf("operations on %zu rows:\n", table.row_count());
    // As the labels show, the filter's four fields are the address, whether to exclude it, and the
    // window's start and end dates; empty fields leave that part unfiltered.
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
    // Rewrites the table's display dates in place, so every step after this one sees local dates.
    timed("local display dates", [&] {
        update_display_dates(*result.table, true, "Europe/Paris");
        return table.row_count();
    });
    timed("operation columns",
          [&] { return operation_grid_rows(operation_columns(AuditView::whole(result.table))); });
    timed("MailItemsAccessed hand-off",
          [&] { return collect_message_ids(AuditView::whole(result.table)).ids.size(); });
    // The split writes into a scratch directory. Its top-level file sizes are summed, and then it
    // is removed so the next run starts empty.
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

// All zeros mean the child could not be started or its line could not be read.
struct Measure {
    double seconds = 0;
    double cpu = 0;
    long kib = 0;
};

// Re-runs this same executable through /proc/self/exe with the mode and each file in single quotes
// for the shell. The peak memory reported is therefore the child's alone.
Measure child(const std::string& mode, const std::vector<std::string>& files) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = "'" + self + "' " + mode;
    for (const std::string& file : files)
        command += " '" + file + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    Measure m;
    if (pipe) {
        // A short or unreadable line zeroes the whole measure rather than keeping part of it.
        if (std::fscanf(pipe, "%lf %lf %ld", &m.seconds, &m.cpu, &m.kib) != 3) {
            m = {};
        }
        pclose(pipe);
    }
    return m;
}

// The best of `runs` measurements (by wall time): other work on the machine only adds.
Measure best(const std::string& mode, const std::vector<std::string>& files, int runs = 3) {
    // The first result is taken as it is; later ones replace it only when positive and faster. For
    // example, 1.4, 1.2 and 1.3 s give 1.2 s.
    Measure b;
    for (int i = 0; i < runs; ++i) {
        const Measure m = child(mode, files);
        if (i == 0 || (m.seconds > 0 && m.seconds < b.seconds))
            b = m;
    }
    return b;
}

uintmax_t total_size(const std::vector<std::string>& files) {
    uintmax_t bytes = 0;
    for (const auto& f : files)
        bytes += std::filesystem::file_size(f);
    return bytes;
}

// Prints input MB, wall and CPU seconds, wall as a multiple of the floor's, peak MB, and peak
// bytes per input byte. A 300 MB file peaking at 600000 KiB shows 585.9 MB and 614.4 / 300 = 2.05.
void line(const char* name, const std::vector<std::string>& files, const Measure& m,
          const Measure& floor) {
    const double mb = static_cast<double>(total_size(files)) / 1e6;
    std::printf("%-34s %8.1f %8.3f %8.3f %7.2f %9.0f %10.2f\n", name, mb, m.seconds, m.cpu,
                m.seconds / floor.seconds, m.kib / 1024.0, m.kib * 1024.0 / 1e6 / mb);
}

// Writes the rows [begin, end) of the export in a layout and encoding, once.
std::string variant_file(const std::filesystem::path& dir, const std::string& name,
                         const AuditTable& raw, ExportVariant v) {
    // Like shape_file, a file already present is reused without being checked against the table.
    const auto path = dir / name;
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        write_export_variant(raw, v, [&](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        });
    }
    return path.string();
}

}  // namespace

// The child modes are matched first. Any other arguments are read as row counts, and a non-number
// gives 0 rows.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "bare")
        return bare(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "bare-json")
        return bare_json(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "load")
        return load(std::vector<std::filesystem::path>(argv + 2, argv + argc));
    if (argc == 3 && std::string(argv[1]) == "ops")
        return ops(argv[2]);
    std::vector<unsigned long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {100000, 500000};
    const auto dir = std::filesystem::temp_directory_path() / "quelvane-bench";
    std::filesystem::create_directories(dir);
    std::printf("%-34s %8s %8s %8s %7s %9s %10s\n", "load (best of 3)", "MB", "wall s", "CPU s",
                "/bare", "peak MB", "peak/file");
    std::string largest;
    for (unsigned long rows : sizes) {
        // The export is cached by its row count and generated only when absent.
        const auto file = dir / ("purview_" + std::to_string(rows) + ".csv");
        if (!std::filesystem::exists(file))
            write_purview_export(file.string(), rows);
        // Warm the page cache so every pass reads from memory.
        child("bare", {file.string()});
        const Measure b = best("bare", {file.string()});
        const Measure l = best("load", {file.string()});
        const std::string n = std::to_string(rows);
        // The bare pass is compared with itself, so its ratio is always 1.00.
        line((n + " rows, bare pass (1 thread)").c_str(), {file.string()}, b, b);
        line((n + " rows, load").c_str(), {file.string()}, l, b);
        // This keeps the last size given, which is the largest only when sizes are listed in
        // rising order.
        largest = file.string();
    }
    // Every other layout and encoding of the largest export, against its UTF-8 load.
    AuditLoadResult raw = read_audit_csv(largest);
    if (!raw.ok())
        return 1;
    // The variants directory is named after the row count actually read, so variants of different
    // exports never share files.
    const size_t rows = raw.table->row_count();
    const auto vdir = dir / ("variants_" + std::to_string(rows));
    std::filesystem::create_directories(vdir);
    auto v = [](ExportLayout layout, ExportEncoding encoding, char sep = ',') {
        ExportVariant variant;
        variant.layout = layout;
        variant.encoding = encoding;
        variant.separator = sep;
        return variant;
    };
    const std::pair<const char*, ExportVariant> variants[] = {
        {"older portal layout", v(ExportLayout::older_portal, ExportEncoding::utf8)},
        {"cmdlet Export-Csv with #TYPE", v(ExportLayout::cmdlet_with_type, ExportEncoding::utf8)},
        {"UTF-16LE, tab-separated", v(ExportLayout::current, ExportEncoding::utf16le_bom, '\t')},
        {"Windows-1252", v(ExportLayout::current, ExportEncoding::windows1252)},
    };
    // The UTF-8 reference is measured again here, so the variants are compared against a load run
    // alongside them.
    const Measure utf8 = best("load", {largest});
    line("UTF-8 current layout (reference)", {largest}, utf8, utf8);
    for (const auto& [name, variant] : variants) {
        const std::string file =
            variant_file(vdir, std::string(name) + ".csv", *raw.table, variant);
        child("bare", {file});
        line(name, {file}, best("load", {file}), utf8);
    }
    // The same records as JSON and as a CloudAppEvents export, against a bare one-thread parse
    // of the records as JSON lines.
    const std::pair<const char*, RecordShape> shapes[] = {
        {"JSON lines", RecordShape::json_lines},
        {"Management API blob", RecordShape::management_blob},
        {"Graph page (indented)", RecordShape::graph_page},
        {"CloudAppEvents CSV", RecordShape::cloud_app_events},
    };
    std::vector<std::string> shaped;
    for (const auto& [name, shape] : shapes)
        shaped.push_back(shape_file(vdir, std::string(name) + ".data", *raw.table, shape));
    // The JSON lines file is read once first, so the floor's best-of-three is not the first read
    // from disk.
    child("bare-json", {shaped[0]});
    const Measure json_floor = best("bare-json", {shaped[0]});
    line("JSON lines, bare parse (1 thread)", {shaped[0]}, json_floor, json_floor);
    for (size_t i = 0; i < shaped.size(); ++i) {
        // Every shape, JSON lines included, is set against the bare JSON parse. Its warming pass
        // uses the CSV scan only to bring the file's pages into memory.
        child("bare", {shaped[i]});
        line(shapes[i].first, {shaped[i]}, best("load", {shaped[i]}), json_floor);
    }
    // Two overlapping halves (a quarter of the rows in both) against the same rows, the overlap
    // included, as one file.
    ExportVariant first = v(ExportLayout::current, ExportEncoding::utf8);
    // With 500000 rows, the first half holds rows 0 to 249999 and the second holds rows 125000 to
    // 374999, so 125000 rows appear in both.
    first.end = rows / 2;
    ExportVariant second = first;
    second.begin = rows / 4;
    second.end = rows / 4 + rows / 2;
    const std::string a = variant_file(vdir, "first_half.csv", *raw.table, first);
    const std::string b = variant_file(vdir, "second_half.csv", *raw.table, second);
    // The single file is the first half whole, then the second half minus its header line, which
    // getline consumes; the overlapping rows appear twice in it.
    const auto both = vdir / "both_halves_in_one.csv";
    if (!std::filesystem::exists(both)) {
        std::ofstream out(both, std::ios::binary);
        out << std::ifstream(a, std::ios::binary).rdbuf();
        std::ifstream rest(b, std::ios::binary);
        std::string header;
        std::getline(rest, header);
        out << rest.rdbuf();
    }
    // Frees the parent's loaded table before the remaining child runs, so the parent no longer
    // holds it while they are measured.
    raw = {};
    for (const std::string& file : {a, b, both.string()})
        child("bare", {file});
    // The one-file load is the reference for the merge, so the final ratio shows what merging two
    // overlapping files adds.
    const Measure single = best("load", {both.string()});
    line("both halves' rows as one file", {both.string()}, single, single);
    line("two overlapping halves merged", {a, b}, best("load", {a, b}), single);
    return 0;
}
