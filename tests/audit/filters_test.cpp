/*
 * Checks IP and date-window filtering over a small parsed table, the white-space trimming applied
 * to typed criteria, and the flexible date-time parser behind the window. table() parses six rows
 * and runs process_audit_data so the derived address and time columns exist. Each FilterCase pairs
 * criteria with the expected error and, when there is none, the exact kept row indexes in table
 * order.
 */
#include <gtest/gtest.h>

#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "common/date_time.h"

namespace {

// Builds a row of id, Op and the JSON, with the JSON put in quotes and its quotes doubled so the
// cell keeps its commas.
std::string json_row(const std::string& id, const std::string& json) {
    std::string cell;
    for (char c : json) {
        cell += c;
        if (c == '"')
            cell += '"';
    }
    return id + ",Op,\"" + cell + "\"\n";
}

// r0 10.0.0.1 @ 2024-03-01 00:00:00, r1 10.0.0.2 @ 23:59:59, r2 10.0.0.1 @ 23:59:59.5,
// r3 N/A (no member) @ 2024-03-02 10:00:00, r4 missing (null) and no time, r5 broken AuditData.
std::shared_ptr<AuditTable> table() {
    auto result = parse_audit_csv(
        "RecordId,Operation,AuditData\n" +
        json_row("r0", R"({"ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-01T00:00:00"})") +
        json_row("r1", R"({"ClientIPAddress":"10.0.0.2","CreationTime":"2024-03-01T23:59:59"})") +
        json_row("r2", R"({"ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-01T23:59:59.5"})") +
        json_row("r3", R"({"CreationTime":"2024-03-02T10:00:00"})") +
        json_row("r4", R"({"ClientIPAddress":null})") + "r5,Op,broken\n");
    EXPECT_TRUE(result.ok());
    // Fills the derived address and time columns from AuditData; the filters read those, not the
    // JSON.
    process_audit_data(*result.table);
    return result.table;
}

struct FilterCase {
    FilterCriteria criteria;
    FilterError error;
    std::vector<uint32_t> rows;
};

TEST(Filters, IpAndDateWindow) {
    const auto t = table();
    // Criteria are the address, an exclude switch, the start and the end. The address must match
    // whole after trimming, so a prefix matches nothing, and excluding keeps rows without an
    // address. Rows 3 and 5 count as N/A, but row 4, whose address is null, does not. A date-only
    // end reaches the day's last whole second, so row 2's half second past it is left out. Rows
    // with no time fall outside any window. A start after the end gives no rows and no error, and
    // with both bounds bad only invalid_start is reported.
    const FilterCase cases[] = {
        {{"", false, "", ""}, FilterError::none, {0, 1, 2, 3, 4, 5}},
        {{"  10.0.0.1 ", false, "", ""}, FilterError::none, {0, 2}},
        // A pasted no-break space, an em space or an ideographic space is white space too.
        {{"\xC2\xA0"
          "10.0.0.1\xE2\x80\x83\xE3\x80\x80",
          false, "", ""},
         FilterError::none,
         {0, 2}},
        {{"", false,
          "\xC2\xA0"
          "2024-03-01\xE2\x80\xAF",
          "2024-03-01\xC2\xA0"
          "23:59:59"},
         FilterError::none,
         {0, 1}},
        {{"10.0.0.1", true, "", ""}, FilterError::none, {1, 3, 4, 5}},  // missing stays
        {{"N/A", false, "", ""}, FilterError::none, {3, 5}},
        {{"10.0.0", false, "", ""}, FilterError::none, {}},
        {{"", false, "2024-03-01", "2024-03-01"}, FilterError::none, {0, 1}},
        {{"", false, "2024-03-01 23:59:59", ""}, FilterError::none, {1, 2, 3}},
        {{"", false, "", "2024-3-1 0:0:0"}, FilterError::none, {0}},
        {{"", false, "2024-03-02", "2024-03-01"}, FilterError::none, {}},
        {{"10.0.0.2", false, "2024-03-01", ""}, FilterError::none, {1}},
        {{"", false, "2024-03-01T10:00:00", ""}, FilterError::invalid_start, {}},
        {{"", false, "bad", "worse"}, FilterError::invalid_start, {}},
        {{"", false, "", "2024-02-30"}, FilterError::invalid_end, {}},
    };
    for (const auto& c : cases) {
        const FilterOutcome outcome = apply_filters(*t, c.criteria);
        EXPECT_EQ(outcome.error, c.error)
            << c.criteria.ip << "|" << c.criteria.start << "|" << c.criteria.end;
        // Rows are checked only for cases that expect no error.
        if (c.error == FilterError::none) {
            EXPECT_EQ(outcome.rows, c.rows)
                << c.criteria.ip << "|" << c.criteria.start << "|" << c.criteria.end;
        }
    }
}

TEST(Filters, TrimBlanksRemovesUnicodeWhiteSpaceOnly) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {" \t\r\n\v\f\x1c\x1f a b \xC2\x85", "a b"},
        {"\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9x"
         "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
         "x"},
        // Not white space: zero-width space, word joiner, BOM, a bare continuation byte.
        {"\xE2\x80\x8Bx\xE2\x81\xA0", "\xE2\x80\x8Bx\xE2\x81\xA0"},
        {"\xEF\xBB\xBFx\xA0", "\xEF\xBB\xBFx\xA0"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xC2\xA0", ""},
    };
    // Trimming touches both ends only: the inner space in "a b" stays, a string of nothing but
    // white space becomes empty, and a lone byte that is not a whole character stays as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(trim_blanks(c.text), c.trimmed) << c.text;
    }
}

TEST(Filters, FlexibleDateTimes) {
    const struct {
        const char* text;
        bool end;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"2024-03-01 14:05:09", false, "2024-03-01T14:05:09"},
        {"2024-3-1 9:05:07", false, "2024-03-01T09:05:07"},
        {"2024-03-01 \t 1:2:3", false, "2024-03-01T01:02:03"},
        {"2024-03-01", false, "2024-03-01T00:00:00"},
        {"2024-03-01", true, "2024-03-01T23:59:59"},
        {"2024-02-29", false, "2024-02-29T00:00:00"},
        {"2023-02-29", false, nullptr},
        {"2024-02-30", false, nullptr},
        {"2024-03-01T10:00:00", false, nullptr},
        {"2024-03-01 10:00:00.5", false, nullptr},
        {"2024-03-01 10:00:00Z", false, nullptr},
        {"2024-03-01 24:00:00", false, nullptr},
        {"2024-03-01 10:00", false, nullptr},
        {"24-03-01", false, nullptr},
        {"2024-003-01", false, nullptr},
        {"", false, nullptr},
    };
    // A date alone becomes midnight as a start and the day's last second as an end. One-digit
    // fields and several blanks between date and time are accepted. Refused are a T separator,
    // fractions, a zone, hour 24, a missing seconds field, a two-digit year, a three-digit month
    // and any day the month or year does not have.
    for (const auto& c : cases) {
        const auto parsed = parse_datetime_flexible(c.text, c.end);
        if (c.expected) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(format_datetime(*parsed), c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

}  // namespace
