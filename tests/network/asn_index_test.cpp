// The prepared AS range index: made once from the range files, mapped by later processes, and
// never used when it does not match the files or is damaged. Lookups through it answer exactly
// as the parsed files do.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "network/asn_index.h"
#include "network/asn_table.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// A small hand-made set: quoted organisations, ranges that touch, a gap, a range inside
// another (the later start wins) and both ends of each family's space.
constexpr const char* kV4 =
    "0,255,1,\"First, Net\"\n"
    "16777216,16777471,13335,\"Cloudflare, Inc.\"\r\n"
    "16777472,16777727,13335,\"Cloudflare, Inc.\"\n"
    "16778240,16779263,38803,\"The \"\"Quoted\"\" Net\"\n"
    "16778496,16778751,65000,Inner\n"
    "4294967040,4294967295,4200000000,Last\n";
// The IPv6 set has a low range, one in the middle and one ending at the top of the address space;
// with the six IPv4 lines it makes nine ranges.
constexpr const char* kV6 =
    "0,65535,2,Zero\n"
    "42540488161975842760550356425300246528,42540488241204005274814694018844196863,6939,"
    "Hurricane Electric LLC\n"
    "340282366920938463463374607431768211200,340282366920938463463374607431768211455,3,Top\n";

// The tests index answers() by position (parsed[0], parsed[11] and so on), so inserting or
// reordering entries here changes which address those checks look at. The list holds each range's
// ends and the addresses just outside them.
const char* const kAddresses[] = {
    "0.0.0.0",
    "0.0.0.255",
    "0.0.1.0",
    "1.0.0.0",
    "1.0.0.255",
    "1.0.1.0",
    "1.0.1.255",
    "1.0.2.0",
    "1.0.3.255",
    "1.0.4.0",
    "1.0.4.255",
    "1.0.5.0",
    "1.0.5.255",
    "1.0.6.0",
    "1.0.7.255",
    "1.0.8.0",
    "255.255.254.255",
    "255.255.255.0",
    "255.255.255.255",
    "::",
    "::ffff",
    "::1:0",
    "2001::",
    "2001::1",
    "2001:0:ffff:ffff:ffff:ffff:ffff:ffff",
    "2001:1::",
    "2000:ffff::",
    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00",
    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:feff",
};

// Formats a lookup as "number organisation", or "none" when no range covers the address, so parsed
// and mapped tables can be compared as plain strings.
std::string answer(const AsnTable& table, const IpAddress& address) {
    const auto entry = table.find(address);
    return entry ? std::to_string(entry->number) + " " + entry->organisation : "none";
}

// Every text here must parse, because the result is dereferenced without a check.
std::vector<std::string> answers(const AsnTable& table) {
    std::vector<std::string> out;
    for (const char* text : kAddresses) {
        out.push_back(std::string(text) + " -> " + answer(table, *parse_ip_address(text)));
    }
    return out;
}

// Writes the two range files under the names the loader reads from a data folder.
void write_set(const fs::path& dir) {
    write_bytes(dir / "asn-ipv4-num.csv", kV4);
    write_bytes(dir / "asn-ipv6-num.csv", kV6);
}

// The first open parses the files and writes the index into the data folder. The second open maps
// that index and must answer every address the same way.
TEST(AsnIndex, MadeOnFirstUseThenMappedWithTheSameAnswers) {
    TempDir data, cache;
    write_set(data.path());
    const std::vector<std::string> parsed = answers(AsnTable::parse(kV4, kV6));
    EXPECT_EQ(parsed[0], "0.0.0.0 -> 1 First, Net");
    EXPECT_EQ(parsed[11], "1.0.5.0 -> 65000 Inner");
    EXPECT_EQ(parsed[12], "1.0.5.255 -> 65000 Inner");
    // The range that starts last at or before an address decides: past the inner range the
    // outer one is not looked at again.
    EXPECT_EQ(parsed[13], "1.0.6.0 -> none");
    EXPECT_EQ(parsed[10], "1.0.4.255 -> 38803 The \"Quoted\" Net");
    EXPECT_EQ(parsed[15], "1.0.8.0 -> none");
    EXPECT_EQ(parsed[28], "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff -> 3 Top");

    const AsnTable first = AsnTable::open(data.path(), cache.path());
    EXPECT_EQ(first.origin(), AsnTable::Origin::parsed);
    EXPECT_EQ(answers(first), parsed);
    ASSERT_TRUE(fs::exists(data / kAsnIndexName));
    const AsnTable second = AsnTable::open(data.path(), cache.path());
    EXPECT_EQ(second.origin(), AsnTable::Origin::index);
    EXPECT_EQ(answers(second), parsed);
    // Nine ranges: six IPv4 lines and three IPv6 lines. The two touching lines with the same
    // number are still counted as two ranges.
    EXPECT_EQ(second.range_count(), 9u);
    EXPECT_EQ(second.organisation_count(), first.organisation_count());
    // A moved table keeps answering (its organisations' text is short enough to live inside
    // the string itself when parsed).
    AsnTable moved = AsnTable::open(data.path(), cache.path());
    // Moves a parsed table into a table that was opened from the index, so the mapped table's
    // contents are replaced by parsed ones.
    AsnTable parsed_moved = AsnTable::parse(kV4, kV6);
    AsnTable target = std::move(parsed_moved);
    moved = std::move(target);
    EXPECT_EQ(answers(moved), parsed);
    // The data folder could hold the index, so nothing was written to the cache folder.
    EXPECT_TRUE(fs::is_empty(cache.path()));
}

