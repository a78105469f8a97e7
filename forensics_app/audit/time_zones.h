#pragma once

#include <QTimeZone>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The zones offered for displaying creation times, in display order.
inline constexpr std::array<const char*, 15> kCommonTimezones = {"UTC",
                                                                 "US/Eastern",
                                                                 "US/Central",
                                                                 "US/Mountain",
                                                                 "US/Pacific",
                                                                 "Europe/London",
                                                                 "Europe/Paris",
                                                                 "Europe/Berlin",
                                                                 "Asia/Tokyo",
                                                                 "Asia/Shanghai",
                                                                 "Australia/Sydney",
                                                                 "America/New_York",
                                                                 "America/Chicago",
                                                                 "America/Denver",
                                                                 "America/Los_Angeles"};

// A time zone by IANA name. The legacy US/* names map to their America/* zones where the
// system's zone data lacks them. Invalid when the name is unknown.
QTimeZone time_zone_by_name(std::string_view name);

// An instant seen in a zone.
struct ZonedTime {
    int64_t utc_micros = 0;
    int offset_seconds = 0;
    int64_t local_micros() const { return utc_micros + int64_t{offset_seconds} * 1'000'000; }
};

// The result of converting an instant for display.
struct ZoneConversion {
    std::string text;                // "YYYY-MM-DDTHH:MM:SS" wall-clock time
    std::optional<ZonedTime> zoned;  // absent when nothing was converted
};

// Converts a UTC instant to the named zone. With no instant, or a zone the database does not
// know, gives nothing (the failure also writes "Error converting timezone: {e}" to standard
// output). "UTC" is not converted.
std::optional<ZoneConversion> convert_utc_to_timezone(std::optional<int64_t> instant,
                                                      std::string_view zone_name);

// Converts many instants to one zone, reusing the offset between two transitions.
class ZoneConverter {
  public:
    explicit ZoneConverter(QTimeZone zone);
    bool valid() const { return zone_.isValid(); }
    int offset_at(int64_t utc_micros);

  private:
    QTimeZone zone_;
    int64_t window_from_ = 1;  // empty window: from > to
    int64_t window_to_ = 0;
    int offset_ = 0;
};
