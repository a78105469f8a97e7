/*
 * Resolves zone names, falling back for the legacy US names, and turns UTC instants in
 * microseconds into a zone's offset and wall-clock text. ZoneConverter caches the offset together
 * with the span between the zone's transitions around the last instant asked for, so instants in
 * that span skip the zone lookups. convert_utc_to_timezone builds a fresh converter for each
 * instant it converts.
 */
#include "audit/time_zones.h"

#include <QDateTime>
#include <cstdio>
#include <limits>

#include "common/date_time.h"

namespace {

// Only these four US names map; any other name gives null.
const char* america_zone_for(std::string_view legacy) {
    if (legacy == "US/Eastern")
        return "America/New_York";
    if (legacy == "US/Central")
        return "America/Chicago";
    if (legacy == "US/Mountain")
        return "America/Denver";
    if (legacy == "US/Pacific")
        return "America/Los_Angeles";
    return nullptr;
}

}  // namespace

QTimeZone time_zone_by_name(std::string_view name) {
    if (name.empty()) {
        return QTimeZone();  // an empty id would silently mean the system zone
    }
    QTimeZone zone(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    if (!zone.isValid()) {
        // The fallback is tried only when the zone data does not know the name as given.
        if (const char* america = america_zone_for(name)) {
            zone = QTimeZone(QByteArray(america));
        }
    }
    return zone;
}

ZoneConverter::ZoneConverter(QTimeZone zone) : zone_(std::move(zone)) {}

int ZoneConverter::offset_at(int64_t utc_micros) {
    if (utc_micros >= window_from_ && utc_micros < window_to_) {
        return offset_;
    }
    // Floors to milliseconds for negative instants too: -1500 µs gives -2 ms, not -1, so `at`
    // never lies after the instant.
    const int64_t ms = utc_micros >= 0 ? utc_micros / 1000 : -((-utc_micros + 999) / 1000);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    offset_ = zone_.offsetFromUtc(at);
    window_from_ = std::numeric_limits<int64_t>::min();
    window_to_ = std::numeric_limits<int64_t>::max();
    // Adding a millisecond makes a transition exactly at `at` count as the previous one. The
    // window is [previous, next) in microseconds, unbounded on a side with no transition.
    const auto previous = zone_.previousTransition(at.addMSecs(1));
    if (previous.atUtc.isValid()) {
        window_from_ = previous.atUtc.toMSecsSinceEpoch() * 1000;
    }
    const auto next = zone_.nextTransition(at);
    if (next.atUtc.isValid()) {
        window_to_ = next.atUtc.toMSecsSinceEpoch() * 1000;
    }
    if (utc_micros < window_from_ || utc_micros >= window_to_) {
        window_from_ = 1;  // the zone data disagrees with itself: do not cache
        window_to_ = 0;
    }
    return offset_;
}

std::optional<ZoneConversion> convert_utc_to_timezone(std::optional<int64_t> instant,
                                                      std::string_view zone_name) {
    if (!instant) {
        return std::nullopt;
    }
    // The literal name "UTC" skips the zone database and gives offset 0.
    if (zone_name == "UTC") {
        return ZoneConversion{format_datetime(*instant), ZonedTime{*instant, 0}};
    }
    const QTimeZone zone = time_zone_by_name(zone_name);
    if (!zone.isValid()) {
        std::printf("Error converting timezone: Unknown time zone: '%.*s'\n",
                    static_cast<int>(zone_name.size()), zone_name.data());
        std::fflush(stdout);
        return std::nullopt;
    }
    // Only one instant is converted, so the converter's cache goes unused here.
    ZoneConverter converter(zone);
    const ZonedTime zoned{*instant, converter.offset_at(*instant)};
    return ZoneConversion{format_datetime(zoned.local_micros()), zoned};
}
