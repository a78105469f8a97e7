/*
 * Wraps a libmaxminddb database opened in memory-map mode. The constructor opens it or throws
 * IpDataError, and the destructor closes it. A lookup turns the stored address bytes into a socket
 * address of the right family and reads that network's "country_code" string.
 */
#include "network/country_db.h"

#include <maxminddb.h>
#include <netinet/in.h>

#include <cstring>

#include "network/asn_table.h"

// Keeps MMDB_s out of the header, so only this file needs maxminddb.h.
struct CountryDb::Handle {
    MMDB_s db{};
};

CountryDb::CountryDb(const std::filesystem::path& path) : handle_(std::make_unique<Handle>()) {
    const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &handle_->db);
    if (status != MMDB_SUCCESS) {
        throw IpDataError(path.string() + ": " + MMDB_strerror(status));
    }
}

CountryDb::~CountryDb() {
    MMDB_close(&handle_->db);
}

std::string CountryDb::country(const IpAddress& address) const {
    sockaddr_storage storage{};
    if (address.v4) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        // The last four bytes of the mapped form go in as AF_INET, so an IPv4 address is looked up
        // as IPv4.
        std::memcpy(&in4->sin_addr, address.bytes.data() + 12, 4);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
    }
    int error = MMDB_SUCCESS;
    MMDB_lookup_result_s result =
        MMDB_lookup_sockaddr(&handle_->db, reinterpret_cast<sockaddr*>(&storage), &error);
    // A lookup error and an address with no entry both give the empty string, the same result as
    // an entry without a country.
    if (error != MMDB_SUCCESS || !result.found_entry) {
        return {};
    }
    MMDB_entry_data_s data{};
    if (MMDB_get_value(&result.entry, &data, "country_code", nullptr) != MMDB_SUCCESS ||
        !data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING) {
        return {};
    }
    // libmaxminddb's string is not zero-terminated, so its length comes from data_size.
    return std::string(data.utf8_string, data.data_size);
}

uint64_t CountryDb::build_epoch() const {
    return handle_->db.metadata.build_epoch;
}
