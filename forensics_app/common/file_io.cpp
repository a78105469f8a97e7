/*
 * Reads files through C stdio and turns failures into FileError, whose message describe builds
 * from the action, the path and the system's reason. Each reader opens through open_for_reading,
 * so OpenFile closes the file on every exit, a throw included, and each checks ferror after its
 * read loop. read_whole_file reads a whole file up to a byte limit; read_header_block reads until
 * header_block_end finds an empty line; read_in_pieces hands fixed-size pieces to a callback;
 * read_file_head reads at most a given count.
 */
#include "common/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace file_io {

namespace {

// Open and read failures read "cannot open <path>: <reason>"; create and write failures put the
// reason first and quote the path.
std::string describe(FileError::Action action, const fs::path& path, const std::string& reason) {
    switch (action) {
        case FileError::Action::open:
            return "cannot open " + path.string() + ": " + reason;
        case FileError::Action::read:
            return "cannot read " + path.string() + ": " + reason;
        case FileError::Action::create:
        case FileError::Action::write:
            break;
    }
    return reason + ": '" + path.string() + "'";
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, CloseFile>;

OpenFile open_for_reading(const fs::path& path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    // errno is copied at once so that building the message cannot change it.
    if (file == nullptr) {
        const int error = errno;
        throw FileError(FileError::Action::open, path, std::strerror(error), error);
    }
    return OpenFile(file);
}

[[noreturn]] void throw_read_error(const fs::path& path) {
    const int error = errno;
    throw FileError(FileError::Action::read, path, std::strerror(error), error);
}

// The size of a regular file as the file system reports it now; 0 for anything else (a pipe,
// a folder), which is then read to its end without knowing its size.
std::size_t current_size(std::FILE* file) {
#if defined(_WIN32)
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const long end = std::ftell(file);
    std::rewind(file);
    return end > 0 ? static_cast<std::size_t>(end) : 0;
#else
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(status.st_size);
#endif
}

// Reads the whole of `file` into `bytes`: first as many bytes as the file holds now, then
// whatever it grew by while being read.
void read_all(std::FILE* file, const fs::path& path, std::string& bytes, std::size_t limit) {
    // A file already over the limit is refused before any byte is read; a size of 0 skips the
    // first read and leaves everything to the loop.
    const std::size_t expected = current_size(file);
    if (expected > limit) {
        throw FileTooLarge(path, limit);
    }
    bytes.resize(expected);
    // Shrinks to what fread returned, in case the file got shorter after its size was taken.
    bytes.resize(expected ? std::fread(bytes.data(), 1, expected, file) : 0);
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        // bytes.size() never exceeds limit here, so the subtraction cannot wrap, and growth is
        // refused as soon as it would pass the limit.
        if (got > limit - bytes.size()) {
            throw FileTooLarge(path, limit);
        }
        bytes.append(block, got);
    }
    if (std::ferror(file)) {
        throw_read_error(path);
    }
}

}  // namespace

FileError::FileError(Action action, fs::path path, std::string reason, int error_number)
    : std::runtime_error(describe(action, path, reason)),
      action_(action),
      path_(std::move(path)),
      reason_(std::move(reason)),
      error_number_(error_number) {}

FileTooLarge::FileTooLarge(fs::path path, std::size_t limit)
    : FileError(Action::read, std::move(path),
                "the file holds more than " + std::to_string(limit) + " bytes", EFBIG) {}

std::string read_whole_file(const fs::path& path, std::size_t limit) {
    const OpenFile file = open_for_reading(path);
    std::string bytes;
    read_all(file.get(), path, bytes, limit);
    return bytes;
}

// Returns the offset just past the empty line that ends a header block, with LF or CR LF line
// ends: for "A: b\n\nbody" it is 6. Text that starts with a line end has an empty header that ends
// at 1 or 2. When both forms are found the earlier wins; npos compares greatest, so a missing one
// never wins.
std::optional<std::size_t> header_block_end(std::string_view text, std::size_t from) {
    if (text.rfind("\n", 0) == 0) {
        return 1;
    }
    if (text.rfind("\r\n", 0) == 0) {
        return 2;
    }
    const std::size_t blank = text.find("\n\n", from);
    const std::size_t blank_cr = text.find("\n\r\n", from);
    if (blank == std::string_view::npos && blank_cr == std::string_view::npos) {
        return std::nullopt;
    }
    return blank < blank_cr ? blank + 2 : blank_cr + 3;
}

// The returned text may run past the block end by the rest of the last piece read, and it is the
// whole file when no empty line is found.
std::string read_header_block(const fs::path& path) {
    const OpenFile file = open_for_reading(path);
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        const std::size_t before = text.size();
        text.append(buffer, got);
        // An empty line that straddles two pieces starts at most two bytes before the new one.
        if (header_block_end(text, before > 2 ? before - 2 : 0)) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        throw_read_error(path);
    }
    return text;
}

void read_in_pieces(const fs::path& path, const std::function<void(std::string_view)>& take,
                    std::size_t piece_size) {
    const OpenFile file = open_for_reading(path);
    std::unique_ptr<char[]> piece(new char[piece_size]);
    std::size_t got = 0;
    // An exception thrown by take leaves the loop, and the file is still closed.
    while ((got = std::fread(piece.get(), 1, piece_size, file.get())) > 0) {
        take(std::string_view(piece.get(), got));
    }
    if (std::ferror(file.get())) {
        throw_read_error(path);
    }
}

std::string read_file_head(const fs::path& path, std::size_t count) {
    const OpenFile file = open_for_reading(path);
    std::string bytes(count, '\0');
    // A file shorter than count yields fewer bytes without an error.
    bytes.resize(std::fread(bytes.data(), 1, count, file.get()));
    if (std::ferror(file.get())) {
        throw_read_error(path);
    }
    return bytes;
}

}  // namespace file_io
