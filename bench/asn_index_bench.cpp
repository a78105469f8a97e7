// The AS range table's first lookup in a fresh source: parsing the range files against mapping
// their prepared index (asn_index.h). Best of five of each, the files in the page cache.
//
//   bench_asn_index [IP_DATA_DIR]
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_timing.h"
#include "network/asn_index.h"
#include "network/asn_table.h"
#include "network/ip_context.h"

namespace {

// The time from nothing to the first answer, best of `runs`.
template <typename Make>
double first_lookup(Make make, const IpAddress& address, int runs, std::string& answer) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const AsnTable table = make();
        const auto entry = table.find(address);
        best = std::min(best, bench::seconds_since(start));
        answer = entry ? "AS" + std::to_string(entry->number) + " " + entry->organisation : "none";
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : kInstalledIpDataDir;
    const std::filesystem::path cache = std::filesystem::temp_directory_path() / "quelvane-bench";
    std::filesystem::create_directories(cache);
    const IpAddress address = *parse_ip_address("8.8.8.8");
    try {
        AsnTable::open(dir, cache);  // leaves the index where this run may write it
        std::string parsed_answer, mapped_answer;
        const double parsed =
            first_lookup([&] { return AsnTable::load(dir); }, address, 5, parsed_answer);
        const double mapped =
            first_lookup([&] { return AsnTable::open(dir, cache); }, address, 5, mapped_answer);
        if (AsnTable::open(dir, cache).origin() != AsnTable::Origin::index ||
            parsed_answer != mapped_answer) {
            std::fprintf(stderr, "the index was not used, or answered otherwise\n");
            return 1;
        }
        std::printf(
            "first lookup of 8.8.8.8 (%s): parsing the range files %.3f s, "
            "mapping the index %.4f s (%.0fx)\n",
            mapped_answer.c_str(), parsed, mapped, parsed / mapped);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
