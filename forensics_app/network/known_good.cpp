/*
 * Reads the analyst's known-good list into a KnownGoodList and answers whether an address is on
 * it. parse_known_good splits the text into lines, strips comments and blanks, and passes each
 * entry to read_entry. read_entry tries an AS number first, then a single address, then a CIDR
 * range. A rejected line becomes a Problem while the other lines are kept, and all ranges are
 * stored over the 128-bit form.
 */
#include "network/known_good.h"

#include <algorithm>

#include "common/file_io.h"

namespace {

// The largest list file read: a list is typed by hand, a few thousand lines at most.
constexpr size_t kMaxListBytes = 16 * 1024 * 1024;

// Strips spaces, tabs, carriage returns and form feeds from both ends, so the carriage return of a
// CRLF line ending is removed here.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts "AS" in any letter case followed by 1 to 10 digits that fit in 32 bits: "AS4294967295"
// is read, while "AS4294967296" and "AS" alone are not. The ten-digit limit keeps the 64-bit sum
// from overflowing.
std::optional<uint32_t> as_number(std::string_view text) {
    if (text.size() < 3 || (text[0] != 'A' && text[0] != 'a') ||
        (text[1] != 'S' && text[1] != 's')) {
        return std::nullopt;
    }
    text.remove_prefix(2);
    if (text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Reads one entry into `list`; an error message when it cannot.
std::optional<std::string> read_entry(std::string_view entry, KnownGoodList& list) {
    if (const auto number = as_number(entry)) {
        list.as_numbers.push_back(*number);
        return std::nullopt;
    }
    const size_t slash = entry.find('/');
    if (slash == std::string_view::npos) {
        const auto address = normalise_ip_address(entry);
        if (!address) {
            return "\"" + std::string(entry) +
                   "\" is not an address, a CIDR range (198.51.100.0/24) or an AS number (AS123)";
        }
        list.ranges.push_back({*address, 128});
        return std::nullopt;
    }
    const auto network = parse_ip_address(entry.substr(0, slash));
    if (!network) {
        return "\"" + std::string(entry.substr(0, slash)) + "\" before the \"/\" is not an address";
    }
    const std::string_view length = entry.substr(slash + 1);
    const int limit = network->v4 ? 32 : 128;
    int bits = 0;
    // At most three digits keeps bits from overflowing. Any non-digit clears digits, so the entry
    // is rejected even though bits is still summed: "/24" gives 24, and "/2x" is refused.
    bool digits = !length.empty() && length.size() <= 3;
    for (char c : length) {
        digits = digits && c >= '0' && c <= '9';
        bits = bits * 10 + (c - '0');
    }
    if (!digits || bits > limit) {
        return "\"/" + std::string(length) + "\" is not a prefix length from 0 to " +
               std::to_string(limit);
    }
    // IPv4 lengths are shifted into the 128-bit form, so "/24" on an IPv4 network is stored as
    // 120.
    list.ranges.push_back({*network, network->v4 ? bits + 96 : bits});
    return std::nullopt;
}

}  // namespace

// The AS number, when one is given, is searched first. Otherwise each range is tested with
// same_prefix over its bit count, so a single address matches through its full-length range.
bool KnownGoodList::contains(const IpAddress& address, std::optional<uint32_t> number) const {
    if (number && std::find(as_numbers.begin(), as_numbers.end(), *number) != as_numbers.end()) {
        return true;
    }
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range& range) {
        return address.same_prefix(range.network, range.bits);
    });
}

KnownGoodList parse_known_good(std::string_view text) {
    KnownGoodList list;
    size_t line_number = 0;
    // The line_number check makes one pass even on empty text. A final newline leaves text empty,
    // so it adds no extra line.
    while (!text.empty() || line_number == 0) {
        ++line_number;
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
        }
        // A "#" anywhere ends the entry. Trimming comes after, so the spaces before a comment are
        // removed too.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        line = trimmed(line);
        if (line.empty()) {
            continue;
        }
        if (auto error = read_entry(line, list)) {
            list.problems.push_back(
                {line_number, "line " + std::to_string(line_number) + ": " + *error});
        }
    }
    return list;
}

KnownGoodList load_known_good(const std::filesystem::path& path) {
    return parse_known_good(file_io::read_whole_file(path, kMaxListBytes));
}
