#include "network/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// Only space, tab, CR and LF count as blanks; any other whitespace is kept and reaches the parser.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A port is one to five decimal digits, so an empty port and "123456" are both refused.
bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The first twelve bytes of an IPv4-mapped IPv6 address; from_v4 writes them and parse_ip_address
// compares against them.
constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

IpAddress from_v4(const uint8_t (&quad)[4]) {
    IpAddress address;
    std::memcpy(address.bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
    std::memcpy(address.bytes.data() + 12, quad, 4);
    address.v4 = true;
    return address;
}

// An IPv4 address and prefix length as a 128-bit prefix of the mapped form.
bool in_v4(const IpAddress& address, uint32_t network, int bits) {
    if (!address.v4) {
        return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so a zero-bit prefix gets an all-zero mask; for
    // 12 bits the mask is 0xfff00000. `network` must have zeros past the prefix, or no address can
    // match.
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (address.v4_value() & mask) == network;
}

bool in_v6(const IpAddress& address, uint64_t high, int bits) {
    if (address.v4) {
        return false;
    }
    // Only the high 64 bits are compared, so `bits` must be 1 to 64; for 10 bits the mask is
    // 0xffc0000000000000.
    const uint64_t mask = ~uint64_t{0} << (64 - bits);
    return (address.high() & mask) == high;
}

}  // namespace

uint32_t IpAddress::v4_value() const {
    return uint32_t{bytes[12]} << 24 | uint32_t{bytes[13]} << 16 | uint32_t{bytes[14]} << 8 |
           uint32_t{bytes[15]};
}

uint64_t IpAddress::high() const {
    // Bytes 0 to 7 read big-endian; for a mapped IPv4 address high() is 0 and low() is
    // 0x0000ffff01020304.
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

uint64_t IpAddress::low() const {
    uint64_t value = 0;
    for (size_t i = 8; i < 16; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

bool IpAddress::same_prefix(const IpAddress& other, int bits) const {
    // Compares whole bytes, then masks the last partial one. For 12 bits, byte 0 is compared with
    // 0xff and byte 1 with 0xf0. Zero or fewer bits match anything, and `bits` must not exceed
    // 128.
    for (size_t i = 0; bits > 0; ++i, bits -= 8) {
        const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
        if ((bytes[i] & mask) != (other.bytes[i] & mask)) {
            return false;
        }
    }
    return true;
}

std::string IpAddress::text() const {
    // The zero-filled buffer fits the longest text form; IPv4 prints only the last four bytes, so
    // a mapped address shows as a dotted quad.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (v4) {
        inet_ntop(AF_INET, bytes.data() + 12, buffer, sizeof buffer);
    } else {
        inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer);
    }
    return buffer;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // Text of INET6_ADDRSTRLEN or more characters is refused, which leaves room for the
    // terminating zero that inet_pton needs in the zero-filled buffer.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) {
        return std::nullopt;
    }
    char buffer[INET6_ADDRSTRLEN] = {};
    std::memcpy(buffer, text.data(), text.size());
    // Without a colon the text can only be IPv4, and inet_pton with AF_INET accepts just a dotted
    // quad.
    if (text.find(':') == std::string_view::npos) {
        uint8_t quad[4];
        if (inet_pton(AF_INET, buffer, quad) != 1) {
            return std::nullopt;
        }
        return from_v4(quad);
    }
    IpAddress address;
    if (inet_pton(AF_INET6, buffer, address.bytes.data()) != 1) {
        return std::nullopt;
    }
    // An IPv6 text in mapped form is flagged as IPv4, so it compares equal to the dotted quad and
    // takes the IPv4 paths.
    if (std::memcmp(address.bytes.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0) {
        address.v4 = true;
    }
    return address;
}

std::optional<IpAddress> normalise_ip_address(std::string_view text) {
    text = trimmed(text);
    // "[2001:db8::1]:443" leaves ":443" after the bracket, which is accepted, and the text becomes
    // "2001:db8::1". "[::1]x" is refused.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) {
            return std::nullopt;
        }
        text = text.substr(1, close - 1);
    } else if (const size_t colon = text.find(':');
               colon != std::string_view::npos &&
               text.find(':', colon + 1) == std::string_view::npos) {
        // One colon only: an IPv4 address with its port.
        if (!all_digits(text.substr(colon + 1))) {
            return std::nullopt;
        }
        text = text.substr(0, colon);
    }
    // The zone is dropped without being checked, so "fe80::1%eth0" and "fe80::1%eth1" parse alike.
    // A '%' with nothing after it is refused.
    if (const size_t zone = text.find('%'); zone != std::string_view::npos) {
        if (zone + 1 == text.size()) {
            return std::nullopt;
        }
        text = text.substr(0, zone);
    }
    return parse_ip_address(text);
}

