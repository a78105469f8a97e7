#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "common/access_log.h"
#include "common/date_time.h"
#include "common/large_array.h"
#include "common/mailbox_action.h"

namespace {

int64_t at(const char* iso) {
    return *parse_iso_datetime(iso);
}

TEST(AccessLog, ThrottledWindowsHoldTheirMailboxFor24Hours) {
    AccessCoverage coverage;
    coverage.throttled_windows.push_back({"a@x", at("2024-01-01T10:00:00"),
                                          at("2024-01-01T10:00:00") + kThrottledWindowMicros, "r"});
    EXPECT_TRUE(inside_throttled_window(coverage, "a@x", at("2024-01-01T10:00:00")));
    EXPECT_TRUE(inside_throttled_window(coverage, "a@x", at("2024-01-02T09:59:59")));
    EXPECT_FALSE(inside_throttled_window(coverage, "a@x", at("2024-01-02T10:00:00")));
    EXPECT_FALSE(inside_throttled_window(coverage, "a@x", at("2024-01-01T09:59:59")));
    EXPECT_FALSE(inside_throttled_window(coverage, "b@x", at("2024-01-01T12:00:00")));
    EXPECT_TRUE(inside_throttled_window(coverage, "", at("2024-01-01T12:00:00")));
}

TEST(AccessLog, CoverageStatementSaysWhatTheLogCannotTell) {
    AccessCoverage none;
    none.records = 3;
    none.first = at("2024-01-01T00:00:00");
    none.last = at("2024-01-03T12:30:00");
    const auto lines = coverage_statement(none);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(
        lines[0],
        "Records loaded: 3 records, from 2024-01-01T00:00:00 UTC to 2024-01-03T12:30:00 UTC.");
    EXPECT_EQ(lines[1].rfind("No MailItemsAccessed records: this log cannot tell", 0), 0u);

    AccessCoverage some = none;
    some.mail_items_accessed_records = 2;
    some.bind_records = 1;
    some.sync_records = 1;
    some.throttled_windows.push_back(
        {"a@x", at("2024-01-02T00:00:00"), at("2024-01-03T00:00:00"), "r1"});
    some.export_gaps = {"gap one"};
    for (int i = 0; i < 25; ++i) {
        some.unreadable_records.push_back("id" + std::to_string(i));
    }
    const auto full = coverage_statement(some);
    const std::vector<std::string> expected = {
        lines[0],
        "MailItemsAccessed records: 2 (1 Bind, 1 Sync).",
        "Sync records name whole folders: every message in such a folder is presumed read.",
        "Throttled windows: 1. Bind access was not logged in them; every item of the mailbox is "
        "presumed read:",
        "  a@x: from 2024-01-02T00:00:00 UTC to 2024-01-03T00:00:00 UTC",
        "Export gaps found when loading:",
        "  gap one",
    };
    ASSERT_EQ(full.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(full[i], expected[i]);
    }
    EXPECT_NE(full.back().find(": 25 (id0, id1,"), std::string::npos);
    EXPECT_NE(full.back().find("id19 and 5 more)."), std::string::npos);
}

TEST(AccessLog, ClientJoinsWhatIsSet) {
    AccessLogBuilder builder;
    builder.add_record({});
    builder.add_record({.app_id = "app"});
    builder.add_record({.client_info = "Client=OWA", .app_id = "app", .client_app_id = "capp"});
    const AccessLog log = std::move(builder).finish();
    EXPECT_EQ(log.client(log.records[0]), "");
    EXPECT_EQ(log.client(log.records[1]), "app");
    EXPECT_EQ(log.client(log.records[2]), "Client=OWA; app; capp");
}

// Texts are kept once and stay where they are when the pool grows and moves.
// Enough texts that the pool's arrays and blocks outgrow 2 MiB, where they move to memory of
// their own.
TEST(AccessLog, PoolKeepsEachTextOnceAndInPlace) {
    TextPool pool;
    EXPECT_EQ(pool.intern(""), 0u);
    const TextId a = pool.intern("session-a");
    const std::string_view kept = pool.text(a);
    const std::string long_text(40000, 'x');
    const TextId big = pool.intern(long_text);
    const std::string huge_text(3 << 20, 'y');
    const TextId huge = pool.add(huge_text);
    // Lengths about the one from which a text's length is kept apart from its place.
    std::vector<std::pair<TextId, std::string>> around_long;
    for (const size_t length : {65534, 65535, 65536}) {
        std::string text(length, 'z');
        text.back() = 'e';
        around_long.emplace_back(pool.add(text), text);
    }
    std::vector<TextId> ids;
    for (int i = 0; i < 300000; ++i) {
        ids.push_back(pool.intern("text " + std::to_string(i)));
    }
    EXPECT_EQ(pool.intern("session-a"), a);
    TextPool moved = std::move(pool);
    EXPECT_EQ(moved.text(a).data(), kept.data());
    EXPECT_EQ(moved.text(a), "session-a");
    EXPECT_EQ(moved.text(big), long_text);
    EXPECT_EQ(moved.text(huge), huge_text);
    for (const auto& [id, text] : around_long) {
        EXPECT_EQ(moved.text(id), text);
    }
    for (int i = 0; i < 300000; i += 997) {
        EXPECT_EQ(moved.text(ids[i]), "text " + std::to_string(i));
        EXPECT_EQ(moved.find("text " + std::to_string(i)), ids[i]);
    }
    EXPECT_FALSE(moved.find("absent").has_value());

    // A pool reserved for many texts goes on from its first block to the largest ones, whether
    // or not its table was made large at once.
    for (const size_t interned : {size_t{1} << 17, size_t{0}}) {
        TextPool reserved;
        reserved.reserve(size_t{1} << 17, interned);
        auto numbered = [](int i) {
            return std::string(20, char('a' + i % 26)) + std::to_string(i);
        };
        std::vector<TextId> many;
        for (int i = 0; i < 200000; ++i) {
            many.push_back(i % 2 ? reserved.add(numbered(i)) : reserved.intern(numbered(i)));
        }
        for (int i = 0; i < 200000; i += 101) {
            EXPECT_EQ(reserved.text(many[i]), numbered(i));
            if (i % 2 == 0) {
                EXPECT_EQ(reserved.find(numbered(i)), many[i]);
            }
        }
    }
}

// Arrays from 2 MiB on are aligned for huge pages (a mapped array in a mapping of its own, given
// back when it moves or is freed); smaller ones, and empty ones, come from the heap; all keep
// what is written to them as they grow, through every move to a larger room.
template <typename Array>
void expect_grows_like_any_vector() {
    for (const size_t count : {size_t{0}, size_t{100}, size_t{3} << 20}) {
        Array numbers;
        for (uint64_t i = 0; i < count; ++i) {
            numbers.push_back(i * 7);
        }
        ASSERT_EQ(numbers.size(), count);
        for (size_t i = 0; i < count; i += 4099) {
            ASSERT_EQ(numbers[i], i * 7);
        }
        ASSERT_EQ(numbers.empty() ? 0 : numbers.back(), count == 0 ? 0 : (count - 1) * 7);
        if (numbers.capacity() * sizeof(uint64_t) >= (size_t{1} << 21)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % (uintptr_t{1} << 21), 0u);
        }
        Array copy(numbers.begin(), numbers.end());  // an exact size, not a whole huge page
        EXPECT_EQ(copy.size(), count);
        numbers = Array();
        for (size_t i = 0; i < count; i += 4099) {
            ASSERT_EQ(copy[i], i * 7);
        }
    }
}

