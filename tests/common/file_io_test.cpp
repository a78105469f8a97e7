/*
 * Tests how file_io reads files. read_whole_file must return every byte of regular files and of
 * named pipes, whose size cannot be learned first, and must apply its size limit to both. Its
 * failures are checked to be FileErrors that name the action, the path and the system's reason.
 * read_header_block is checked to read 64 KiB pieces up to the one that completes the header
 * block. binary_bytes supplies data that text-mode reading would alter, and PipeWriter supplies a
 * source that can only be read as a stream.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "common/file_io.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Bytes that no line-based or text-mode reading would keep: NULs, CR LF, high bytes.
std::string binary_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The mask keeps each value within a byte, and i = 0 gives a NUL.
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return bytes;
}

// Writes `bytes` into a named pipe from another thread: the reader cannot learn the size first.
class PipeWriter {
  public:
    PipeWriter(const fs::path& path, std::string bytes) {
        // Opening a FIFO for writing blocks until a reader opens it, which is why the writing runs
        // on its own thread.
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        thread_ = std::thread([path, bytes = std::move(bytes)] {
            std::ofstream out(path, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        });
    }
    // The destructor joins, so a test scope ends only after the writer has finished or failed.
    ~PipeWriter() { thread_.join(); }

  private:
    std::thread thread_;
};

TEST(ReadWholeFile, ReturnsEveryByteOfFilesAndPipes) {
    TempDir dir;
    // The sizes are empty, one byte, exactly 65536 and a size that is not a multiple of 65536.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{300001}}) {
        const std::string bytes = binary_bytes(size);
        testing_support::write_bytes(dir / "file", bytes);
        EXPECT_EQ(file_io::read_whole_file(dir / "file"), bytes) << size;
    }
    const std::string streamed = binary_bytes(200000);
    {
        PipeWriter writer(dir / "pipe", streamed);
        EXPECT_EQ(file_io::read_whole_file(dir / "pipe"), streamed);
    }
}

TEST(ReadWholeFile, SizeLimitHoldsForFilesAndPipes) {
    TempDir dir;
    testing_support::write_bytes(dir / "file", std::string(1000, 'k'));
    EXPECT_EQ(file_io::read_whole_file(dir / "file", 1000).size(), 1000u);
    // The limit is inclusive: exactly 1000 bytes pass, while a limit of 999 throws FileTooLarge.
    EXPECT_THROW(file_io::read_whole_file(dir / "file", 999), file_io::FileTooLarge);

    // The writer finds the pipe closed part-way: it is to fail, not to end the process.
    const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
    {
        PipeWriter writer(dir / "pipe", std::string(1 << 20, 'k'));
        try {
            // The limit lies far below the 1 MiB being written, so reading stops early with an
            // error whose action is read.
            file_io::read_whole_file(dir / "pipe", 70000);
            ADD_FAILURE() << "a pipe longer than the limit was read";
        } catch (const file_io::FileTooLarge& e) {
            EXPECT_EQ(e.action(), file_io::FileError::Action::read);
            EXPECT_EQ(e.path(), dir / "pipe");
        }
    }
    std::signal(SIGPIPE, old_handler);
}

TEST(ReadWholeFile, FailuresNameTheFileAndTheSystemsReason) {
    TempDir dir;
    try {
        file_io::read_whole_file(dir / "missing.txt");
        ADD_FAILURE() << "a missing file was read";
    } catch (const file_io::FileError& e) {
        EXPECT_EQ(e.action(), file_io::FileError::Action::open);
        EXPECT_EQ(e.error_number(), ENOENT);
        // The reason is the system's message for the error number.
        EXPECT_EQ(e.reason(), "No such file or directory");
        EXPECT_EQ(std::string(e.what()),
                  "cannot open " + (dir / "missing.txt").string() + ": No such file or directory");
    }
    // A folder opens but cannot be read.
    try {
        // Opening a folder succeeds; it is the read that fails, with EISDIR.
        file_io::read_whole_file(dir.path());
        ADD_FAILURE() << "a folder was read";
    } catch (const file_io::FileError& e) {
        EXPECT_EQ(e.action(), file_io::FileError::Action::read);
        EXPECT_EQ(e.error_number(), EISDIR);
        EXPECT_EQ(std::string(e.what()), "cannot read " + dir.path().string() + ": " + e.reason());
    }
    EXPECT_THROW(file_io::read_header_block(dir / "missing.txt"), file_io::FileError);
}

// Reading stops with the 64 KiB piece that completes the header block, also when its empty line
// straddles two pieces.
TEST(ReadHeaderBlock, StopsWithThePieceThatEndsTheBlock) {
    constexpr size_t kPiece = 65536;
    const std::string body(3 * kPiece, 'b');
    // header_of returns exactly length bytes ending in a newline, then line_end. For example,
    // header_of(kPiece, "\n") puts the blank line's second newline at offset 65536, the first byte
    // of the second piece.
    const auto header_of = [](size_t length, std::string_view line_end) {
        std::string header = "Subject: ";
        header += std::string(length - header.size() - 1, 's');
        header += '\n';
        header += line_end;
        return header;
    };
    // read is the expected size: whole pieces, unless the file ends first, as with 11 bytes for
    // the small file or 2*kPiece+10 when there is no empty line.
    const struct {
        const char* what;
        std::string text;
        size_t read;
    } cases[] = {
        {"a short block", "Message-ID: <a@b>\n\n" + body, kPiece},
        {"CR LF line ends", "Message-ID: <a@b>\r\n\r\n" + body, kPiece},
        {"\\n\\n across the cut", header_of(kPiece, "\n") + body, 2 * kPiece},
        {"\\n\\r\\n across the cut", header_of(kPiece - 1, "\r\n") + body, 2 * kPiece},
        {"a first line that is empty", "\n" + body, kPiece},
        {"a first line that is CR LF", "\r\n" + body, kPiece},
        {"no empty line at all", std::string(2 * kPiece + 10, 'h'), 2 * kPiece + 10},
        {"a small file", "Subject: x\n", 11},
    };
    TempDir dir;
    for (const auto& c : cases) {
        testing_support::write_bytes(dir / "message", c.text);
        const std::string head = file_io::read_header_block(dir / "message");
        EXPECT_EQ(head.size(), c.read) << c.what;
        EXPECT_EQ(head, c.text.substr(0, c.read)) << c.what;
    }
}

}  // namespace
