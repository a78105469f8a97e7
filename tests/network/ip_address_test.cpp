// Address normalisation as audit logs write addresses, and the scopes that are never looked up.
#include <gtest/gtest.h>

#include "network/ip_address.h"

namespace {

struct Spelling {
    const char* written;
    const char* normalised;  // nullptr: not an address
};

// Each row pairs a spelling with the text it should normalise to, or nullptr where it must be
// refused. Mapped IPv4 collapses to dotted form even when written in hex. IPv6 comes back
// lowercase and compressed. A zone is dropped, including the bracketed %25 spelling, but an empty
// zone is refused.
TEST(IpAddressTest, NormalisesTheSpellingsOfAuditLogs) {
    const Spelling cases[] = {
        {"185.73.124.135", "185.73.124.135"},
        {"  185.73.124.135 ", "185.73.124.135"},
        {"185.73.124.135:12287", "185.73.124.135"},
        {"::ffff:10.11.12.13", "10.11.12.13"},
        {"[::ffff:10.11.12.13]:12345", "10.11.12.13"},
        {"::FFFF:0a0b:0c0d", "10.11.12.13"},
        {"[10.11.12.13]", "10.11.12.13"},
        {"[10.11.12.13]:12345", "10.11.12.13"},
        {"2001:DB8:0:0::ABCD", "2001:db8::abcd"},
        {"[2001:db8::abcd]", "2001:db8::abcd"},
        {"[2001:db8::abcd]:443", "2001:db8::abcd"},
        {"fe80::1%eth0", "fe80::1"},
        {"[fe80::1%25eth0]:22", "fe80::1"},
        {"::1", "::1"},
        // Not addresses: host names, broken brackets, ports that are not numbers, empty zones.
        {"localhost", nullptr},
        {"cool.client.local:12345", nullptr},
        {"[localhost]:12345", nullptr},
        {"[2001:db8::abcd", nullptr},
        {"[2001:db8::abcd]x", nullptr},
        {"10.11.12.13:http", nullptr},
        {"10.11.12.300", nullptr},
        {"10.11.12", nullptr},
        {"fe80::1%", nullptr},
        {"", nullptr},
        {"N/A", nullptr},
    };
    for (const Spelling& c : cases) {
        const auto address = normalise_ip_address(c.written);
        if (!c.normalised) {
            // The streamed message is only evaluated when the expectation fails, that is when an
            // address did come back, so the dereference never reaches an empty result.
            EXPECT_FALSE(address) << c.written << " read as " << address->text();
            continue;
        }
        // ASSERT ends the test here, so the next line never dereferences an empty result.
        ASSERT_TRUE(address) << c.written;
        EXPECT_EQ(address->text(), c.normalised) << c.written;
    }
}

TEST(IpAddressTest, TheMappedFormIsTheSameAddressAsItsIpv4) {
    const auto mapped = parse_ip_address("::ffff:203.0.113.9");
    const auto plain = parse_ip_address("203.0.113.9");
    ASSERT_TRUE(mapped && plain);
    // The mapped form compares equal to the plain one and reports itself as IPv4.
    EXPECT_EQ(*mapped, *plain);
    EXPECT_TRUE(mapped->v4);
    // The value packs the octets most significant first: 203, 0, 113 and 9 become the bytes cb,
    // 00, 71 and 09.
    EXPECT_EQ(mapped->v4_value(), 0xcb007109u);
    // The bare reader takes no decorations.
    EXPECT_FALSE(parse_ip_address("[203.0.113.9]"));
    EXPECT_FALSE(parse_ip_address(" 203.0.113.9"));
}

TEST(IpAddressTest, NamesTheRangesThatAreNotOnTheInternet) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "private"},
        {"172.16.0.1", "private"},
        {"172.31.255.255", "private"},
        {"172.32.0.1", ""},
        {"192.168.1.20", "private"},
        {"127.0.0.1", "loopback"},
        {"::1", "loopback"},
        {"169.254.10.1", "link-local"},
        {"fe80::abcd", "link-local"},
        {"febf::1", "link-local"},
        {"fec0::1", ""},
        {"100.64.0.1", "shared (CGNAT)"},
        {"100.127.255.255", "shared (CGNAT)"},
        {"100.128.0.1", ""},
        {"fd12:3456::1", "unique local"},
        {"fc00::1", "unique local"},
        {"0.0.0.0", "unspecified"},
        {"::", "unspecified"},
        {"192.0.2.7", "documentation"},
        {"2001:db8::1", "documentation"},
        {"224.0.0.251", "multicast"},
        {"ff02::1", "multicast"},
        {"255.255.255.255", "reserved"},
        {"::ffff:192.168.0.1", "private"},
        {"8.8.8.8", ""},
        {"2001:4860:4860::8888", ""},
    };
    for (const auto& [text, scope] : cases) {
        const auto address = parse_ip_address(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(scope_name(address_scope(*address)), scope) << text;
    }
}

}  // namespace