TEST(AccessLog, LargeArraysGrowLikeAnyVector) {
    expect_grows_like_any_vector<LargeArray<uint64_t>>();
    expect_grows_like_any_vector<MappedArray<uint64_t>>();
}

// A pool takes another's texts where they are: an interned text keeps one id (the one it already
// had here), an added one gets its own, and the views stay valid once the other pool is gone.
TEST(AccessLog, PoolAdoptsAnothersTextsWithoutCopyingThem) {
    TextPool pool;
    const TextId shared = pool.intern("sess-1");
    const TextId mine = pool.add("<m1@example>");
    std::vector<TextId> ids;
    std::string_view stored;
    TextId theirs_only = 0;
    TextId theirs_added = 0;
    TextId theirs_shared = 0;
    {
        TextPool other;
        theirs_shared = other.intern("sess-1");
        theirs_only = other.intern("sess-2");
        theirs_added = other.add("<m1@example>");
        for (int i = 0; i < 5000; ++i) {  // several blocks, the large ones among them
            other.add(std::string(300, char('a' + i % 26)) + std::to_string(i));
        }
        stored = other.text(theirs_only);
        ids = pool.adopt(std::move(other));
    }
    ASSERT_EQ(ids.size(), 5004u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[theirs_shared], shared);
    EXPECT_EQ(pool.text(ids[theirs_only]).data(), stored.data());
    EXPECT_EQ(pool.find("sess-2"), ids[theirs_only]);
    EXPECT_EQ(pool.intern("sess-2"), ids[theirs_only]);
    EXPECT_NE(ids[theirs_added], mine);
    EXPECT_EQ(pool.text(ids[theirs_added]), "<m1@example>");
    EXPECT_EQ(pool.text(ids[5003]), std::string(300, char('a' + 4999 % 26)) + "4999");
    EXPECT_EQ(pool.size(), 3u + 5002u);  // all but the shared text are new here
}

// An action's items: one held in place, more on the heap, in the order given whether or not room
// was made first.
TEST(ActionItems, KeepEveryItemInOrder) {
    for (const size_t count : {0, 1, 2, 5}) {
        for (const size_t room : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(count) + " items, room for " + std::to_string(room));
            ActionItems items;
            items.reserve(room);
            for (uint32_t i = 0; i < count; ++i) {
                items.push_back({i + 1, i + 10, i + 100});
            }
            ASSERT_EQ(items.size(), count);
            EXPECT_EQ(items.empty(), count == 0);
            EXPECT_EQ(size_t(items.end() - items.begin()), count);
            uint32_t i = 0;
            for (const ActionItem& item : items) {
                EXPECT_EQ(std::tie(item.message_id, item.subject, item.folder),
                          std::tie(items[i].message_id, items[i].subject, items[i].folder));
                EXPECT_EQ(item.message_id, i + 1);
                EXPECT_EQ(item.subject, i + 10);
                EXPECT_EQ(item.folder, i + 100);
                ++i;
            }
            ActionItems moved = std::move(items);
            ASSERT_EQ(moved.size(), count);
            if (count > 0) {
                EXPECT_EQ(moved[count - 1].message_id, count);
            }
            EXPECT_TRUE(items.empty());  // NOLINT(bugprone-use-after-move): it is left empty
            EXPECT_EQ(items.begin(), items.end());
        }
    }
}

}  // namespace