AddressScope address_scope(const IpAddress& a) {
    // The first range that contains the address gives its scope. An address in none of the ranges
    // is public.
    if (a.v4) {
        struct Range {
            uint32_t network;
            int bits;
            AddressScope scope;
        };
        static constexpr Range kRanges[] = {
            {0x00000000, 8, AddressScope::unspecified},
            {0x7f000000, 8, AddressScope::loopback},
            {0x0a000000, 8, AddressScope::private_use},
            {0xac100000, 12, AddressScope::private_use},
            {0xc0a80000, 16, AddressScope::private_use},
            {0x64400000, 10, AddressScope::shared_cgnat},
            {0xa9fe0000, 16, AddressScope::link_local},
            {0xc0000200, 24, AddressScope::documentation},
            {0xc6336400, 24, AddressScope::documentation},
            {0xcb007100, 24, AddressScope::documentation},
            {0xe0000000, 4, AddressScope::multicast},
            {0xf0000000, 4, AddressScope::reserved},
            {0xc0000000, 24, AddressScope::reserved},
            {0xc6120000, 15, AddressScope::reserved},
        };
        for (const Range& range : kRanges) {
            if (in_v4(a, range.network, range.bits)) {
                return range.scope;
            }
        }
        return AddressScope::public_internet;
    }
    // :: and ::1 must match the whole 128 bits. Mapped addresses from parse_ip_address carry v4
    // and were handled above.
    if (a.high() == 0 && a.low() == 0) {
        return AddressScope::unspecified;
    }
    if (a.high() == 0 && a.low() == 1) {
        return AddressScope::loopback;
    }
    if (in_v6(a, 0xfe80000000000000, 10)) {
        return AddressScope::link_local;
    }
    if (in_v6(a, 0xfc00000000000000, 7)) {
        return AddressScope::unique_local;
    }
    if (in_v6(a, 0xff00000000000000, 8)) {
        return AddressScope::multicast;
    }
    if (in_v6(a, 0x20010db800000000, 32)) {
        return AddressScope::documentation;
    }
    return AddressScope::public_internet;
}

std::string_view scope_name(AddressScope scope) {
    // Public addresses get no name. The trailing return covers values outside the enumerators.
    switch (scope) {
        case AddressScope::public_internet:
            return "";
        case AddressScope::unspecified:
            return "unspecified";
        case AddressScope::loopback:
            return "loopback";
        case AddressScope::private_use:
            return "private";
        case AddressScope::shared_cgnat:
            return "shared (CGNAT)";
        case AddressScope::link_local:
            return "link-local";
        case AddressScope::unique_local:
            return "unique local";
        case AddressScope::documentation:
            return "documentation";
        case AddressScope::multicast:
            return "multicast";
        case AddressScope::reserved:
            return "reserved";
    }
    return "";
}

std::string address_key(std::string_view text) {
    if (const auto address = normalise_ip_address(text)) {
        return address->text();
    }
    return std::string(trimmed(text));
}
