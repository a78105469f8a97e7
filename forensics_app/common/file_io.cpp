#include "common/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fs = std::filesystem;

namespace file_io {

namespace {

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

constexpr std::size_t kLargeFile = std::size_t{1} << 24;

// Asks the kernel to back a large buffer with pages in one go (Linux 5.14+); harmless elsewhere.
void prefault(char* data, std::size_t size) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (size >= kLargeFile && end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)size;
#endif
}

// Reads the first `size` bytes of `file` into `out`, a large file with `parts` threads (copying
// out of the page cache is slow per core); leaves the stream positioned after what was read.
std::size_t read_prefix(std::FILE* file, char* out, std::size_t size, unsigned parts) {
#if defined(__linux__)
    if (parts > 1 && size >= kLargeFile) {
        const int fd = fileno(file);
        std::vector<std::size_t> done(parts, 0);
        std::vector<std::thread> pool;
        for (unsigned k = 0; k < parts; ++k) {
            pool.emplace_back([&, k] {
                const std::size_t begin = size * k / parts;
                const std::size_t end = size * (k + 1) / parts;
                std::size_t at = begin;
                while (at < end) {
                    const ssize_t got = pread(fd, out + at, end - at, static_cast<off_t>(at));
                    if (got <= 0) {
                        break;
                    }
                    at += static_cast<std::size_t>(got);
                }
                done[k] = at - begin;
            });
        }
        for (auto& t : pool) {
            t.join();
        }
        // Keep only the complete prefix; the stream reads on from there.
        std::size_t read = 0;
        for (unsigned k = 0; k < parts; ++k) {
            read += done[k];
            if (done[k] != size * (k + 1) / parts - size * k / parts) {
                break;
            }
        }
        if (std::fseek(file, static_cast<long>(read), SEEK_SET) == 0) {
            return read;
        }
        std::rewind(file);
    }
#else
    (void)parts;
#endif
    return size ? std::fread(out, 1, size, file) : 0;
}

unsigned thread_count(unsigned requested) {
    return requested ? requested : std::max(1u, std::thread::hardware_concurrency());
}

// Reads the whole of `file` into `storage`: first as many bytes as the file holds now, then
// whatever it grew by while being read. `storage` provides
//   char* reserve(n)                  room for n bytes, returned for reading into
//   void append(size, bytes, count)   the first `size` bytes kept, then `count` more
//   void finish(size)                 the final size
template <typename Storage>
void read_all(std::FILE* file, const fs::path& path, Storage& storage, std::size_t limit,
              unsigned threads) {
    const std::size_t expected = current_size(file);
    if (expected > limit) {
        throw FileTooLarge(path, limit);
    }
    std::size_t size = read_prefix(file, storage.reserve(expected), expected, threads);
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        if (got > limit - size) {
            throw FileTooLarge(path, limit);
        }
        storage.append(size, block, got);
        size += got;
    }
    if (std::ferror(file)) {
        throw_read_error(path);
    }
    storage.finish(size);
}

class StringStorage {
  public:
    explicit StringStorage(std::string& bytes) : bytes_(bytes) {}
    char* reserve(std::size_t n) {
        bytes_.resize(n);
        return bytes_.data();
    }
    void append(std::size_t size, const char* bytes, std::size_t count) {
        bytes_.resize(size);
        bytes_.append(bytes, count);
    }
    void finish(std::size_t size) { bytes_.resize(size); }

  private:
    std::string& bytes_;
};

// Fresh memory is expensive page by page, and so is writing it twice: the buffer is faulted in
// at once and read straight into, without clearing it first.
class PaddedStorage {
  public:
    PaddedStorage(PaddedBytes& out, std::size_t padding) : out_(out), padding_(padding) {}
    char* reserve(std::size_t n) {
        out_.buffer.reset(new char[n + padding_]);
        prefault(out_.buffer.get(), n + padding_);
        return out_.buffer.get();
    }
    void append(std::size_t size, const char* bytes, std::size_t count) {
        std::shared_ptr<char[]> larger(new char[size + count + padding_]);
        std::memcpy(larger.get(), out_.buffer.get(), size);
        std::memcpy(larger.get() + size, bytes, count);
        out_.buffer = std::move(larger);
    }
    void finish(std::size_t size) {
        out_.size = size;
        std::memset(out_.buffer.get() + size, 0, padding_);
    }

  private:
    PaddedBytes& out_;
    std::size_t padding_;
};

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
    StringStorage storage(bytes);
    read_all(file.get(), path, storage, limit, 1);
    return bytes;
}

PaddedBytes read_whole_file_padded(const fs::path& path, std::size_t padding, unsigned threads) {
    const OpenFile file = open_for_reading(path);
    PaddedBytes bytes;
    PaddedStorage storage(bytes, padding);
    read_all(file.get(), path, storage, kNoLimit, thread_count(threads));
    return bytes;
}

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
    bytes.resize(std::fread(bytes.data(), 1, count, file.get()));
    if (std::ferror(file.get())) {
        throw_read_error(path);
    }
    return bytes;
}

}  // namespace file_io
