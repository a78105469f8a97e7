// Running out of memory while loading, filtering or splitting ends in an error and leaves what
// was there usable. The program's allocations are counted here, and the n-th one is made to
// fail, for every n until the operation gets through; a forked child also loads a file under an
// address-space limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "audit/audit_import.h"
#include "audit/filters.h"
#include "audit/ip_split.h"
#include "audit/operation_columns.h"
#include "support/test_paths.h"

namespace {

// Allocations left before one fails; negative: no failure armed.
std::atomic<long> g_allocations_left{-1};

bool allocation_fails() {
    long left = g_allocations_left.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (g_allocations_left.compare_exchange_weak(left, left - 1)) {
            return left == 0;
        }
    }
    return false;
}

}  // namespace

void* operator new(std::size_t size) {
    if (allocation_fails()) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using testing_support::TempDir;

// Runs `work` with the n-th allocation after `arm()` failing, for n = 0, 1, 2, ... until it runs
// without the failure being reached; `check(outcome, reached)` judges each outcome. Returns how
// many runs it took.
long g_next_failure = -1;
void arm() {
    g_allocations_left = g_next_failure;
}

template <typename Work, typename Check>
long fail_each_allocation(Work&& work, Check&& check, long stride = 1) {
    for (long n = 0;; n += stride) {
        g_next_failure = n;
        auto outcome = work();
        const bool reached = g_allocations_left.load() < 0;
        g_allocations_left = -1;
        check(outcome, reached);
        if (!reached) {
            return n;
        }
    }
}

std::string real_export() {
    return testing_support::read_bytes(testing_support::real_purview_export());
}

// The cells a table shows, row by row.
std::vector<std::string> rows_of(const AuditTable& table) {
    std::vector<std::string> rows;
    for (size_t r = 0; r < table.row_count(); ++r) {
        std::string line;
        for (const char* column : {"RecordId", "Operation", "ClientIPAddress", "CreationDate"}) {
            line += std::string(table.cell(r, column).value_or("-")) + "|";
        }
        rows.push_back(line);
    }
    return rows;
}

TEST(MemoryFailure, LoadingEndsInAnErrorOrInTheWholeTable) {
    const std::string text = real_export();
    const size_t cut = text.size() / 2 + text.substr(text.size() / 2).find("\r\n") + 2;
    const std::string header = text.substr(0, text.find("\r\n") + 2);
    const std::vector<ExportBytes> files = {
        {"a.csv", text.substr(0, cut)}, {"b.csv", header + text.substr(cut)}, {"c.csv", text}};
    auto load = [&] {
        std::vector<ExportBytes> copy = files;
        arm();
        return import_audit_bytes(std::move(copy), 2);
    };
    const AuditImport reference = import_audit_bytes(files, 2);
    ASSERT_TRUE(reference.ok()) << reference.error;
    const std::vector<std::string> expected = rows_of(*reference.table);
    size_t failures = 0;
    const long runs = fail_each_allocation(load, [&](const AuditImport& outcome, bool reached) {
        if (outcome.ok()) {
            // A failure that was worked around (a thread that could not start) changes nothing.
            EXPECT_EQ(rows_of(*outcome.table), expected);
            EXPECT_EQ(outcome.duplicates_removed(), reference.duplicates_removed());
        } else {
            ++failures;
            EXPECT_TRUE(reached);
            EXPECT_TRUE(outcome.out_of_memory);
            EXPECT_EQ(outcome.error.rfind("not enough memory while ", 0), 0u) << outcome.error;
        }
    });
    EXPECT_GT(failures, 100u) << runs;
}

TEST(MemoryFailure, FilteringAndSplittingFailWithoutHarmingTheTable) {
    const AuditImport loaded = import_audit_bytes({{"a.csv", real_export()}});
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const AuditTable& table = *loaded.table;
    const FilterCriteria criteria{
        "\xC2\xA0"
        "185.73.124.135",
        false, "2023-01-01", ""};
    const std::vector<uint32_t> kept = apply_filters(table, criteria).rows;
    ASSERT_FALSE(kept.empty());
    fail_each_allocation(
        [&] {
            arm();
            return apply_filters(table, criteria);
        },
        [&](const FilterOutcome& outcome, bool) {
            if (outcome.failure.empty()) {
                EXPECT_EQ(outcome.rows, kept);
            } else {
                EXPECT_EQ(outcome.failure, "not enough memory to apply the filters");
                EXPECT_TRUE(outcome.rows.empty());
            }
        });

    TempDir dir;
    const SplitResult whole = split_by_ip(table, dir.path());
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    size_t failures = 0;
    fail_each_allocation(
        [&] {
            arm();
            return split_by_ip(table, dir.path());
        },
        [&](const SplitResult& result, bool) {
            if (!result.error.empty()) {
                ++failures;
                EXPECT_EQ(result.error, "not enough memory");
            } else {
                EXPECT_EQ(result.written.size(), whole.written.size());
            }
        },
        7);
    EXPECT_GT(failures, 10u);
    // The table is whole: the split and the grid still work on it.
    const SplitResult again = split_by_ip(table, dir.path());
    EXPECT_TRUE(again.error.empty()) << again.error;
    EXPECT_EQ(again.written.size(), whole.written.size());
    EXPECT_EQ(operation_grid_rows(operation_columns(AuditView::whole(loaded.table))), 38u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A file larger than the memory left to the process: mapping it fails, and the load says so.
TEST(MemoryFailure, AFileBeyondTheAddressSpaceLimitIsAnError) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
    }
    TempDir dir;
    const std::string text = real_export();
    const std::string body = text.substr(text.find("\r\n") + 2);
    {
        std::string big = text;
        while (big.size() < (size_t{96} << 20)) {
            big += body;
        }
        testing_support::write_bytes(dir / "big.csv", big);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit leaves room for what the process holds now plus 64 MB.
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(f);
        }
        const rlim_t limit =
            static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{64} << 20);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        const AuditImport loaded = import_audit_exports({dir / "big.csv"}, {}, 1);
        _exit(!loaded.ok() && loaded.out_of_memory &&
                      loaded.error == "not enough memory while reading big.csv"
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
