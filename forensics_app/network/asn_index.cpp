/*
 * Writes and maps the prepared AS range index. write_asn_index places a header, the two range
 * arrays, the organisation offsets and the text in one buffer, checksums it and renames it into
 * place. map_asn_index maps a file through AsnIndexFile and rejects it unless the header, layout,
 * checksum, offsets and source stamps all agree. Only then does it hand the mapped parts to
 * AsnTable::over, which keeps the mapping alive. AsnDigest gives both the file checksum and the
 * range-file digests kept in the stamps.
 */
#include "network/asn_index.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/file_io.h"
#include "network/asn_table.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'A', 'S', 'N', 'I', 'D', 'X'};
// Moves whenever the layout below or of the ranges changes.
constexpr uint32_t kFormatVersion = 1;

// It is copied in and out with memcpy, so it must stay trivially copyable. Its size is stored as
// header_size and must equal sizeof(Header) on reading, so a new field needs a new kFormatVersion.
struct Header {
    char magic[8];
    uint32_t version;
    uint32_t header_size;
    uint64_t file_size;
    uint64_t v4_count;
    uint64_t v6_count;
    uint64_t organisation_count;
    uint64_t text_size;
    uint64_t v4_offset;
    uint64_t v6_offset;
    uint64_t offsets_offset;
    uint64_t text_offset;
    AsnSourceStamp sources[2];
    uint64_t checksum;
};
static_assert(std::is_trivially_copyable_v<Header>);
static_assert(sizeof(AsnTable::V4Range) == 16 && sizeof(AsnTable::V6Range) == 40);
static_assert(sizeof(Header) % 8 == 0);

constexpr uint64_t align8(uint64_t n) {
    return (n + 7) & ~uint64_t{7};
}

// Where each part starts for the header's counts; false when they cannot fit a file of
// `file_size` bytes (checked before any multiplication can overflow).
bool lay_out(Header& h, uint64_t file_size) {
    // Each count is compared by division with the most file_size could hold, so the
    // multiplications below stay within file_size and cannot wrap. The organisation test uses >=
    // because count + 1 offsets are stored.
    if (h.v4_count > file_size / sizeof(AsnTable::V4Range) ||
        h.v6_count > file_size / sizeof(AsnTable::V6Range) ||
        h.organisation_count >= file_size / sizeof(uint32_t) || h.text_size > file_size) {
        return false;
    }
    h.v4_offset = sizeof(Header);
    h.v6_offset = h.v4_offset + h.v4_count * sizeof(AsnTable::V4Range);
    h.offsets_offset = h.v6_offset + h.v6_count * sizeof(AsnTable::V6Range);
    // Example with header size H, 2 IPv4 ranges, 1 IPv6 range and 3 organisations: v4 starts at H,
    // v6 at H+32 and offsets at H+72. The text starts at align8(H+72+16), which is H+88.
    h.text_offset = align8(h.offsets_offset + (h.organisation_count + 1) * sizeof(uint32_t));
    return true;
}

// The checksum is taken with its own field zeroed. The writer can therefore compute it before
// storing it, and the reader can recompute it from the file exactly as stored.
uint64_t file_checksum(std::string_view file) {
    Header zeroed;
    std::memcpy(&zeroed, file.data(), sizeof zeroed);
    zeroed.checksum = 0;
    AsnDigest digest;
    digest.add({reinterpret_cast<const char*>(&zeroed), sizeof zeroed});
    digest.add(file.substr(sizeof zeroed));
    return digest.value();
}

int64_t modified_ns(const struct stat& info) {
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::optional<uint64_t> digest_of_file(const fs::path& path) {
    AsnDigest digest;
    try {
        file_io::read_in_pieces(path, [&digest](std::string_view piece) { digest.add(piece); });
    } catch (const file_io::FileError&) {
        return std::nullopt;
    }
    return digest.value();
}

}  // namespace

