// The coverage of one mailbox of a hand-made log, rule by rule, as the statement says it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/access_log.h"
#include "common/access_scope.h"
#include "common/date_time.h"

namespace {

// Dereferences the parsed optional without a check, so every literal passed here must be a
// well-formed date-time; the result is in microseconds, the unit `burst` steps in through
// kMicrosPerSecond.
int64_t at(const char* iso) {
    return *parse_iso_datetime(iso);
}

// A record of the hand-made logs: its mailbox and time, and how many items it names.
struct Rec {
    const char* mailbox;
    std::optional<int64_t> time;
    // How many items make_log attaches to the record with add_item; burst sets 0, so its records
    // name no items.
    uint32_t items = 1;
    const char* type = "Bind";
    bool throttled = false;
    // Passed as the record's operation_count; nullopt leaves it unset, so the record can never
    // count as above its named items.
    std::optional<uint64_t> count = std::nullopt;
    bool unreadable = false;
    // Makes make_log blank the record's mailbox and access type, whatever `mailbox` and `type`
    // hold.
    bool unparsed = false;
    // Left empty in most cases; the statement then names such a record by its row, one-based (the
    // fourth record, row 3 here, shows as "row 4").
    std::string id = {};
};

// `n` Bind records of `mailbox`, one a minute from `start`.
std::vector<Rec> burst(const char* mailbox, const char* start, int n, bool throttle_one = false) {
    // Records are spaced 60 seconds apart from `start`, so 1001 of them end 1000 minutes later, at
    // 16:40 the same day. With throttle_one only record n/2 is flagged, for 1500 that is record
    // 750, which lies in the middle of the span.
    std::vector<Rec> records;
    for (int i = 0; i < n; ++i) {
        records.push_back({mailbox, at(start) + int64_t{i} * 60 * kMicrosPerSecond, 0, "Bind",
                           throttle_one && i == n / 2});
    }
    return records;
}

// Records get consecutive rows from 0 in the order given, unparsed ones included, so a test's
// records keep their place even when their times are out of order.
AccessLog make_log(const std::vector<Rec>& records) {
    AccessLogBuilder builder;
    uint32_t row = 0;
    for (const Rec& r : records) {
        // `row` has already been incremented by the time the items are added, so the first
        // record's items read <m1.0@x>, <m1.1@x>: each message id is unique across the log.
        const uint32_t index = builder.add_record({.time = r.time,
                                                   .record_id = r.id,
                                                   .mailbox = r.unparsed ? "" : r.mailbox,
                                                   .access_type = r.unparsed ? "" : r.type,
                                                   .row = row++,
                                                   .operation_count = r.count,
                                                   .throttled = r.throttled,
                                                   .unreadable = r.unreadable,
                                                   .unparsed = r.unparsed});
        for (uint32_t i = 0; i < r.items; ++i) {
            builder.add_item(index, {.folder_path = "\\Inbox",
                                     .message_id = "<m" + std::to_string(row) + "." +
                                                   std::to_string(i) + "@x>"});
        }
    }
    // finish is called on an rvalue, so the builder is not used again after this line.
    return std::move(builder).finish();
}

const std::string kNoThrottle = "Throttled windows: none.";
const std::string kNoGaps = "Export gaps found when loading: none.";
const std::string kNoUnreadable = "Records whose identifiers could not be read: none.";

struct CoverageCase {
    const char* rule;
    std::vector<Rec> records;
    std::vector<std::string> expected;  // the statement of a@x
};

TEST(MailboxCoverage, StatesEachRuleForTheMailboxAlone) {
    // A b@x record at the same instant is added so the statement must count only a@x's 1001
    // records, not 1002.
    std::vector<Rec> over_limit = burst("a@x", "2024-03-01T00:00:00", 1001);
    over_limit.push_back({"b@x", at("2024-03-01T00:00:00")});
    // Exactly 1,000 in 24 hours: the rule is "more than 1,000", so the expected statement has no
    // burst line.
    std::vector<Rec> at_limit = burst("a@x", "2024-03-01T00:00:00", 1000);
    // 1001 in 24 hours of b@x, not of a@x: a@x is not the one over the limit.
    std::vector<Rec> others = burst("b@x", "2024-03-01T00:00:00", 1001);
    // Without this lone a@x record, a@x would have no records at all and the statement would take
    // a different form.
    others.push_back({"a@x", at("2024-03-01T00:00:00")});

    // Worked examples. In the first case, a@x's span runs from Jan 1 10:00 to Jan 6 23:59:59. The
    // silent days are Jan 2, where only b@x's record falls, and Jan 4 to Jan 5, three in all;
    // b@x's Jan 9 record lies outside the span. In the OperationCount case, (5 − 2) + (1 − 0)
    // gives 4 accesses over 2 records. The record with count 1 and one item adds nothing, and
    // b@x's 9 is ignored.
    const std::vector<CoverageCase> cases = {
        {"days of the mailbox's own span without a record of it",
         {{"a@x", at("2024-01-01T10:00:00")},
          {"b@x", at("2024-01-02T10:00:00")},
          {"a@x", at("2024-01-03T10:00:00")},
          {"a@x", at("2024-01-06T23:59:59")},
          {"b@x", at("2024-01-09T10:00:00")}},
         {"Records loaded: 3 records, from 2024-01-01T10:00:00 UTC to 2024-01-06T23:59:59 UTC.",
          "MailItemsAccessed records: 3 (3 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-01-01T10:00:00 UTC to 2024-01-06T23:59:59 UTC.",
          "Days in that span with no MailItemsAccessed record: 3 (2024-01-02, 2024-01-04 to "
          "2024-01-05).",
          kNoThrottle, kNoGaps, kNoUnreadable}},
        {"throttled windows of the mailbox only",
         {{"a@x", at("2024-01-01T10:00:00"), 0, "Bind", true, std::nullopt, false, false, "t1"},
          {"b@x", at("2024-01-01T11:00:00"), 0, "Bind", true, std::nullopt, false, false, "t2"}},
         {"Records loaded: 1 record, from 2024-01-01T10:00:00 UTC to 2024-01-01T10:00:00 UTC.",
          "MailItemsAccessed records: 1 (1 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-01-01T10:00:00 UTC to 2024-01-01T10:00:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.",
          "Throttled windows: 1. Bind access was not logged in them; every item of the mailbox "
          "is presumed read:",
          "  a@x: from 2024-01-01T10:00:00 UTC to 2024-01-02T10:00:00 UTC", kNoGaps,
          kNoUnreadable}},
        {"more than 1,000 records in 24 hours with no throttle flag",
         over_limit,
         {"Records loaded: 1001 records, from 2024-03-01T00:00:00 UTC to 2024-03-01T16:40:00 "
          "UTC.",
          "MailItemsAccessed records: 1001 (1001 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-03-01T00:00:00 UTC to 2024-03-01T16:40:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.", kNoThrottle,
          "More than 1,000 MailItemsAccessed records in 24 hours with no throttle flag: 1. "
          "Microsoft throttles the logging above 1,000 in 24 hours, so the log may be incomplete "
          "there or the flag lost:",
          "  a@x: 1001 records from 2024-03-01T00:00:00 UTC to 2024-03-01T16:40:00 UTC", kNoGaps,
          kNoUnreadable}},
        {"1,000 records in 24 hours are within the limit",
         at_limit,
         {"Records loaded: 1000 records, from 2024-03-01T00:00:00 UTC to 2024-03-01T16:39:00 "
          "UTC.",
          "MailItemsAccessed records: 1000 (1000 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-03-01T00:00:00 UTC to 2024-03-01T16:39:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.", kNoThrottle, kNoGaps,
          kNoUnreadable}},
        {"another mailbox's burst is not this one's",
         others,
         {"Records loaded: 1 record, from 2024-03-01T00:00:00 UTC to 2024-03-01T00:00:00 UTC.",
          "MailItemsAccessed records: 1 (1 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-03-01T00:00:00 UTC to 2024-03-01T00:00:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.", kNoThrottle, kNoGaps,
          kNoUnreadable}},
        {"OperationCount above the items named",
         {{"a@x", at("2024-01-01T10:00:00"), 2, "Bind", false, 5},
          {"a@x", at("2024-01-01T11:00:00"), 1, "Bind", false, 1},
          {"a@x", at("2024-01-01T12:00:00"), 0, "Bind", false, 1},
          {"b@x", at("2024-01-01T12:00:00"), 0, "Bind", false, 9}},
         {"Records loaded: 3 records, from 2024-01-01T10:00:00 UTC to 2024-01-01T12:00:00 UTC.",
          "MailItemsAccessed records: 3 (3 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-01-01T10:00:00 UTC to 2024-01-01T12:00:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.", kNoThrottle,
          "OperationCount above the items named: 2 records; the log counted 4 accesses it did "
          "not name.",
          kNoGaps, kNoUnreadable}},
        {"first Sync record, and no Sync records in exports before August 2023",
         {{"a@x", at("2023-07-31T23:00:00")},
          {"a@x", at("2023-08-01T09:00:00"), 1, "Sync", false, std::nullopt, false, false, "s2"},
          {"a@x", at("2023-08-01T08:00:00"), 1, "Sync", false, std::nullopt, false, false, "s1"}},
         {"Records loaded: 3 records, from 2023-07-31T23:00:00 UTC to 2023-08-01T09:00:00 UTC.",
          "MailItemsAccessed records: 3 (1 Bind, 2 Sync).",
          "MailItemsAccessed records span 2023-07-31T23:00:00 UTC to 2023-08-01T09:00:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.",
          "Sync records name whole folders: every message in such a folder is presumed read.",
          "First Sync record: 2023-08-01T08:00:00 UTC (s1).",
          "The records start before 2023-08-01: unified audit exports from before about August "
          "2023 hold no Sync records, so whole-folder reads before then may be missing.",
          kNoThrottle, kNoGaps, kNoUnreadable}},
        {"a span from August 2023 on needs no Sync caveat",
         {{"a@x", at("2023-08-01T00:00:00")}},
         {"Records loaded: 1 record, from 2023-08-01T00:00:00 UTC to 2023-08-01T00:00:00 UTC.",
          "MailItemsAccessed records: 1 (1 Bind, 0 Sync).",
          "MailItemsAccessed records span 2023-08-01T00:00:00 UTC to 2023-08-01T00:00:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.", kNoThrottle, kNoGaps,
          kNoUnreadable}},
        {"unreadable records of the mailbox, and unparsed ones said apart",
         {{"a@x", at("2024-01-01T10:00:00"), 1, "Bind", false, std::nullopt, true, false, "r1"},
          {"b@x", at("2024-01-01T10:00:00"), 1, "Bind", false, std::nullopt, true, false, "r2"},
          {"", at("2024-01-01T11:00:00"), 0, "", false, std::nullopt, true, true, "r3"},
          {"", std::nullopt, 0, "", false, std::nullopt, true, true}},
         {"Records loaded: 1 record, from 2024-01-01T10:00:00 UTC to 2024-01-01T10:00:00 UTC.",
          "MailItemsAccessed records: 1 (1 Bind, 0 Sync).",
          "MailItemsAccessed records span 2024-01-01T10:00:00 UTC to 2024-01-01T10:00:00 UTC.",
          "Days in that span with no MailItemsAccessed record: none.", kNoThrottle, kNoGaps,
          "Records whose identifiers could not be read: 3 (r1, r3, row 4).",
          "Of them, unreadable as a whole and so in no mailbox (they may be any mailbox's): 2 "
          "(r3, row 4)."}},
    };
    // Each case builds its own log and compares the whole statement in order, so a line missing
    // from `expected` must not appear. Two traces: the first Sync record is s1 at 08:00, chosen by
    // time although listed after s2. Among the unreadable records, b@x's r2 is left out, while
    // both unparsed ones are kept because they may belong to any mailbox.
    for (const CoverageCase& c : cases) {
        // Names the failing rule in gtest's output, since all cases share one test.
        SCOPED_TRACE(c.rule);
        const AccessLog log = make_log(c.records);
        EXPECT_EQ(coverage_statement(mailbox_coverage(log, "a@x")), c.expected);
    }
}

// A throttle flag anywhere in the 24 hours means the log says it was throttled: no warning.
TEST(MailboxCoverage, FlaggedBurstIsAThrottledWindowNotAWarning) {
    // Record 750 of the 1500 carries the flag, so the whole burst counts as throttled rather than
    // as an unflagged burst.
    const AccessLog log = make_log(burst("a@x", "2024-03-01T00:00:00", 1500, true));
    const AccessCoverage coverage = mailbox_coverage(log, "a@x");
    EXPECT_TRUE(coverage.unflagged_bursts.empty());
    EXPECT_EQ(coverage.throttled_windows.size(), 1u);
    // Two days of a record a minute, unflagged: one warning per 24 hours over the limit.
    const AccessLog two = make_log(burst("a@x", "2024-03-01T00:00:00", 3000, false));
    const AccessCoverage both = mailbox_coverage(two, "a@x");
    ASSERT_EQ(both.unflagged_bursts.size(), 2u);
    // The first window holds records 0 to 1439; the record exactly 24 hours after the start is not
    // in it. The next window opens at that record, holding the remaining 1560, which is again over
    // the limit.
    EXPECT_EQ(both.unflagged_bursts[0].records, 1440u);
    EXPECT_EQ(both.unflagged_bursts[1].start, at("2024-03-02T00:00:00"));
}

// The whole view's coverage (every mailbox) holds every record; a mailbox the log does not name
// has none, but the unparsed records may still be its own.
TEST(MailboxCoverage, WholeViewAndUnnamedMailbox) {
    // The third record is unparsed and has no time at all; it still counts as a record.
    const AccessLog log =
        make_log({{"a@x", at("2024-01-01T10:00:00")},
                  {"b@x", at("2024-01-03T10:00:00")},
                  {"", std::nullopt, 0, "", false, std::nullopt, true, true, "r9"}});
    // The count of 3 includes the unparsed record, which has no mailbox and no time.
    EXPECT_EQ(log.coverage.mail_items_accessed_records, 3u);
    // Silent days are given as ranges of day starts; Jan 2 alone is a range whose first and last
    // day are the same.
    EXPECT_EQ(log.coverage.silent_days,
              (std::vector<std::pair<int64_t, int64_t>>{
                  {at("2024-01-02T00:00:00"), at("2024-01-02T00:00:00")}}));
    // An empty mailbox selects the whole view. Its total is 3 but only 2 are Bind: the unparsed
    // record has no access type, so it is neither Bind nor Sync.
    const AccessCoverage all = mailbox_coverage(log, "");
    EXPECT_EQ(coverage_statement(all)[1], "MailItemsAccessed records: 3 (2 Bind, 0 Sync).");
    // c@x appears in no record, yet r9 is still listed among its unparsed records, since it may be
    // its own.
    const AccessCoverage none = mailbox_coverage(log, "c@x");
    EXPECT_EQ(none.records, 0u);
    EXPECT_EQ(none.mail_items_accessed_records, 0u);
    EXPECT_EQ(none.unparsed_records, std::vector<std::string>{"r9"});
}

}  // namespace
