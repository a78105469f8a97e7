#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/ip_address.h"
#include "network/known_good.h"

class AsnTable;
class CountryDb;

// What is known offline about one client address.
struct IpContext {
    std::string address;  // as given
    bool valid = false;   // the text reads as an address after normalisation
    std::string normalised;
    AddressScope scope = AddressScope::public_internet;
    std::string country;  // ISO 3166-1 alpha-2; empty when unknown or not looked up
    std::optional<uint32_t> as_number;
    std::string organisation;
    bool known = false;  // on the analyst's known-good list
};

// One short line for an address: "known · DE · AS3320 Deutsche Telekom AG", "private",
// "US · AS15169 Google LLC", "unknown network", "not an IP address". Shown beside the address
// wherever the address is listed (report panel and legends, the split's summary, views).
std::string ip_context_text(const IpContext& context);

// One line per address, "<address as given>: <ip_context_text>", for summaries that list
// addresses (the split's message).
std::string ip_context_listing(const std::vector<IpContext>& contexts);

// The data's state for the reports' coverage lines.
struct IpDataStatus {
    bool available = false;
    std::filesystem::path dir;
    std::string error;    // why the data could not be read, when !available
    std::string version;  // the pinned version (VERSION file), e.g. 2.3.2026061719
    std::string date;     // the data's date, YYYY-MM-DD; empty when unknown
    int64_t age_days = -1;
};

// "Address data: country and network owner offline, data of 2026-06-17 (ip-location-db
// 2.3.2026061719)." or why there is none.
std::string ip_data_line(const IpDataStatus& status);
// The one warning line for data older than `max_days` days; empty otherwise.
std::string ip_data_age_warning(const IpDataStatus& status, int64_t max_days = 180);

// The lines a coverage statement adds for the data: ip_data_line, then the age warning when
// there is one.
std::vector<std::string> ip_data_lines(const IpDataStatus& status);

// The data's date from its version ("2.3.YYYYMMDDHH"): YYYY-MM-DD, or empty.
std::string ip_data_date_from_version(std::string_view version);

// The folder of the address data: `configured` when given, else the folder installed beside the
// program (<prefix>/share/quelvane/ip-data next to <prefix>/bin), else the folder
// scripts/install-deps fills (/usr/local/share/quelvane/ip-data).
std::filesystem::path find_ip_data_dir(const std::filesystem::path& configured,
                                       const std::filesystem::path& executable_dir);
inline constexpr const char* kInstalledIpDataDir = "/usr/local/share/quelvane/ip-data";

// Looks addresses up in the offline data and the known-good list. The data is read on the first
// lookup (or status()), once, from whichever thread asks first; a missing or unreadable folder
// leaves every public address without country and owner and says why in status(). Safe to share
// between threads once made. Never touches the network.
class IpContextSource {
  public:
    explicit IpContextSource(std::filesystem::path data_dir, KnownGoodList known = {},
                             int64_t today_days = -1);
    ~IpContextSource();
    IpContextSource(const IpContextSource&) = delete;
    IpContextSource& operator=(const IpContextSource&) = delete;

    IpContext lookup(std::string_view address) const;
    std::vector<IpContext> lookup_all(const std::vector<std::string>& addresses) const;
    const IpDataStatus& status() const;
    const KnownGoodList& known_good() const { return known_; }

  private:
    void load() const;

    std::filesystem::path dir_;
    KnownGoodList known_;
    int64_t today_days_;
    mutable std::once_flag loaded_;
    mutable IpDataStatus status_;
    mutable std::unique_ptr<CountryDb> country_;
    mutable std::unique_ptr<AsnTable> asn_;
};
