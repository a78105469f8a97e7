#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Limits the size of files this process writes, so that a write fails part-way with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(AtomicFile, WritesTheWholeFileAndLeavesNothingElse) {
    TempDir dir;
    const std::string bytes("report\r\n\0with a NUL\n", 20);
    file_io::write_file_atomically(dir / "report.csv", bytes);
    EXPECT_EQ(testing_support::read_bytes(dir / "report.csv"), bytes);

    // Written in pieces, replacing the earlier file.
    {
        file_io::AtomicFile file(dir / "report.csv");
        file.write("first ");
        file.write("second");
        EXPECT_EQ(testing_support::read_bytes(dir / "report.csv"), bytes)
            << "the final name changed before commit()";
        file.commit();
    }
    EXPECT_EQ(testing_support::read_bytes(dir / "report.csv"), "first second");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.csv"});
}

TEST(AtomicFile, FailedWriteLeavesNothingUnderTheFinalName) {
    TempDir dir;
    testing_support::write_bytes(dir / "kept.html", "the earlier report");
    const std::string big(4 << 20, 'x');
    for (const char* name : {"new.eml", "kept.html"}) {
        bool failed = false;
        {
            const FileSizeLimit limit(64 * 1024);
            try {
                file_io::AtomicFile file(dir / name);
                file.write(big);
                file.commit();
            } catch (const file_io::FileError& e) {
                failed = true;
                EXPECT_EQ(e.action(), file_io::FileError::Action::write);
                EXPECT_EQ(e.path(), dir / name);
                EXPECT_EQ(std::string(e.what()), e.reason() + ": '" + (dir / name).string() + "'");
            }
        }
        EXPECT_TRUE(failed) << name;
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.html"});
    EXPECT_EQ(testing_support::read_bytes(dir / "kept.html"), "the earlier report");
}

TEST(AtomicFile, AbandonedWriteLeavesNothingUnderTheFinalName) {
    TempDir dir;
    EXPECT_THROW(
        {
            file_io::AtomicFile file(dir / "page.html");
            file.write("<html>half a page");
            throw std::runtime_error("the page could not be built");
        },
        std::runtime_error);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicFile, MissingFolderIsACreateError) {
    TempDir dir;
    const fs::path path = dir / "missing" / "report.csv";
    try {
        file_io::write_file_atomically(path, "x");
        ADD_FAILURE() << "a file was written into a missing folder";
    } catch (const file_io::FileError& e) {
        EXPECT_EQ(e.action(), file_io::FileError::Action::create);
        EXPECT_FALSE(e.reason().empty());
        EXPECT_EQ(std::string(e.what()), e.reason() + ": '" + path.string() + "'");
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
