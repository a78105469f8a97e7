#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "network/ip_address.h"

// The country database (MaxMind DB format, one "country_code" per network), read through
// libmaxminddb from a file mapped into memory. Lookups read the mapped file only.
class CountryDb {
  public:
    // Opens `path`. Throws IpDataError (asn_table.h) when it cannot be opened or read.
    explicit CountryDb(const std::filesystem::path& path);
    ~CountryDb();
    CountryDb(const CountryDb&) = delete;
    CountryDb& operator=(const CountryDb&) = delete;

    // The ISO 3166-1 alpha-2 code of the address's country; empty when the database has none.
    std::string country(const IpAddress& address) const;
    // When the database was built, in seconds since 1970 (UTC).
    uint64_t build_epoch() const;

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};
