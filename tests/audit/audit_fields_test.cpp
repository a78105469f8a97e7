/*
 * Checks how audit rows are enriched from their AuditData JSON. load_row wraps a JSON string in a
 * one-row CSV, parse_audit_csv reads it, and process_audit_data derives the ClientIPAddress and
 * CreationDate columns that the tests read back through cell_text. Later tests call
 * update_display_dates on a table that has already been processed, switching CreationDate between
 * UTC and a named zone, so processing has to come first. The time-zone helpers and the subject and
 * MailAccessType accessors are tested directly on values, with "N/A" and std::nullopt marking what
 * could not be derived.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdio>

#include "audit/audit_fields.h"
#include "audit/audit_loader.h"
#include "audit/time_zones.h"
#include "common/date_time.h"

namespace {

// A one-row export whose AuditData is `json` (written into a quoted CSV field).
std::shared_ptr<AuditTable> load_row(const std::string& json, bool process = true) {
    // CSV quoting doubles every embedded quote, so {"a":1} becomes {""a"":1} inside the quoted
    // AuditData field; without it the parser would end the field at the first quote in the JSON.
    std::string quoted;
    for (char c : json) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    auto result = parse_audit_csv("RecordId,Operation,AuditData\n1,Op,\"" + quoted + "\"\n");
    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros can only be used in
    // functions returning void.
    EXPECT_TRUE(result.ok()) << result.error;
    // Passing false returns the table as parsed, before process_audit_data adds or rewrites any
    // derived column.
    if (process) {
        process_audit_data(*result.table);
    }
    return result.table;
}

std::string cell_text(const AuditTable& table, const char* column) {
    auto cell = table.cell(0, column);
    // "<missing>" keeps an absent cell apart from the "N/A" that processing writes; a JSON null
    // ClientIPAddress, for instance, leaves the cell absent rather than "N/A".
    return cell ? std::string(*cell) : "<missing>";
}

// One AuditData JSON and the exact text expected in the two derived columns.
struct FieldCase {
    const char* json;
    const char* ip;
    const char* creation_date;
};

TEST(AuditFields, DerivesAddressAndCreationTime) {
    const FieldCase cases[] = {
        {R"({"ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-01T12:34:56"})", "10.0.0.1",
         "2024-03-01T12:34:56"},
        {R"({"CreationTime":"2024-03-01T12:34:56Z"})", "N/A", "2024-03-01T12:34:56"},
        {R"({"ClientIPAddress":null,"CreationTime":"2024-03-01T14:34:56+02:00"})", "<missing>",
         "2024-03-01T12:34:56"},
        {R"({"ClientIPAddress":"","CreationTime":"2024-03-01T12:34:56.999"})", "",
         "2024-03-01T12:34:56"},
        {R"({"ClientIPAddress":"1.2.3.4","CreationTime":"N/A"})", "1.2.3.4", "N/A"},
        {R"({"ClientIPAddress":"1.2.3.4","CreationTime":"yesterday"})", "1.2.3.4", "N/A"},
        {R"({"ClientIPAddress":"1.2.3.4","CreationTime":"2023-02-29T00:00:00"})", "1.2.3.4", "N/A"},
        {R"({"CreationTime":"2024-03-01"})", "N/A", "2024-03-01T00:00:00"},
        {R"({"CreationTime":"2024-03-01 12:34:56"})", "N/A", "2024-03-01T12:34:56"},
        {R"({"ClientIPAddress":7})", "7", "N/A"},
        {R"([{"ClientIPAddress":"1.2.3.4"}])", "N/A", "N/A"},
        {R"(not json)", "N/A", "N/A"},
        // Addresses that only ClientIP carries, as real exports do.
        {R"({"ClientIP":"185.73.124.135:3521"})", "185.73.124.135", "N/A"},
        {R"({"ClientIP":"185.73.124.135"})", "185.73.124.135", "N/A"},
        {R"({"ClientIP":"[2001:db8::1]:443"})", "2001:db8::1", "N/A"},
        {R"({"ClientIP":"[2001:db8::1]"})", "2001:db8::1", "N/A"},
        {R"({"ClientIP":"2001:db8::1"})", "2001:db8::1", "N/A"},
        {R"({"ClientIP":"999.1.1.1:80"})", "999.1.1.1:80", "N/A"},
        {R"({"ClientIP":""})", "N/A", "N/A"},
        {R"({"ClientIPAddress":"9.9.9.9","ClientIP":"1.1.1.1:5"})", "9.9.9.9", "N/A"},
        // JSON the grammar allows but a fast parser may refuse.
        {R"({"ClientIPAddress":"1.2.3.4","Size":18446744073709551616,"CreationTime":"2024-03-01"})",
         "1.2.3.4", "2024-03-01T00:00:00"},
        {R"({"ClientIPAddress":"1.2.3.4","Min":-9223372036854775809,"Big":1e400,"Tiny":1e-400,)"
         R"("CreationTime":"2024-03-01"})",
         "1.2.3.4", "2024-03-01T00:00:00"},
        {R"({"ClientIPAddress":"1.2.3.4","Name":"a\ud800b\udc00","CreationTime":"2024-03-01"})",
         "1.2.3.4", "2024-03-01T00:00:00"},
        {R"({"ClientIPAddress":"\ud83d\ude42 \udbff","CreationTime":"2024-03-01"})",
         "\xF0\x9F\x99\x82 \xEF\xBF\xBD", "2024-03-01T00:00:00"},
        {R"({"ClientIPAddress":99999999999999999999})", "1e+20", "N/A"},
    };
    // Streaming c.json names the failing case, and EXPECT lets the remaining cases still run.
    for (const auto& c : cases) {
        auto table = load_row(c.json);
        EXPECT_EQ(cell_text(*table, "ClientIPAddress"), c.ip) << c.json;
        EXPECT_EQ(cell_text(*table, "CreationDate"), c.creation_date) << c.json;
    }
}

// parse_iso_datetime yields an integer count of microseconds, so a fraction orders after its whole
// second even though format_datetime prints only whole seconds.
TEST(AuditFields, FractionsSortAfterTheWholeSecond) {
    auto early = parse_iso_datetime("2024-03-01T12:34:56");
    auto late = parse_iso_datetime("2024-03-01T12:34:56.999");
    ASSERT_TRUE(early && late);
    EXPECT_LT(*early, *late);
    EXPECT_EQ(format_datetime(*late), "2024-03-01T12:34:56");
    // Seven fractional digits keep six and are truncated, not rounded: ".1234567" gives 123456
    // microseconds, not 123457.
    EXPECT_EQ(*parse_iso_datetime("2024-03-01T12:34:56.1234567") % 1000000, 123456);
}

TEST(AuditFields, DerivedColumnsReplaceInPlaceOrFollowTheFileColumns) {
    // The file's own CreationDate, in another format, is replaced in place by the normalised
    // AuditData time. Columns the file lacks are appended after its own columns, in the order
    // checked below.
    auto result = parse_audit_csv(
        "CreationDate,AuditData,Other\n"
        "9/20/2023 4:05:03 AM,\"{\"\"CreationTime\"\":\"\"2023-09-20T04:05:03\"\"}\",x\n");
    ASSERT_TRUE(result.ok());
    process_audit_data(*result.table);
    std::vector<std::string> names;
    for (const auto& column : result.table->columns()) {
        names.push_back(column.name);
    }
    // RecordId and Operation, which the file lacks, are taken from AuditData (here: missing).
    EXPECT_EQ(names, (std::vector<std::string>{"CreationDate", "AuditData", "Other", "RecordId",
                                               "Operation", "ClientIPAddress", "DateTime"}));
    // With no RecordId in AuditData either, the appended cell stays absent rather than "N/A".
    EXPECT_EQ(result.table->cell(0, "RecordId"), std::nullopt);
    EXPECT_EQ(cell_text(*result.table, "CreationDate"), "2023-09-20T04:05:03");
}

TEST(AuditFields, WithoutAuditDataEveryRowHasTheDefaults) {
    auto result = parse_audit_csv("RecordId,Operation\n1,A\n2,B\n");
    ASSERT_TRUE(result.ok());
    // A table without an AuditData column is flagged in the result, yet every row still gets the
    // "N/A" defaults.
    EXPECT_TRUE(process_audit_data(*result.table).audit_data_missing);
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(result.table->cell(r, "ClientIPAddress"), "N/A");
        EXPECT_EQ(result.table->cell(r, "CreationDate"), "N/A");
    }
}

TEST(AuditFields, LocalDisplayFollowsTheZoneAndItsDaylightSaving) {
    // Paris is UTC+1 in March and UTC+2 in July, so 12:34:56 shows as 13:34:56 and 14:34:56;
    // US/Eastern in July is UTC−4, giving 08:34:56. The row "x" has no time and stays "N/A".
    // Passing false restores the UTC text, so repeated conversions start from UTC each time
    // instead of building on the shown value.
    auto result = parse_audit_csv(
        "AuditData\n"
        "\"{\"\"CreationTime\"\":\"\"2024-03-01T12:34:56\"\"}\"\n"
        "\"{\"\"CreationTime\"\":\"\"2024-07-01T12:34:56\"\"}\"\n"
        "x\n");
    ASSERT_TRUE(result.ok());
    AuditTable& table = *result.table;
    process_audit_data(table);
    // Re-reads all three rows on each call, so each check sees the latest update_display_dates
    // result.
    auto dates = [&] {
        std::vector<std::string> out;
        for (size_t r = 0; r < 3; ++r)
            out.emplace_back(*table.cell(r, "CreationDate"));
        return out;
    };
    update_display_dates(table, true, "Europe/Paris");
    EXPECT_EQ(dates(),
              (std::vector<std::string>{"2024-03-01T13:34:56", "2024-07-01T14:34:56", "N/A"}));
    update_display_dates(table, false, "Europe/Paris");
    EXPECT_EQ(dates(),
              (std::vector<std::string>{"2024-03-01T12:34:56", "2024-07-01T12:34:56", "N/A"}));
    update_display_dates(table, true, "US/Eastern");
    EXPECT_EQ(dates()[1], "2024-07-01T08:34:56");
    update_display_dates(table, true, "UTC");
    EXPECT_EQ(dates()[0], "2024-03-01T12:34:56");
}

TEST(TimeZones, EveryOfferedZoneConverts) {
    // Every offered zone must convert and keep the original instant in zoned->utc_micros. In July,
    // US/Pacific is UTC−7, Asia/Tokyo UTC+9 and Australia/Sydney UTC+10, which gives the three
    // texts below. A missing instant converts to nothing.
    const int64_t instant = *parse_iso_datetime("2024-07-01T12:34:56Z");
    for (const char* zone : kCommonTimezones) {
        auto converted = convert_utc_to_timezone(instant, zone);
        ASSERT_TRUE(converted) << zone;
        EXPECT_EQ(converted->zoned->utc_micros, instant);
    }
    EXPECT_EQ(convert_utc_to_timezone(instant, "US/Pacific")->text, "2024-07-01T05:34:56");
    EXPECT_EQ(convert_utc_to_timezone(instant, "Asia/Tokyo")->text, "2024-07-01T21:34:56");
    EXPECT_EQ(convert_utc_to_timezone(instant, "Australia/Sydney")->text, "2024-07-01T22:34:56");
    EXPECT_FALSE(convert_utc_to_timezone(std::nullopt, "Europe/Paris"));
}

TEST(TimeZones, LegacyUsNamesMapToAmericaZones) {
    // Whatever the system's zone data holds, the legacy names resolve to the same rules.
    const int64_t instant = *parse_iso_datetime("2024-01-15T12:00:00Z");
    const std::pair<const char*, const char*> pairs[] = {{"US/Eastern", "America/New_York"},
                                                         {"US/Central", "America/Chicago"},
                                                         {"US/Mountain", "America/Denver"},
                                                         {"US/Pacific", "America/Los_Angeles"}};
    for (auto [legacy, america] : pairs) {
        EXPECT_TRUE(time_zone_by_name(legacy).isValid()) << legacy;
        EXPECT_EQ(convert_utc_to_timezone(instant, legacy)->text,
                  convert_utc_to_timezone(instant, america)->text);
    }
    EXPECT_FALSE(time_zone_by_name("").isValid());
    EXPECT_FALSE(time_zone_by_name("us/eastern").isValid());
}

TEST(TimeZones, UnknownZoneFallsBackToUtcTextAndSaysSo) {
    auto result =
        parse_audit_csv("AuditData\n\"{\"\"CreationTime\"\":\"\"2024-03-01T12:34:56\"\"}\"\n");
    ASSERT_TRUE(result.ok());
    process_audit_data(*result.table);
    // update_display_dates reports a failed conversion on stdout, so stdout is captured to check
    // the message.
    testing::internal::CaptureStdout();
    update_display_dates(*result.table, true, "Mars/Olympus");
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind at position 0 is a starts-with test on the captured output.
    EXPECT_EQ(out.rfind("Error converting timezone: ", 0), 0u) << out;
    // After a failed conversion the UTC time is shown with a space instead of "T" between date and
    // time.
    EXPECT_EQ(result.table->cell(0, "CreationDate"), "2024-03-01 12:34:56");
}

TEST(AuditAccessors, SubjectAndMailAccessType) {
    // A non-empty Subject from the first AffectedItems entry wins; an empty list, an empty Subject
    // or a missing key falls back to Item.Subject. A first entry that is not an object gives
    // nullopt with no fallback. An unpaired surrogate escape or an out-of-range number does not
    // stop the JSON from being read.
    const struct {
        const char* json;
        std::optional<std::string> subject;
    } subjects[] = {
        {R"({"AffectedItems":[{"Subject":"First"}],"Item":{"Subject":"Item"}})", "First"},
        {R"({"AffectedItems":[],"Item":{"Subject":"Item"}})", "Item"},
        {R"({"AffectedItems":[{"Subject":""}],"Item":{"Subject":"Item"}})", "Item"},
        {R"({"AffectedItems":[{}],"Item":{"Subject":"Item"}})", "Item"},
        {R"({"AffectedItems":["x"],"Item":{"Subject":"Item"}})", std::nullopt},
        {R"({"Item":{"Subject":""}})", std::nullopt},
        {R"({"Item":{"Subject":"a\udc00b"},"Size":1e999})",
         "a\xEF\xBF\xBD"
         "b"},
        {R"([1])", std::nullopt},
        {R"(garbage)", std::nullopt},
    };
    for (const auto& c : subjects) {
        EXPECT_EQ(get_subject_from_audit_data(std::string_view(c.json)), c.subject) << c.json;
    }
    EXPECT_EQ(get_subject_from_audit_data(std::nullopt), std::nullopt);

    // The first OperationProperties object whose Name matches exactly is used: non-object entries
    // and names in a different case are skipped. An entry with no Value, or OperationProperties
    // given as an object instead of an array, gives nullopt.
    const struct {
        const char* json;
        std::optional<std::string> value;
    } types[] = {
        {R"({"OperationProperties":[{"Name":"MailAccessType","Value":"Bind"},{"Name":"MailAccessType","Value":"Sync"}]})",
         "Bind"},
        {R"({"OperationProperties":[5,{"Name":"mailaccesstype","Value":"Bind"},{"Name":"MailAccessType","Value":"Sync"}]})",
         "Sync"},
        {R"({"OperationProperties":[{"Name":"MailAccessType"}]})", std::nullopt},
        {R"({"OperationProperties":{"Name":"MailAccessType","Value":"Sync"}})", std::nullopt},
    };
    for (const auto& c : types) {
        EXPECT_EQ(get_mail_access_type_value(std::string_view(c.json)), c.value) << c.json;
    }
}

}  // namespace