std::unique_ptr<AsnIndexFile> AsnIndexFile::map(const fs::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        why = path.string() + ": empty or unreadable";
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<size_t>(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) {
        why = path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<AsnIndexFile>(new AsnIndexFile(static_cast<const char*>(data), size));
}

// Unmaps the whole file. Every pointer into bytes() is invalid afterwards, which is why AsnTable
// keeps the AsnIndexFile for as long as it reads the parts.
AsnIndexFile::~AsnIndexFile() {
    ::munmap(const_cast<char*>(data_), size_);
}

void AsnDigest::add_word(uint64_t word) {
    word *= 0x9E3779B97F4A7C15ull;
    word ^= word >> 29;
    state_ = (state_ ^ word) * 0xBF58476D1CE4E5B9ull;
    state_ ^= state_ >> 32;
}

// Bytes are mixed in as 8-byte words, and a tail shorter than 8 waits in pending_ for the next
// call. Example: feeding 5 and then 6 bytes leaves 5 pending. The second call adds 3 to complete a
// word and leaves its other 3 pending, just as 11 bytes fed whole would.
void AsnDigest::add(std::string_view bytes) {
    length_ += bytes.size();
    size_t pos = 0;
    if (pending_size_ > 0) {
        while (pending_size_ < 8 && pos < bytes.size()) {
            pending_[pending_size_++] = static_cast<unsigned char>(bytes[pos++]);
        }
        if (pending_size_ < 8) {
            return;
        }
        uint64_t word = 0;
        std::memcpy(&word, pending_, 8);
        add_word(word);
        pending_size_ = 0;
    }
    for (; pos + 8 <= bytes.size(); pos += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + pos, 8);
        add_word(word);
    }
    for (; pos < bytes.size(); ++pos) {
        pending_[pending_size_++] = static_cast<unsigned char>(bytes[pos]);
    }
}

// Works on a copy, so more bytes can still be added after a call. The zero-padded pending bytes go
// in as a final word, then the total length, so inputs differing only by trailing zero bytes still
// differ.
uint64_t AsnDigest::value() const {
    AsnDigest end = *this;
    uint64_t word = 0;
    std::memcpy(&word, end.pending_, end.pending_size_);
    end.add_word(word);
    end.add_word(length_);
    return end.state_;
}

std::optional<std::array<AsnSourceStamp, 2>> asn_source_stamps(const fs::path& dir,
                                                               bool with_digest) {
    std::array<AsnSourceStamp, 2> stamps;
    for (size_t i = 0; i < stamps.size(); ++i) {
        const fs::path path = dir / kAsnRangeFiles[i];
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return std::nullopt;
        }
        stamps[i].size = static_cast<uint64_t>(info.st_size);
        stamps[i].modified_ns = modified_ns(info);
        if (with_digest) {
            const auto digest = digest_of_file(path);
            if (!digest) {
                return std::nullopt;
            }
            stamps[i].digest = *digest;
        }
    }
    return stamps;
}

// XDG_CACHE_HOME counts only when it is an absolute path. An empty result means there is no cache
// folder, and AsnTable::open then skips the cached index.
fs::path asn_index_cache_dir() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        return fs::path(cache) / "quelvane";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".cache" / "quelvane";
    }
    return {};
}

// The name carries a digest of the data folder's resolved path, so each folder gets its own file
// and two spellings of one folder share it. When resolving fails, the plain absolute path is used.
fs::path asn_index_cache_file(const fs::path& cache_dir, const fs::path& data_dir) {
    std::error_code error;
    fs::path absolute = fs::weakly_canonical(data_dir, error);
    if (error) {
        absolute = fs::absolute(data_dir, error);
    }
    AsnDigest digest;
    digest.add(absolute.string());
    char name[48];
    std::snprintf(name, sizeof name, "asn-ranges-%016llx.idx",
                  static_cast<unsigned long long>(digest.value()));
    return cache_dir / name;
}

