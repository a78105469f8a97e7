// quelvane-ip-index DIR: reads the AS range files in DIR (asn-ipv4-num.csv, asn-ipv6-num.csv)
// and writes their prepared index beside them (asn-ranges.idx), so that the programs map it
// instead of parsing the files. Run when the data is packaged; the programs make the index
// themselves on first use otherwise.
#include <cstdio>
#include <exception>

#include "network/asn_index.h"
#include "network/asn_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quelvane-ip-index DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    try {
        const auto sources = asn_source_stamps(dir, true);
        if (!sources) {
            std::fprintf(stderr, "quelvane-ip-index: cannot read the range files in %s\n",
                         dir.c_str());
            return 1;
        }
        const AsnTable table = AsnTable::load(dir);
        std::string why;
        if (!write_asn_index(table, *sources, dir / kAsnIndexName, why)) {
            std::fprintf(stderr, "quelvane-ip-index: %s\n", why.c_str());
            return 1;
        }
        // Read back as the programs will.
        if (!map_asn_index(dir / kAsnIndexName, dir, why)) {
            std::fprintf(stderr, "quelvane-ip-index: %s\n", why.c_str());
            return 1;
        }
        std::printf("%s: %zu ranges, %zu organisations\n", (dir / kAsnIndexName).c_str(),
                    table.range_count(), table.organisation_count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelvane-ip-index: %s\n", e.what());
        return 1;
    }
    return 0;
}