// Each case starts from fresh folders, builds a good index, and then damages the index bytes or
// changes a range file. map_asn_index must refuse the index and give a reason, and open must fall
// back to parsing with the loader's answers. It must also rewrite the index so the next open maps
// it again.
TEST(AsnIndex, AStaleOrDamagedIndexIsNotUsedAndIsMadeAgain) {
    using Damage = void (*)(const fs::path& data, std::string& index);
    const std::pair<const char*, Damage> cases[] = {
        {"one byte short", [](const fs::path&, std::string& index) { index.pop_back(); }},
        {"one byte more", [](const fs::path&, std::string& index) { index += '\0'; }},
        {"a range changed", [](const fs::path&, std::string& index) { index[200] ^= 1; }},
        {"an organisation changed",
         [](const fs::path&, std::string& index) { index[index.size() - 2] ^= 0x20; }},
        {"another magic", [](const fs::path&, std::string& index) { index[0] = 'X'; }},
        {"another version", [](const fs::path&, std::string& index) { index[8] ^= 0x7f; }},
        {"a count changed", [](const fs::path&, std::string& index) { index[24] ^= 1; }},
        {"empty", [](const fs::path&, std::string& index) { index.clear(); }},
        {"header only", [](const fs::path&, std::string& index) { index.resize(64); }},
        {"range file replaced",
         [](const fs::path& data, std::string&) {
             // A range file that differs from the one the index was made from, here one line
             // longer.
             write_bytes(data / "asn-ipv4-num.csv",
                         std::string(kV4) + "16779264,16779264,7,Added\n");
         }},
        {"range file of the same size, other bytes",
         [](const fs::path& data, std::string&) {
             // "Zero" and "Nada" are both four bytes, so the file keeps its size but its bytes
             // change. Its write time is also moved an hour later.
             std::string v6 = kV6;
             v6.replace(v6.find("Zero"), 4, "Nada");
             write_bytes(data / "asn-ipv6-num.csv", v6);
             fs::last_write_time(
                 data / "asn-ipv6-num.csv",
                 fs::last_write_time(data / "asn-ipv6-num.csv") + std::chrono::hours(1));
         }},
    };
    for (const auto& [what, damage] : cases) {
        SCOPED_TRACE(what);
        TempDir data, cache;
        write_set(data.path());
        AsnTable::open(data.path(), cache.path());
        std::string index = read_bytes(data / kAsnIndexName);
        damage(data.path(), index);
        write_bytes(data / kAsnIndexName, index);
        std::string why;
        EXPECT_FALSE(map_asn_index(data / kAsnIndexName, data.path(), why));
        EXPECT_FALSE(why.empty());
        const AsnTable table = AsnTable::open(data.path(), cache.path());
        EXPECT_EQ(table.origin(), AsnTable::Origin::parsed);
        // The fallback answers are compared with AsnTable::load on the same folder, which reads
        // the range files directly.
        EXPECT_EQ(answers(table), answers(AsnTable::load(data.path())));
        const AsnTable again = AsnTable::open(data.path(), cache.path());
        EXPECT_EQ(again.origin(), AsnTable::Origin::index) << "the index was not made again";
        EXPECT_EQ(answers(again), answers(table));
    }
}

// Only the write times change, moved 48 hours back; the bytes are the same, so the index still
// matches them and is mapped.
TEST(AsnIndex, RangeFilesWithANewTimeButTheSameBytesKeepTheirIndex) {
    // As after copying or unpacking the data with other times: the digests still match.
    TempDir data, cache;
    write_set(data.path());
    AsnTable::open(data.path(), cache.path());
    for (const char* name : kAsnRangeFiles) {
        fs::last_write_time(data / name, fs::last_write_time(data / name) - std::chrono::hours(48));
    }
    const AsnTable table = AsnTable::open(data.path(), cache.path());
    EXPECT_EQ(table.origin(), AsnTable::Origin::index);
    EXPECT_EQ(answers(table), answers(AsnTable::parse(kV4, kV6)));
}

