#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "network/ip_address.h"

// A failure to read the address data: the file and, for a bad line, its number.
class IpDataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The autonomous system an address belongs to.
struct AsnEntry {
    uint32_t number = 0;
    std::string organisation;
};

class AsnIndexFile;

// The address ranges of the autonomous systems, IPv4 and IPv6, sorted by start so that one
// binary search finds an address's range. Read from the numeric range files ("start,end,asn,
// organisation" per line, inclusive ranges, organisations CSV-quoted where needed). Where two
// ranges overlap (the pinned data has one such pair), an address in both gets the one that
// starts later.
//
// The ranges live either in vectors the parser filled or in a prepared index file mapped into
// memory (asn_index.h), in the same layout, so both give the same answers.
class AsnTable {
  public:
    // Where a table's ranges come from.
    enum class Origin { parsed, index };

    // Reads asn-ipv4-num.csv and asn-ipv6-num.csv from `dir`. Throws IpDataError.
    static AsnTable load(const std::filesystem::path& dir);
    // Reads the two files' texts (for tests and the loader).
    static AsnTable parse(std::string_view v4_text, std::string_view v6_text);
    // The table of the range files in `dir` from its prepared index (asn_index.h) when one
    // beside the files or in `cache_dir` was made from these very files and is whole; otherwise
    // parses the files and leaves an index for the next process (beside the files when that
    // folder is writable, else in `cache_dir`). Throws IpDataError as load does.
    static AsnTable open(const std::filesystem::path& dir, const std::filesystem::path& cache_dir);

    AsnTable();
    ~AsnTable();
    AsnTable(AsnTable&&) noexcept;
    AsnTable& operator=(AsnTable&&) noexcept;
    AsnTable(const AsnTable&) = delete;
    AsnTable& operator=(const AsnTable&) = delete;

    std::optional<AsnEntry> find(const IpAddress& address) const;
    size_t range_count() const { return v4_count_ + v6_count_; }
    size_t organisation_count() const { return organisation_count_; }
    Origin origin() const { return mapped_ ? Origin::index : Origin::parsed; }

    struct V4Range {
        uint32_t start;
        uint32_t end;
        uint32_t asn;
        uint32_t organisation;
    };
    struct V6Range {
        uint64_t start_high;
        uint64_t start_low;
        uint64_t end_high;
        uint64_t end_low;
        uint32_t asn;
        uint32_t organisation;
    };
    // The table's parts as the index stores them: ranges, then the organisations as one text
    // with `organisation_count() + 1` offsets into it.
    struct Parts {
        const V4Range* v4 = nullptr;
        size_t v4_count = 0;
        const V6Range* v6 = nullptr;
        size_t v6_count = 0;
        const uint32_t* organisation_offsets = nullptr;
        size_t organisation_count = 0;
        std::string_view organisation_text;
    };
    Parts parts() const;
    // A table over the parts of a mapped index, which it keeps open.
    static AsnTable over(std::unique_ptr<AsnIndexFile> file, const Parts& parts);

  private:
    void parse_v4(std::string_view text, std::string_view file,
                  std::vector<std::string>& organisations);
    void parse_v6(std::string_view text, std::string_view file,
                  std::vector<std::string>& organisations);
    void finish_parse(const std::vector<std::string>& organisations);
    std::string_view organisation(uint32_t index) const;

    // Filled by the parser; empty for a mapped table.
    std::vector<V4Range> v4_;
    std::vector<V6Range> v6_;
    std::vector<uint32_t> organisation_offsets_;
    std::string organisation_text_;
    std::unique_ptr<AsnIndexFile> mapped_;
    // The parts looked up, in whichever of the two.
    const V4Range* v4_data_ = nullptr;
    size_t v4_count_ = 0;
    const V6Range* v6_data_ = nullptr;
    size_t v6_count_ = 0;
    const uint32_t* offsets_data_ = nullptr;
    size_t organisation_count_ = 0;
    std::string_view text_data_;
};
