/*
 * Turns address text into the offline context that reports show. IpContextSource normalises and
 * classifies each address. For public addresses only, it loads the country database and the ASN
 * table once, on first need, then asks both and the known-good list. The free functions format
 * contexts and the data's status into report lines. find_ip_data_dir picks the folder that load
 * reads from.
 */
#include "network/ip_context.h"

#include <chrono>
#include <fstream>

#include "common/date_time.h"
#include "network/asn_index.h"
#include "network/asn_table.h"
#include "network/country_db.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCountryFile = "geo-whois-asn-country.mmdb";

// Whole days since the clock's epoch; the constructor uses this when it is given a negative day.
int64_t days_today() {
    using namespace std::chrono;
    return duration_cast<days>(system_clock::now().time_since_epoch()).count();
}

// The first line of VERSION without trailing CR or spaces; a missing file leaves the version
// empty.
std::string read_version(const fs::path& dir) {
    std::ifstream in(dir / "VERSION");
    std::string version;
    std::getline(in, version);
    while (!version.empty() && (version.back() == '\r' || version.back() == ' ')) {
        version.pop_back();
    }
    return version;
}

std::string civil_text(int64_t days) {
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(year), month,
                  day);
    return buffer;
}

}  // namespace

std::string ip_context_text(const IpContext& context) {
    // Parts are joined with " · ", and "known" comes first when set.
    if (!context.valid) {
        return context.known ? "known" : "not an IP address";
    }
    std::string text = context.known ? "known" : "";
    const auto add = [&text](std::string_view part) {
        if (!text.empty()) {
            text += " \u00B7 ";
        }
        text += part;
    };
    // A non-public scope shows only its name, because lookup fills no country or owner for it.
    if (context.scope != AddressScope::public_internet) {
        add(scope_name(context.scope));
        return text;
    }
    if (!context.country.empty()) {
        add(context.country);
    }
    // With no country and AS 64500 without an organisation, the text is "AS64500".
    if (context.as_number) {
        std::string owner = "AS" + std::to_string(*context.as_number);
        if (!context.organisation.empty()) {
            owner += " " + context.organisation;
        }
        add(owner);
    }
    // Also the result for every public address while the data is unavailable.
    if (context.country.empty() && !context.as_number) {
        add("unknown network");
    }
    return text;
}

std::string ip_context_listing(const std::vector<IpContext>& contexts) {
    std::string text;
    for (const IpContext& context : contexts) {
        if (!text.empty()) {
            text += '\n';
        }
        text += context.address + ": " + ip_context_text(context);
    }
    return text;
}

std::vector<std::string> ip_data_lines(const IpDataStatus& status) {
    std::vector<std::string> lines{ip_data_line(status)};
    if (std::string warning = ip_data_age_warning(status); !warning.empty()) {
        lines.push_back(std::move(warning));
    }
    return lines;
}

// "2.3.2026061719" gives the stamp "2026061719". Its first eight digits read as 2026, 06, 17,
// which gives "2026-06-17"; the digits after them are ignored. A stamp that is short, holds a
// non-digit or names an impossible date such as month 13 gives an empty result.
std::string ip_data_date_from_version(std::string_view version) {
    const size_t dot = version.rfind('.');
    const std::string_view stamp =
        dot == std::string_view::npos ? version : version.substr(dot + 1);
    if (stamp.size() < 8) {
        return {};
    }
    for (char c : stamp) {
        if (c < '0' || c > '9') {
            return {};
        }
    }
    const int64_t year = std::stoll(std::string(stamp.substr(0, 4)));
    const auto month = static_cast<unsigned>(std::stoul(std::string(stamp.substr(4, 2))));
    const auto day = static_cast<unsigned>(std::stoul(std::string(stamp.substr(6, 2))));
    if (!is_valid_date(year, month, day)) {
        return {};
    }
    return civil_text(days_from_civil(year, month, day));
}

std::string ip_data_line(const IpDataStatus& status) {
    if (!status.available) {
        return "Address data: not available (" + status.error +
               "); addresses are shown without country and network owner.";
    }
    std::string line = "Address data: country and network owner looked up offline";
    if (!status.date.empty()) {
        line += ", data of " + status.date;
    }
    if (!status.version.empty()) {
        line += " (ip-location-db " + status.version + ")";
    }
    return line + ".";
}

