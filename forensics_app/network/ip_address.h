#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One IPv4 or IPv6 address as 16 bytes in network order; an IPv4 address is held in its
// IPv4-mapped IPv6 form (::ffff:a.b.c.d) with `v4` set, so that both families compare alike.
struct IpAddress {
    std::array<uint8_t, 16> bytes{};
    bool v4 = false;

    // The IPv4 address as a number (only meaningful with `v4`).
    uint32_t v4_value() const;
    // The high and low 64 bits of the 128-bit value.
    uint64_t high() const;
    uint64_t low() const;
    // The first `bits` bits of both addresses agree.
    bool same_prefix(const IpAddress& other, int bits) const;
    // The address in its usual text: dotted quad, or RFC 5952 IPv6.
    std::string text() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Reads a bare address: a dotted quad or an IPv6 text. Nothing else is accepted (no brackets,
// ports, zones or surrounding blanks). An IPv4-mapped IPv6 address comes back as IPv4.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// Reads an address as audit logs and analysts write it: surrounding blanks, "[v6]" and "[v6]:port",
// "a.b.c.d:port", a zone suffix ("fe80::1%eth0") and the IPv4-mapped form ("::ffff:1.2.3.4") are
// all reduced to the bare address.
std::optional<IpAddress> normalise_ip_address(std::string_view text);

// Where an address belongs when it is not a public Internet address.
enum class AddressScope {
    public_internet,
    unspecified,    // 0.0.0.0/8, ::
    loopback,       // 127.0.0.0/8, ::1
    private_use,    // 10/8, 172.16/12, 192.168/16
    shared_cgnat,   // 100.64.0.0/10
    link_local,     // 169.254.0.0/16, fe80::/10
    unique_local,   // fc00::/7
    documentation,  // 192.0.2/24, 198.51.100/24, 203.0.113/24, 2001:db8::/32
    multicast,      // 224.0.0.0/4, ff00::/8
    reserved,       // 240.0.0.0/4 (with the broadcast address), 192.0.0.0/24, 198.18.0.0/15
};

AddressScope address_scope(const IpAddress& address);

// The scope's name as the reports show it ("private", "loopback", "link-local", ...); empty for
// a public address.
std::string_view scope_name(AddressScope scope);

// The text two records' addresses are compared by: the normalised address in its usual text, or
// the text itself (without surrounding blanks) when it is no address.
std::string address_key(std::string_view text);
