#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"

class QSaveFile;
class Sha256;

// The line ending of text files the program writes: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr std::string_view kPlatformLineEnd = "\r\n";
#else
inline constexpr std::string_view kPlatformLineEnd = "\n";
#endif

namespace file_io {

// How the text written reaches the file.
enum class LineEnds {
    as_written,  // byte for byte
    platform,    // each "\n" as the platform's line end (CR LF on Windows)
};

// A file that an AtomicFile put in place.
struct WrittenFile {
    std::filesystem::path path;  // its final name
    std::uint64_t size = 0;      // bytes as they reached the file
    std::string sha256;          // of those bytes; empty when no CommitJournal was keeping account
};

// Keeps account of every file committed through an AtomicFile on the thread that created it, for
// as long as it lives, each with its size and SHA-256 digest. The digest is computed from the
// bytes as they are written: nothing is read back. Journals nest: one created while another is
// active on the same thread records the files it sees in the enclosing one as well.
class CommitJournal {
  public:
    CommitJournal();
    ~CommitJournal();
    CommitJournal(const CommitJournal&) = delete;
    CommitJournal& operator=(const CommitJournal&) = delete;

    // In the order of their commits.
    const std::vector<WrittenFile>& files() const { return files_; }
    // The latest entry for `path`; nullptr when nothing was committed there.
    const WrittenFile* find(const std::filesystem::path& path) const;

    // The journal active on the calling thread, or nullptr.
    static CommitJournal* current();
    void record(WrittenFile file);

  private:
    CommitJournal* previous_;
    std::vector<WrittenFile> files_;
};

// A file that is written to a temporary file beside its final name and renamed into place by
// commit(): a reader never sees it half-written, and a failed or interrupted write leaves
// nothing under the final name (an earlier file of that name stays as it was). While a
// CommitJournal is active on the thread that creates it, the bytes are hashed as they are
// written and the committed file is recorded there.
class AtomicFile {
  public:
    // Creates the temporary file; throws FileError (create).
    explicit AtomicFile(const std::filesystem::path& path,
                        LineEnds line_ends = LineEnds::as_written);
    // Discards the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws FileError (write).
    void write(std::string_view bytes);
    // Puts the file in place under its final name, replacing an earlier one; throws FileError
    // (write) and then leaves the final name as it was.
    WrittenFile commit();

  private:
    void write_through(std::string_view bytes);

    std::filesystem::path path_;
    LineEnds line_ends_;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<Sha256> hash_;  // while a journal keeps account
    CommitJournal* journal_;
    std::uint64_t size_ = 0;
    std::uint64_t handed_to_disk_ = 0;  // bytes whose writing to the disk has been started
};

// `bytes` as the whole content of the file at `path`, through an AtomicFile.
WrittenFile write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                  LineEnds line_ends = LineEnds::as_written);

// A byte-for-byte copy of the file at `from` under `to`, read once in pieces and written through
// an AtomicFile. Throws FileError: open or read for `from`, create or write for `to`.
WrittenFile copy_file_atomically(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

}  // namespace file_io
