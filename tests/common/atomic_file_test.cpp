/*
 * Tests atomic writing with file_io: bytes reach the final name only when commit is called, so a
 * failed, abandoned or uncommitted write leaves the earlier file, or no file at all. FileSizeLimit
 * forces a write to fail part-way, and names_in lists the folder to show that no stray file is
 * left behind. The CommitJournal tests check that the journals alive on a thread record each file
 * committed there, with its size and SHA-256. Nested journals and copy_file_atomically both feed
 * those records.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/sha256.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// The names are sorted so the checks do not depend on the order of directory iteration.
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
    // The current limit is saved first so the destructor can restore it. SIGXFSZ is ignored
    // because going past RLIMIT_FSIZE would otherwise end the process; with the signal ignored,
    // the write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is lowered; the hard limit stays as it was.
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
    // The length 20 is passed explicitly so that the embedded NUL and the bytes after it are kept.
    const std::string bytes("report\r\n\0with a NUL\n", 20);
    file_io::write_file_atomically(dir / "report.csv", bytes);
    EXPECT_EQ(testing_support::read_bytes(dir / "report.csv"), bytes);

    // Written in pieces, replacing the earlier file.
    {
        file_io::AtomicFile file(dir / "report.csv");
        file.write("first ");
        file.write("second");
        // Until commit, the earlier file is still whole under the final name.
        EXPECT_EQ(testing_support::read_bytes(dir / "report.csv"), bytes)
            << "the final name changed before commit()";
        file.commit();
    }
    EXPECT_EQ(testing_support::read_bytes(dir / "report.csv"), "first second");
    // After commit, no temporary file is left beside the report.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.csv"});
}

TEST(AtomicFile, FailedWriteLeavesNothingUnderTheFinalName) {
    TempDir dir;
    testing_support::write_bytes(dir / "kept.html", "the earlier report");
    // 4 MiB against the 64 KiB limit below, so the write fails part-way through.
    const std::string big(4 << 20, 'x');
    // The write is tried once under a new name and once under a name that already holds a file;
    // that file must survive unchanged.
    for (const char* name : {"new.eml", "kept.html"}) {
        bool failed = false;
        {
            // The limit is lifted at the end of this block, before the checks below read the
            // folder.
            const FileSizeLimit limit(64 * 1024);
            try {
                file_io::AtomicFile file(dir / name);
                file.write(big);
                file.commit();
            } catch (const file_io::FileError& e) {
                failed = true;
                EXPECT_EQ(e.action(), file_io::FileError::Action::write);
                EXPECT_EQ(e.path(), dir / name);
                // what() is the reason followed by the path in single quotes.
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
    // The exception unwinds past the file before any commit, so the half page must not appear
    // under any name.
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
    // The parent folder does not exist, so creating the file fails before anything is written.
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

// A journal keeps account of every file committed on its thread while it lives, with the size
// and digest of the bytes as they reached the file, and of nothing else.
TEST(CommitJournal, RecordsEachCommittedFileWithItsDigest) {
    TempDir dir;
    const std::string report = "line one\nline two\n";
    testing_support::write_bytes(dir / "source.eml", std::string(300000, 'm'));
    // Without a journal, the returned sha256 is empty.
    EXPECT_EQ(file_io::write_file_atomically(dir / "before.txt", "x").sha256, "")
        << "nothing is hashed without a journal";
    {
        file_io::CommitJournal outer;
        {
            // This file is dropped without commit, so no journal may list it.
            file_io::AtomicFile abandoned(dir / "abandoned.txt");
            abandoned.write("never committed");
        }
        const file_io::WrittenFile written = file_io::write_file_atomically(
            dir / "report.json", report, file_io::LineEnds::platform);
        {
            // Files committed while this inner journal lives are listed in it and also in outer,
            // as the names checked below show.
            file_io::CommitJournal inner;
            file_io::AtomicFile pieces(dir / "pieces.bin");
            pieces.write("first ");
            pieces.write("second");
            pieces.commit();
            const file_io::WrittenFile copy =
                file_io::copy_file_atomically(dir / "source.eml", dir / "copy.eml");
            // These are pieces.bin and copy.eml.
            EXPECT_EQ(inner.files().size(), 2u);
            EXPECT_EQ(copy.sha256, digest_file(dir / "source.eml").sha256);
        }
        // Written on another thread: not this thread's journal's business.
        std::thread([&dir] { file_io::write_file_atomically(dir / "elsewhere.txt", "y"); }).join();

        std::vector<std::string> names;
        for (const file_io::WrittenFile& file : outer.files()) {
            names.push_back(file.path.filename().string());
            // Each entry is compared with a fresh digest of the file on disk. For report.json,
            // written with platform line ends, the entry must therefore describe the bytes as
            // written, not the string passed in.
            EXPECT_EQ((FileDigest{file.size, file.sha256}), digest_file(file.path)) << file.path;
        }
        // The entries follow commit order.
        EXPECT_EQ(names, (std::vector<std::string>{"report.json", "pieces.bin", "copy.eml"}));
        EXPECT_EQ(written.path, dir / "report.json");
        ASSERT_NE(outer.find(dir / "copy.eml"), nullptr);
        EXPECT_EQ(outer.find(dir / "copy.eml")->size, 300000u);
        EXPECT_EQ(outer.find(dir / "abandoned.txt"), nullptr);
    }
    // Once both journals are gone, the thread has no current journal.
    EXPECT_EQ(file_io::CommitJournal::current(), nullptr);
    EXPECT_EQ(testing_support::read_bytes(dir / "copy.eml"), std::string(300000, 'm'));
}

TEST(CopyFileAtomically, MissingSourceCreatesNothing) {
    TempDir dir;
    try {
        // A missing source fails at open, and no copy.eml is created.
        file_io::copy_file_atomically(dir / "absent.eml", dir / "copy.eml");
        ADD_FAILURE() << "a missing file was copied";
    } catch (const file_io::FileError& e) {
        EXPECT_EQ(e.action(), file_io::FileError::Action::open);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
    testing_support::write_bytes(dir / "empty.eml", "");
    // An empty source still produces a copy, of size zero.
    EXPECT_EQ(file_io::copy_file_atomically(dir / "empty.eml", dir / "copy.eml").size, 0u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"copy.eml", "empty.eml"}));
}

}  // namespace