bool write_asn_index(const AsnTable& table, const std::array<AsnSourceStamp, 2>& sources,
                     const fs::path& file, std::string& why) {
    const AsnTable::Parts parts = table.parts();
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kFormatVersion;
    header.header_size = sizeof(Header);
    header.v4_count = parts.v4_count;
    header.v6_count = parts.v6_count;
    header.organisation_count = parts.organisation_count;
    header.text_size = parts.organisation_text.size();
    lay_out(header, UINT64_MAX);
    header.file_size = header.text_offset + header.text_size;
    header.sources[0] = sources[0];
    header.sources[1] = sources[1];

    std::string bytes(header.file_size, '\0');
    std::memcpy(bytes.data() + header.v4_offset, parts.v4,
                parts.v4_count * sizeof(AsnTable::V4Range));
    std::memcpy(bytes.data() + header.v6_offset, parts.v6,
                parts.v6_count * sizeof(AsnTable::V6Range));
    std::memcpy(bytes.data() + header.offsets_offset, parts.organisation_offsets,
                (parts.organisation_count + 1) * sizeof(uint32_t));
    std::memcpy(bytes.data() + header.text_offset, parts.organisation_text.data(),
                parts.organisation_text.size());
    // The header must be in the buffer before the checksum is taken over it. file_checksum zeroes
    // the checksum field itself, and the second copy stores the value.
    std::memcpy(bytes.data(), &header, sizeof header);
    header.checksum = file_checksum(bytes);
    std::memcpy(bytes.data(), &header, sizeof header);

    // Written beside its final name and renamed into place, so a reader sees either the earlier
    // file or the whole new one.
    std::string temp = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = file.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes where it stopped and retries on
    // EINTR. Another error or a zero return ends the loop, and the size test below catches it.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner only. 0644 lets other users' processes map
    // the index too.
    const bool whole = written == bytes.size() && ::fchmod(fd, 0644) == 0;
    // The temporary file is removed on any failure, so only a whole file ever reaches the final
    // name.
    if (::close(fd) != 0 || !whole || ::rename(temp.c_str(), file.c_str()) != 0) {
        why = file.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<AsnTable> map_asn_index(const fs::path& file, const fs::path& dir, std::string& why) {
    auto mapped = AsnIndexFile::map(file, why);
    if (!mapped) {
        return std::nullopt;
    }
    const std::string_view bytes = mapped->bytes();
    const auto reject = [&](const char* reason) {
        why = file.string() + ": " + reason;
        return std::nullopt;
    };
    Header header{};
    if (bytes.size() < sizeof header) {
        return reject("shorter than its header");
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
        return reject("not an AS range index");
    }
    if (header.version != kFormatVersion || header.header_size != sizeof header) {
        return reject("an index of another format version");
    }
    // The stored offsets must equal those recomputed from the counts, and the text must end
    // exactly at the file's end. lay_out also refuses counts too large for the file, so every part
    // lies inside the mapping.
    Header expected = header;
    if (header.file_size != bytes.size() || !lay_out(expected, bytes.size()) ||
        expected.v4_offset != header.v4_offset || expected.v6_offset != header.v6_offset ||
        expected.offsets_offset != header.offsets_offset ||
        expected.text_offset != header.text_offset ||
        header.text_offset + header.text_size != bytes.size()) {
        return reject("its parts do not fit its length");
    }
    if (file_checksum(bytes) != header.checksum) {
        return reject("damaged (checksum)");
    }
    const auto* offsets = reinterpret_cast<const uint32_t*>(bytes.data() + header.offsets_offset);
    // Offsets must not decrease, so organisation() never takes a negative length. The first must
    // be 0 and the last the text size, so every name lies inside the text.
    for (uint64_t i = 0; i < header.organisation_count; ++i) {
        if (offsets[i] > offsets[i + 1]) {
            return reject("organisation offsets out of order");
        }
    }
    if (offsets[0] != 0 || offsets[header.organisation_count] != header.text_size) {
        return reject("organisation offsets do not cover the text");
    }
    // No digests are taken here. A file whose size and time both match is taken as unchanged, and
    // only one whose time moved is read whole.
    const auto now = asn_source_stamps(dir, false);
    if (!now) {
        return reject("the range files it was made from cannot be read");
    }
    for (size_t i = 0; i < now->size(); ++i) {
        const AsnSourceStamp& was = header.sources[i];
        if ((*now)[i].size != was.size) {
            return reject("made from other range files");
        }
        if ((*now)[i].modified_ns != was.modified_ns) {
            // Copied or unpacked with another time: the same bytes still make the same table.
            const auto digest = digest_of_file(dir / kAsnRangeFiles[i]);
            if (!digest || *digest != was.digest) {
                return reject("made from other range files");
            }
        }
    }
    AsnTable::Parts parts;
    parts.v4 = reinterpret_cast<const AsnTable::V4Range*>(bytes.data() + header.v4_offset);
    parts.v4_count = header.v4_count;
    parts.v6 = reinterpret_cast<const AsnTable::V6Range*>(bytes.data() + header.v6_offset);
    parts.v6_count = header.v6_count;
    parts.organisation_offsets = offsets;
    parts.organisation_count = header.organisation_count;
    parts.organisation_text = bytes.substr(header.text_offset, header.text_size);
    return AsnTable::over(std::move(mapped), parts);
}
