#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class AsnTable;

// The AS range table prepared once as a file that later processes map into memory instead of
// parsing 32 MB of text. Layout, every number in the machine's byte order:
//   header       magic "QVASNIDX", format version, the header's size, the file's size, the
//                counts and offsets of the parts below, a stamp of each range file it was made
//                from (size, modification time, digest of the bytes) and a checksum of the
//                whole file (taken with the checksum's own place as zero)
//   IPv4 ranges  AsnTable::V4Range each, sorted by start
//   IPv6 ranges  AsnTable::V6Range each, sorted by start
//   offsets      organisation count + 1 offsets into the text below
//   text         the organisations' names one after another, each held once
// Before use the file is checked whole: magic, version, every offset and size against the
// file's length, the checksum, and the stamps against the range files as they are now (a file
// whose size and time match is the one it was made from; one whose time moved is read and its
// digest compared). Anything else and the index is not used.

// A file mapped read-only into memory for as long as this lives.
class AsnIndexFile {
  public:
    // Maps `path`; nullptr, with the reason in `why`, when it cannot be opened or mapped.
    static std::unique_ptr<AsnIndexFile> map(const std::filesystem::path& path, std::string& why);
    ~AsnIndexFile();
    AsnIndexFile(const AsnIndexFile&) = delete;
    AsnIndexFile& operator=(const AsnIndexFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }

  private:
    AsnIndexFile(const char* data, size_t size) : data_(data), size_(size) {}
    const char* data_;
    size_t size_;
};

// What an index records of one range file.
struct AsnSourceStamp {
    uint64_t size = 0;
    int64_t modified_ns = 0;  // modification time, nanoseconds since 1970
    uint64_t digest = 0;      // asn_index_digest of the bytes; 0 until taken
};

// The range files, IPv4 then IPv6, that AsnTable::load reads from a folder.
inline constexpr std::array<const char*, 2> kAsnRangeFiles = {"asn-ipv4-num.csv",
                                                              "asn-ipv6-num.csv"};
// The index's name beside the range files.
inline constexpr const char* kAsnIndexName = "asn-ranges.idx";

// The stamps of the range files in `dir`, with their digests when `with_digest`; nothing when
// one of them cannot be read.
std::optional<std::array<AsnSourceStamp, 2>> asn_source_stamps(const std::filesystem::path& dir,
                                                               bool with_digest);

// A 64-bit digest of `bytes` (not cryptographic: it tells a changed or damaged file from the
// one the index was made from). Fed in pieces it gives the same value as fed whole.
class AsnDigest {
  public:
    void add(std::string_view bytes);
    uint64_t value() const;

  private:
    void add_word(uint64_t word);
    uint64_t state_ = 0x51ED270B27F1A3C5ull;
    uint64_t length_ = 0;
    unsigned char pending_[8] = {};
    size_t pending_size_ = 0;
};

// The folder for indexes the data's own folder cannot hold: $XDG_CACHE_HOME/quelvane, else
// $HOME/.cache/quelvane; empty when neither variable is set.
std::filesystem::path asn_index_cache_dir();
// The index of the data in `data_dir` inside `cache_dir`: one file per data folder.
std::filesystem::path asn_index_cache_file(const std::filesystem::path& cache_dir,
                                           const std::filesystem::path& data_dir);

// Writes the index of `table`, made from the range files whose stamps are `sources`, to `file`
// (a temporary file beside it, renamed into place). Returns false, with the reason in `why`,
// when the file cannot be written; an earlier index of that name then stays as it was.
bool write_asn_index(const AsnTable& table, const std::array<AsnSourceStamp, 2>& sources,
                     const std::filesystem::path& file, std::string& why);

// The table in `file` when it is a whole index made from the range files in `dir` as they are
// now; nothing, with the reason in `why`, otherwise.
std::optional<AsnTable> map_asn_index(const std::filesystem::path& file,
                                      const std::filesystem::path& dir, std::string& why);
