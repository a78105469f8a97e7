#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "network/ip_address.h"

// A failure to read the address data: the file and, for a bad line, its number.
class IpDataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The autonomous system an address belongs to.
struct AsnEntry {
    uint32_t number = 0;
    std::string organisation;
};

// The address ranges of the autonomous systems, IPv4 and IPv6, sorted by start so that one
// binary search finds an address's range. Read from the numeric range files ("start,end,asn,
// organisation" per line, inclusive ranges, organisations CSV-quoted where needed). Where two
// ranges overlap (the pinned data has one such pair), an address in both gets the one that
// starts later.
class AsnTable {
  public:
    // Reads asn-ipv4-num.csv and asn-ipv6-num.csv from `dir`. Throws IpDataError.
    static AsnTable load(const std::filesystem::path& dir);
    // Reads the two files' texts (for tests and the loader).
    static AsnTable parse(std::string_view v4_text, std::string_view v6_text);

    std::optional<AsnEntry> find(const IpAddress& address) const;
    size_t range_count() const { return v4_.size() + v6_.size(); }
    size_t organisation_count() const { return organisations_.size(); }

  private:
    struct V4Range {
        uint32_t start;
        uint32_t end;
        uint32_t asn;
        uint32_t organisation;
    };
    struct V6Range {
        uint64_t start_high;
        uint64_t start_low;
        uint64_t end_high;
        uint64_t end_low;
        uint32_t asn;
        uint32_t organisation;
    };
    void parse_v4(std::string_view text, std::string_view file);
    void parse_v6(std::string_view text, std::string_view file);

    std::vector<V4Range> v4_;
    std::vector<V6Range> v6_;
    std::vector<std::string> organisations_;
};