std::string ip_data_age_warning(const IpDataStatus& status, int64_t max_days) {
    // Warns only when the age is strictly greater than max_days: 181 days warns by default, 180
    // does not. An unknown date leaves age_days at -1, so it never warns.
    if (!status.available || status.age_days <= max_days) {
        return {};
    }
    return "Warning: the address data is " + std::to_string(status.age_days) + " days old (from " +
           status.date +
           "); countries and network owners may have changed since. Run scripts/install-deps "
           "with a newer pinned version to refresh it.";
}

fs::path find_ip_data_dir(const fs::path& configured, const fs::path& executable_dir) {
    // A configured folder is used as given, without checking it.
    if (!configured.empty()) {
        return configured;
    }
    if (!executable_dir.empty()) {
        const fs::path beside = executable_dir.parent_path() / "share" / "quelvane" / "ip-data";
        std::error_code error;
        // The folder beside the program counts only when the country file is in it. The error_code
        // keeps a permission error from throwing.
        if (fs::is_regular_file(beside / kCountryFile, error)) {
            return beside;
        }
    }
    return kInstalledIpDataDir;
}

// A negative day reads the clock; a fixed day gives repeatable ages.
IpContextSource::IpContextSource(fs::path data_dir, KnownGoodList known, int64_t today_days)
    : dir_(std::move(data_dir)),
      known_(std::move(known)),
      today_days_(today_days < 0 ? days_today() : today_days) {}

IpContextSource::~IpContextSource() = default;

void IpContextSource::load() const {
    // call_once runs this a single time even when it fails, so a failure is recorded and never
    // retried. Both stores are built in locals and moved in only after every step succeeds, so any
    // throw leaves country_ and asn_ null and available false.
    std::call_once(loaded_, [this] {
        status_.dir = dir_;
        try {
            auto country = std::make_unique<CountryDb>(dir_ / kCountryFile);
            auto asn = std::make_unique<AsnTable>(AsnTable::open(dir_, asn_index_cache_dir()));
            status_.version = read_version(dir_);
            status_.date = ip_data_date_from_version(status_.version);
            // Without a date in the version, the date falls back to the build day of the country
            // database.
            if (status_.date.empty() && country->build_epoch() > 0) {
                status_.date = civil_text(static_cast<int64_t>(country->build_epoch() / 86400));
            }
            if (!status_.date.empty()) {
                const auto instant = parse_iso_datetime(status_.date);
                // The date always comes from civil_text here, so it parses. Dividing its
                // microseconds by one day's worth gives the data's day number.
                status_.age_days = today_days_ - *instant / (86400 * kMicrosPerSecond);
            }
            country_ = std::move(country);
            asn_ = std::move(asn);
            status_.available = true;
        } catch (const std::exception& e) {
            status_.available = false;
            status_.error = e.what();
        }
    });
}

const IpDataStatus& IpContextSource::status() const {
    load();
    return status_;
}

IpContext IpContextSource::lookup(std::string_view text) const {
    IpContext context;
    // The text is kept as given. An unreadable address returns with valid and known both false.
    context.address = std::string(text);
    const auto address = normalise_ip_address(text);
    if (!address) {
        return context;
    }
    context.valid = true;
    context.normalised = address->text();
    context.scope = address_scope(*address);
    if (context.scope == AddressScope::public_internet) {
        // Only public addresses trigger loading, so input with only private addresses never reads
        // the data. status_ is read after load(), which call_once has finished.
        load();
        if (status_.available) {
            context.country = country_->country(*address);
            if (const auto entry = asn_->find(*address)) {
                context.as_number = entry->number;
                context.organisation = entry->organisation;
            }
        }
    }
    // as_number is empty for non-public or unmatched addresses, so the list can then match only by
    // address.
    context.known = known_.contains(*address, context.as_number);
    return context;
}

std::vector<IpContext> IpContextSource::lookup_all(
    const std::vector<std::string>& addresses) const {
    std::vector<IpContext> contexts;
    contexts.reserve(addresses.size());
    for (const std::string& address : addresses) {
        // Results keep the input order, one per address, duplicates included.
        contexts.push_back(lookup(address));
    }
    return contexts;
}
