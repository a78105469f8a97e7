#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Reading files whole or up to a message's header block, and the error that every file service
// of the program throws.
namespace file_io {

// A file that could not be opened, read, created or written.
class FileError : public std::runtime_error {
  public:
    enum class Action { open, read, create, write };

    // what() names the failure as the program reports it: "cannot open PATH: REASON" and
    // "cannot read PATH: REASON" for reading, "REASON: 'PATH'" for writing.
    FileError(Action action, std::filesystem::path path, std::string reason, int error_number = 0);

    Action action() const { return action_; }
    const std::filesystem::path& path() const { return path_; }
    // The system's description of the failure ("No such file or directory").
    const std::string& reason() const { return reason_; }
    // The system error number, or 0 when the failure has none.
    int error_number() const { return error_number_; }

  private:
    Action action_;
    std::filesystem::path path_;
    std::string reason_;
    int error_number_;
};

// A file that holds more bytes than the reader was allowed to take (a FileError of `read`).
class FileTooLarge : public FileError {
  public:
    FileTooLarge(std::filesystem::path path, std::size_t limit);
};

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The whole file as bytes. Throws FileError; FileTooLarge when it holds more than `limit`
// bytes.
std::string read_whole_file(const std::filesystem::path& path, std::size_t limit = kNoLimit);

// Where the header block of an Internet message ends: just after its first empty line (a line
// that is empty or holds only CR), if `text` holds one. Lines before `from` (a position at most
// two bytes past the start of a line) are taken as not empty.
std::optional<std::size_t> header_block_end(std::string_view text, std::size_t from = 0);

// The file read in 64 KiB pieces up to the piece that completes its header block (see
// header_block_end), or whole when it has none: the rest of a large message is never read.
// Throws FileError.
std::string read_header_block(const std::filesystem::path& path);

// The file from start to end in pieces of at most `piece_size` bytes, each handed to `take` in
// order; memory stays at one piece whatever the file's size. Throws FileError.
void read_in_pieces(const std::filesystem::path& path,
                    const std::function<void(std::string_view)>& take,
                    std::size_t piece_size = std::size_t{1} << 20);

// The file's first `count` bytes (fewer when it is shorter), to recognise its format. Throws
// FileError.
std::string read_file_head(const std::filesystem::path& path, std::size_t count);

}  // namespace file_io