TEST(AsnIndex, AFolderThatCannotHoldTheIndexUsesTheCache) {
    TempDir data, cache;
    write_set(data.path());
    // A directory under the index's name means no file can be written there, so open has to write
    // the index to the cache folder.
    fs::create_directories(data / kAsnIndexName);  // the name is taken: nothing can be put there
    const AsnTable first = AsnTable::open(data.path(), cache.path());
    EXPECT_EQ(first.origin(), AsnTable::Origin::parsed);
    // The cache file name depends on the data folder; as checked below, a different data folder
    // gives a different name.
    const fs::path cached = asn_index_cache_file(cache.path(), data.path());
    ASSERT_TRUE(fs::is_regular_file(cached));
    const AsnTable second = AsnTable::open(data.path(), cache.path());
    EXPECT_EQ(second.origin(), AsnTable::Origin::index);
    EXPECT_EQ(answers(second), answers(first));
    // Another data folder has an index of its own there.
    EXPECT_NE(asn_index_cache_file(cache.path(), cache.path()), cached);
    // Missing range files are the loader's error, whatever index there is.
    fs::remove(data / "asn-ipv6-num.csv");
    // With a range file gone, open throws even though a cached index exists.
    EXPECT_THROW(AsnTable::open(data.path(), cache.path()), IpDataError);
}

// Feeding the text in pieces of 1, 7, 8 or 13 bytes (the last piece shorter) must give the same
// value as feeding it whole. Adding one NUL byte must change the value, so the length counts too.
TEST(AsnIndex, DigestIsTheSameInPiecesAndTellsBytesApart) {
    const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789.";
    AsnDigest whole;
    whole.add(text);
    for (size_t cut : {size_t{1}, size_t{7}, size_t{8}, size_t{13}}) {
        AsnDigest pieces;
        for (size_t pos = 0; pos < text.size(); pos += cut) {
            pieces.add(std::string_view(text).substr(pos, cut));
        }
        EXPECT_EQ(pieces.value(), whole.value()) << cut;
    }
    AsnDigest longer;
    longer.add(text + '\0');
    EXPECT_NE(longer.value(), whole.value());
}

TEST(AsnIndex, TheInstalledDataAnswersTheSameThroughItsIndex) {
    // Both ends of ranges across the real table, and the addresses just outside them.
    const fs::path dir = testing_support::ip_data_dir();
    TempDir cache;
    const AsnTable parsed = AsnTable::load(dir);
    // The first open makes the index, in the data folder or the cache, so the second one can map
    // it.
    AsnTable::open(dir, cache.path());  // makes the index where this run may write it
    const AsnTable mapped = AsnTable::open(dir, cache.path());
    ASSERT_EQ(mapped.origin(), AsnTable::Origin::index);
    ASSERT_EQ(mapped.range_count(), parsed.range_count());
    const AsnTable::Parts parts = parsed.parts();
    size_t compared = 0;
    const auto compare = [&](const IpAddress& address) {
        ASSERT_EQ(answer(mapped, address), answer(parsed, address)) << address.text();
        ++compared;
    };
    // Every 97th IPv4 range is checked at its start, at start - 1, at its end and at end + 1.
    for (size_t i = 0; i < parts.v4_count; i += 97) {
        const auto& range = parts.v4[i];
        for (uint64_t value : {uint64_t{range.start}, uint64_t{range.start} - 1,
                               uint64_t{range.end}, uint64_t{range.end} + 1}) {
            // The arithmetic is done in 64 bits, so start - 1 for a range starting at 0 gives a
            // value above UINT32_MAX, as does end + 1 at the top of the space; both are skipped.
            if (value <= UINT32_MAX) {
                IpAddress address;
                address.v4 = true;
                // The IPv4 value is stored in the last four bytes, high byte first, after ten zero
                // bytes and two 0xff bytes (the IPv4-mapped IPv6 form), with v4 set.
                address.bytes = {0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0xff,
                                 0xff,
                                 static_cast<uint8_t>(value >> 24),
                                 static_cast<uint8_t>(value >> 16),
                                 static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value)};
                compare(address);
            }
        }
    }
    // Every 23rd IPv6 range is checked at its start, its end and end + 1; start - 1 is not
    // checked.
    for (size_t i = 0; i < parts.v6_count; i += 23) {
        const auto& range = parts.v6[i];
        for (auto [high, low] :
             {std::pair{range.start_high, range.start_low},
              std::pair{range.end_high, range.end_low},
              std::pair{range.end_high + (range.end_low == UINT64_MAX), range.end_low + 1}}) {
            IpAddress address;
            for (int b = 0; b < 8; ++b) {
                // Both 64-bit halves are written high byte first into bytes 0-7 and 8-15.
                address.bytes[b] = static_cast<uint8_t>(high >> (56 - 8 * b));
                address.bytes[8 + b] = static_cast<uint8_t>(low >> (56 - 8 * b));
            }
            compare(address);
        }
    }
    // Makes sure the sampling really covered a large part of the installed table and did not find
    // it nearly empty.
    EXPECT_GT(compared, 20000u);
    for (const char* text :
         {"8.8.8.8", "1.1.1.1", "2001:4860:4860::8888", "2606:4700:4700::1111"}) {
        compare(*parse_ip_address(text));
    }
}

}  // namespace
