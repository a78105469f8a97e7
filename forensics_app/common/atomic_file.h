#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/file_io.h"

class QSaveFile;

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

// A file that is written to a temporary file beside its final name and renamed into place by
// commit(): a reader never sees it half-written, and a failed or interrupted write leaves
// nothing under the final name (an earlier file of that name stays as it was).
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
    void commit();

  private:
    std::filesystem::path path_;
    std::unique_ptr<QSaveFile> file_;
};

// `bytes` as the whole content of the file at `path`, through an AtomicFile.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           LineEnds line_ends = LineEnds::as_written);

}  // namespace file_io
