#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/ip_address.h"

// The analyst's own list of addresses known to be good: the customer's offices, its VPN, its
// mail gateway. One entry a line: an address ("203.0.113.7", "2001:db8::7"), a range in CIDR
// form ("198.51.100.0/24", "2001:db8::/32") or an autonomous system ("AS8075"). "#" starts a
// comment; blank lines are skipped.
struct KnownGoodList {
    struct Range {
        IpAddress network;
        int bits = 0;  // prefix length over the 128-bit form (IPv4 lengths + 96)
    };
    std::vector<Range> ranges;  // single addresses are ranges of full length
    std::vector<uint32_t> as_numbers;

    // One line that could not be read, with why.
    struct Problem {
        size_t line = 0;
        std::string message;  // "line 3: "10.0.0.300" is not an address, a CIDR range or ..."
    };
    std::vector<Problem> problems;

    bool empty() const { return ranges.empty() && as_numbers.empty(); }
    // The address is on the list, by itself, by a range or by its autonomous system.
    bool contains(const IpAddress& address, std::optional<uint32_t> as_number) const;
};

// Reads the list's text; lines that cannot be read are listed in `problems`, the rest is kept.
KnownGoodList parse_known_good(std::string_view text);

// Reads the list from a file. Throws file_io::FileError when it cannot be read.
KnownGoodList load_known_good(const std::filesystem::path& path);
