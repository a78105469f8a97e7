// The analyst's known-good list: addresses, CIDR ranges of both families and AS numbers, with one
// clear message per line that cannot be read.
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "network/known_good.h"
#include "support/test_paths.h"

namespace {

// Reads through normalise_ip_address, so test texts may carry brackets and ports. A text that
// fails is reported and replaced by a default address so the calling loop keeps going.
IpAddress address(const char* text) {
    const auto parsed = normalise_ip_address(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IpAddress{});
}

TEST(KnownGoodTest, MatchesByAddressRangeAndAutonomousSystem) {
    // The list mixes a byte-order mark, # comments after entries, a CRLF ending, a blank line, a
    // lowercase as prefix and a bracketed address with a port, and all of them must read without
    // problems.
    const KnownGoodList list = parse_known_good(
        "\xEF\xBB\xBF# Contoso's offices\n"
        "203.0.113.7            # head office gateway\n"
        "198.51.100.0/24\r\n"
        "2001:db8:1234::/48\n"
        "\n"
        "as8075   # Microsoft's own services\n"
        "[2001:db8:ffff::9]:443\n");
    // front() is only evaluated when the expectation fails, that is when problems is non-empty.
    EXPECT_TRUE(list.problems.empty()) << list.problems.front().message;
    // contains takes the address and the AS number found for it. With nullopt no AS entry can
    // match, and a mapped IPv4 address still matches its plain IPv4 entry.
    const std::tuple<const char*, std::optional<uint32_t>, bool> cases[] = {
        {"203.0.113.7", std::nullopt, true},
        {"::ffff:203.0.113.7", std::nullopt, true},
        {"203.0.113.8", std::nullopt, false},
        {"198.51.100.0", std::nullopt, true},
        {"198.51.100.255", std::nullopt, true},
        {"198.51.101.0", std::nullopt, false},
        {"2001:db8:1234:ffff::1", std::nullopt, true},
        {"2001:db8:1235::1", std::nullopt, false},
        {"2001:db8:ffff::9", std::nullopt, true},
        {"40.99.177.173", 8075u, true},
        {"40.99.177.173", 15169u, false},
        {"40.99.177.173", std::nullopt, false},
    };
    for (const auto& [text, asn, known] : cases) {
        EXPECT_EQ(list.contains(address(text), asn), known) << text;
    }
}

TEST(KnownGoodTest, PrefixLengthsCoverTheWholeRangeOfBothFamilies) {
    const KnownGoodList list = parse_known_good("10.0.0.0/8\n0.0.0.0/0\n::/0\n");
    ASSERT_TRUE(list.problems.empty());
    // 0.0.0.0/0 covers every IPv4 address but no IPv6 one; ::/0 covers everything.
    const KnownGoodList v4_only = parse_known_good("0.0.0.0/0\n");
    EXPECT_TRUE(v4_only.contains(address("8.8.8.8"), std::nullopt));
    EXPECT_FALSE(v4_only.contains(address("2001:4860:4860::8888"), std::nullopt));
    EXPECT_TRUE(list.contains(address("2001:4860:4860::8888"), std::nullopt));
    // A /32 or /128 prefix matches exactly one address.
    const KnownGoodList host = parse_known_good("10.1.2.3/32\n2001:db8::5/128\n");
    EXPECT_TRUE(host.contains(address("10.1.2.3"), std::nullopt));
    EXPECT_FALSE(host.contains(address("10.1.2.4"), std::nullopt));
    EXPECT_TRUE(host.contains(address("2001:db8::5"), std::nullopt));
    EXPECT_FALSE(host.contains(address("2001:db8::4"), std::nullopt));
}

// Each of the nine bad lines gives one problem, in line order, while the good last line still
// enters the list. The bound on a prefix length follows the family of the address before the
// slash, and an empty length is reported against the IPv4 bound.
TEST(KnownGoodTest, EveryBadLineIsNamedAndTheGoodOnesKept) {
    const KnownGoodList list = parse_known_good(
        "10.0.0.300\n"
        "192.168.0.0/33\n"
        "2001:db8::/129\n"
        "mail.contoso.com\n"
        "AS\n"
        "ASx12\n"
        "AS99999999999\n"
        "10.0.0.0/\n"
        "fish/24\n"
        "192.168.7.7\n");
    ASSERT_EQ(list.problems.size(), 9u);
    const std::vector<std::string> expected = {
        "line 1: \"10.0.0.300\" is not an address, a CIDR range (198.51.100.0/24) or an AS number "
        "(AS123)",
        "line 2: \"/33\" is not a prefix length from 0 to 32",
        "line 3: \"/129\" is not a prefix length from 0 to 128",
        "line 4: \"mail.contoso.com\" is not an address, a CIDR range (198.51.100.0/24) or an AS "
        "number (AS123)",
        "line 5: \"AS\" is not an address, a CIDR range (198.51.100.0/24) or an AS number (AS123)",
        "line 6: \"ASx12\" is not an address, a CIDR range (198.51.100.0/24) or an AS number "
        "(AS123)",
        "line 7: \"AS99999999999\" is not an address, a CIDR range (198.51.100.0/24) or an AS "
        "number (AS123)",
        "line 8: \"/\" is not a prefix length from 0 to 32",
        "line 9: \"fish\" before the \"/\" is not an address",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list.problems[i].message, expected[i]);
    }
    // Problem line numbers start at 1.
    EXPECT_EQ(list.problems[3].line, 4u);
    EXPECT_TRUE(list.contains(address("192.168.7.7"), std::nullopt));
    // The lone plain address is held as a range, so single addresses and CIDR entries share one
    // collection.
    EXPECT_EQ(list.ranges.size(), 1u);
}

// A missing file throws FileError instead of becoming a problem line.
TEST(KnownGoodTest, ReadsTheListFromAFile) {
    testing_support::TempDir dir;
    testing_support::write_bytes(dir / "known.txt", "AS3333\n");
    const KnownGoodList list = load_known_good(dir / "known.txt");
    EXPECT_EQ(list.as_numbers, std::vector<uint32_t>{3333});
    EXPECT_THROW(load_known_good(dir / "absent.txt"), file_io::FileError);
}

}  // namespace
