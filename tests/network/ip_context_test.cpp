// Lookups in the pinned address data that scripts/install-deps installs: country, AS number and
// organisation of addresses whose owners are known, in every spelling an audit log uses.
#include <gtest/gtest.h>

#include "common/date_time.h"
#include "network/asn_table.h"
#include "network/ip_context.h"
#include "support/test_paths.h"

namespace {

using testing_support::ip_data_dir;

// One lookup case holds the text as written; the expected country, AS number and organisation,
// with empty strings and nullopt where nothing is found; and the expected one-line summary.
struct Owner {
    const char* written;
    const char* country;
    std::optional<uint32_t> asn;
    const char* organisation;
    const char* text;  // ip_context_text
};

TEST(IpContextTest, KnownOwnersFromThePinnedData) {
    const IpContextSource source(ip_data_dir());
    // Every case needs the data in ip_data_dir, so the assertion prints the source's own error
    // when it could not be opened.
    ASSERT_TRUE(source.status().available) << source.status().error;
    const Owner cases[] = {
        {"8.8.8.8", "US", 15169u, "Google LLC", "US \u00B7 AS15169 Google LLC"},
        {"1.1.1.1", "AU", 13335u, "Cloudflare, Inc.", "AU \u00B7 AS13335 Cloudflare, Inc."},
        {"40.99.177.173", "US", 8075u, "Microsoft Corporation",
         "US \u00B7 AS8075 Microsoft Corporation"},
        {"185.73.124.135:12287", "EE", 210734u, "IPHOSTER OU", "EE \u00B7 AS210734 IPHOSTER OU"},
        {"81.2.69.144", "GB", 20712u, "Andrews & Arnold Ltd",
         "GB \u00B7 AS20712 Andrews & Arnold Ltd"},
        {"193.0.0.1", "NL", 3333u, "Reseaux IP Europeens Network Coordination Centre (RIPE NCC)",
         "NL \u00B7 AS3333 Reseaux IP Europeens Network Coordination Centre (RIPE NCC)"},
        {"2001:4860:4860::8888", "US", 15169u, "Google LLC", "US \u00B7 AS15169 Google LLC"},
        {"[2606:4700:4700::1111]:443", "US", 13335u, "Cloudflare, Inc.",
         "US \u00B7 AS13335 Cloudflare, Inc."},
        {"::ffff:79.159.11.115", "ES", 3352u, "TELEFONICA DE ESPANA S.A.U.",
         "ES \u00B7 AS3352 TELEFONICA DE ESPANA S.A.U."},
        {"2001:67c:2e8::1", "NL", 3333u,
         "Reseaux IP Europeens Network Coordination Centre (RIPE NCC)",
         "NL \u00B7 AS3333 Reseaux IP Europeens Network Coordination Centre (RIPE NCC)"},
        // Private and other scopes are named and not looked up.
        {"192.168.1.20", "", std::nullopt, "", "private"},
        {"[::ffff:10.11.12.13]:12345", "", std::nullopt, "", "private"},
        {"fe80::1%eth0", "", std::nullopt, "", "link-local"},
        {"100.64.1.1", "", std::nullopt, "", "shared (CGNAT)"},
        {"::1", "", std::nullopt, "", "loopback"},
        // Public, but in no range of the data.
        {"3fff::1", "", std::nullopt, "", "unknown network"},
        {"cool.client.local:12345", "", std::nullopt, "", "not an IP address"},
    };
    // The context keeps the address exactly as written, ports and brackets included, while the
    // owner fields are still found. known stays false because this source was given no known-good
    // list.
    for (const Owner& c : cases) {
        const IpContext context = source.lookup(c.written);
        EXPECT_EQ(context.address, c.written);
        EXPECT_EQ(context.country, c.country) << c.written;
        EXPECT_EQ(context.as_number, c.asn) << c.written;
        EXPECT_EQ(context.organisation, c.organisation) << c.written;
        EXPECT_EQ(ip_context_text(context), c.text) << c.written;
        EXPECT_FALSE(context.known);
    }
}

TEST(IpContextTest, KnownGoodEntriesMarkTheirAddresses) {
    // An address, a range and an AS number, each matching one of the real export's addresses.
    const IpContextSource source(ip_data_dir(), parse_known_good("70.37.71.50\n"
                                                                 "185.73.124.0/24\n"
                                                                 "AS15169\n"));
    const std::pair<const char*, const char*> cases[] = {
        {"70.37.71.50", "known \u00B7 US \u00B7 AS8075 Microsoft Corporation"},
        {"40.99.177.173", "US \u00B7 AS8075 Microsoft Corporation"},
        {"185.73.124.135:12287", "known \u00B7 EE \u00B7 AS210734 IPHOSTER OU"},
        {"[2001:4860:4860::8888]:53", "known \u00B7 US \u00B7 AS15169 Google LLC"},
        {"1.1.1.1", "AU \u00B7 AS13335 Cloudflare, Inc."},
    };
    for (const auto& [address, text] : cases) {
        EXPECT_EQ(ip_context_text(source.lookup(address)), text) << address;
    }
    // A known-good range marks even a private address, which is never looked up; the text is then
    // the mark followed by the scope name.
    const IpContextSource private_known(ip_data_dir(), parse_known_good("10.0.0.0/8\n"));
    EXPECT_EQ(ip_context_text(private_known.lookup("10.1.1.1")), "known \u00B7 private");
}

TEST(IpContextTest, TheDataDateAndItsAge) {
    // The pinned data's date comes from its version; a day after it the data is fresh, 181 days
    // after it one warning line says how old it is.
    const std::string date = ip_data_date_from_version("2.3.2026061719");
    EXPECT_EQ(date, "2026-06-17");
    // days_from_civil turns the data's date into a day count. The third constructor argument is
    // today's day count, so day + 1 gives an age of one day.
    const int64_t day = days_from_civil(2026, 6, 17);
    const IpContextSource fresh(ip_data_dir(), {}, day + 1);
    ASSERT_TRUE(fresh.status().available) << fresh.status().error;
    EXPECT_FALSE(fresh.status().date.empty());
    // The streamed note tells whoever replaces the installed data that this expectation has to
    // move with it.
    EXPECT_EQ(fresh.status().version, "2.3.2026061719")
        << "the pinned version moved: update this test";
    EXPECT_EQ(fresh.status().age_days, 1);
    EXPECT_EQ(ip_data_age_warning(fresh.status()), "");
    EXPECT_EQ(ip_data_line(fresh.status()),
              "Address data: country and network owner looked up offline, data of 2026-06-17 "
              "(ip-location-db 2.3.2026061719).");
    const IpContextSource old(ip_data_dir(), {}, day + 181);
    EXPECT_EQ(ip_data_age_warning(old.status()),
              "Warning: the address data is 181 days old (from 2026-06-17); countries and network "
              "owners may have changed since. Run scripts/install-deps with a newer pinned version "
              "to refresh it.");
    // 180 days gives no warning while 181 days does, so the warning starts only once the age
    // exceeds 180 days.
    EXPECT_EQ(ip_data_age_warning(IpContextSource(ip_data_dir(), {}, day + 180).status()), "");
    // None of these versions yields a date: an empty text, no third part, an impossible month and
    // day, and a non-digit inside the date.
    for (const char* bad : {"", "2.3", "2.3.20261399", "2.3.2026x617"}) {
        EXPECT_EQ(ip_data_date_from_version(bad), "") << bad;
    }
}

// With an empty folder the source still constructs. Lookups still return valid addresses but with
// no owner, and the status says why.
TEST(IpContextTest, MissingDataLeavesAddressesWithoutOwnerAndSaysWhy) {
    testing_support::TempDir empty;
    const IpContextSource source(empty.path());
    const IpContext context = source.lookup("8.8.8.8");
    EXPECT_TRUE(context.valid);
    EXPECT_EQ(ip_context_text(context), "unknown network");
    EXPECT_FALSE(source.status().available);
    // The error names the full path of the database file that was looked for inside the given
    // folder.
    EXPECT_NE(source.status().error.find((empty.path() / "geo-whois-asn-country.mmdb").string()),
              std::string::npos)
        << source.status().error;
    // rfind from position 0 can only match at the very start, so this checks that the line begins
    // with the prefix.
    EXPECT_EQ(ip_data_line(source.status()).rfind("Address data: not available (", 0), 0u);
    // Private addresses need no data.
    EXPECT_EQ(ip_context_text(source.lookup("192.168.0.1")), "private");
}

TEST(IpContextTest, TheDataFolderIsFoundBesideTheProgramOrAtTheInstalledPlace) {
    testing_support::TempDir prefix;
    std::filesystem::create_directories(prefix / "bin");
    // An explicit folder is preferred over both other places.
    EXPECT_EQ(find_ip_data_dir("/cases/ip-data", prefix / "bin"), "/cases/ip-data");
    // With no explicit folder and nothing beside the program, the installed location is returned.
    EXPECT_EQ(find_ip_data_dir({}, prefix / "bin"), kInstalledIpDataDir);
    const auto beside = prefix.path() / "share" / "quelvane" / "ip-data";
    std::filesystem::create_directories(beside);
    // An empty database file under the share folder next to the program's bin folder is enough for
    // that folder to be chosen.
    testing_support::write_bytes(beside / "geo-whois-asn-country.mmdb", "");
    EXPECT_EQ(find_ip_data_dir({}, prefix / "bin"), beside);
}

TEST(AsnTableTest, RangeFilesWithQuotesAndBadLines) {
    const AsnTable table = AsnTable::parse(
        "16777216,16777471,13335,\"Cloudflare, Inc.\"\r\n"
        "16778240,16779263,38803,\"The \"\"Quoted\"\" Net\"\n"
        "16779264,16779264,1,\n",
        "42540488161975842760550356425300246528,42540488241204005274814694018844196863,6939,"
        "Hurricane Electric LLC\n");
    const std::tuple<const char*, std::optional<uint32_t>, const char*> cases[] = {
        {"1.0.0.0", 13335u, "Cloudflare, Inc."},
        {"1.0.0.255", 13335u, "Cloudflare, Inc."},
        {"1.0.1.0", std::nullopt, ""},
        {"1.0.4.0", 38803u, "The \"Quoted\" Net"},
        {"1.0.7.255", 38803u, "The \"Quoted\" Net"},
        {"1.0.8.0", 1u, ""},
        {"0.255.255.255", std::nullopt, ""},
        {"2001::1", 6939u, "Hurricane Electric LLC"},
        {"2001:0:ffff:ffff:ffff:ffff:ffff:ffff", 6939u, "Hurricane Electric LLC"},
        {"2001:1::", std::nullopt, ""},
        {"2000::", std::nullopt, ""},
    };
    for (const auto& [text, asn, organisation] : cases) {
        // Every text in the table is a valid address, so the parse result is dereferenced
        // directly.
        const auto entry = table.find(*parse_ip_address(text));
        EXPECT_EQ(entry ? std::optional(entry->number) : std::nullopt, asn) << text;
        EXPECT_EQ(entry ? entry->organisation : "", organisation) << text;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"1,2,3,x\n4,5\n", "asn-ipv4-num.csv, line 2: expected four comma-separated fields"},
        {"1,2,AS3,x\n", "asn-ipv4-num.csv, line 1: expected an AS number"},
        {"\n\n9,2,3,x\n", "asn-ipv4-num.csv, line 3: expected an IPv4 range start,end as numbers"},
        {"1,4294967296,3,x\n",
         "asn-ipv4-num.csv, line 1: expected an IPv4 range start,end as numbers"},
        {"1,2,3,\"open\n", "asn-ipv4-num.csv, line 1: expected a closing quote"},
    };
    for (const auto& [text, message] : bad) {
        try {
            // The second argument is the IPv6 text, left empty so only the IPv4 text can fail.
            AsnTable::parse(text, "");
            // Reached only when parse returned instead of throwing.
            ADD_FAILURE() << "read: " << text;
        } catch (const IpDataError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace
