/*
 * Builds the AS range table from the two CSV range files or from a mapped index, and finds the AS
 * range that holds an address. Parsing reads each line with RangeReader, numbers each distinct
 * organisation name once and sorts each range list by start. finish_parse then packs the names
 * into one text with offsets. Lookups use only the raw pointers and counts. These point either at
 * the table's own vectors or into a mapped index the table keeps alive, so find works the same for
 * both sources.
 */
#include "network/asn_table.h"

#include <algorithm>
#include <unordered_map>

#include "common/file_io.h"
#include "network/asn_index.h"

namespace {

// A 128-bit integer for IPv6 bounds, stored as high and low 64-bit halves.
__extension__ typedef unsigned __int128 U128;

// Reads the lines of one range file; `row` gets each line's four fields.
class RangeReader {
  public:
    RangeReader(std::string_view text, std::string_view file) : text_(text), file_(file) {}

    // The next line's fields; false at the end. Throws IpDataError on a malformed line.
    bool next(std::string_view& start, std::string_view& end, uint32_t& asn,
              std::string& organisation) {
        // Skips blank lines, counting each newline so that errors name the right line. A \r\n
        // ending counts once.
        while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
            if (text_[pos_] == '\n') {
                ++line_;
            }
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        start = field();
        end = field();
        const std::string_view number = field();
        asn = 0;
        // At most ten digits, and the value must also fit 32 bits below: 4294967296 has ten digits
        // but is refused.
        if (number.empty() || number.size() > 10) {
            fail("an AS number");
        }
        uint64_t value = 0;
        for (char c : number) {
            if (c < '0' || c > '9') {
                fail("an AS number");
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (value > UINT32_MAX) {
            fail("an AS number");
        }
        asn = static_cast<uint32_t>(value);
        organisation_field(organisation);
        return true;
    }

    [[noreturn]] void fail(std::string_view what) const {
        throw IpDataError(std::string(file_) + ", line " + std::to_string(line_ + 1) +
                          ": expected " + std::string(what));
    }

  private:
    // Returns the text up to the next comma on the same line and moves past that comma. A line
    // with too few commas fails.
    std::string_view field() {
        const size_t comma = text_.find(',', pos_);
        const size_t eol = text_.find('\n', pos_);
        if (comma == std::string_view::npos || (eol != std::string_view::npos && eol < comma)) {
            fail("four comma-separated fields");
        }
        const std::string_view value = text_.substr(pos_, comma - pos_);
        pos_ = comma + 1;
        return value;
    }

    // The last field runs to the end of the line. A leading quote opens a quoted part in which a
    // doubled quote stands for one, so "A ""B"" C" gives A "B" C. Text after the closing quote is
    // appended as it is, and a trailing \r is dropped.
    void organisation_field(std::string& out) {
        out.clear();
        if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            for (;;) {
                const size_t quote = text_.find('"', pos_);
                if (quote == std::string_view::npos) {
                    fail("a closing quote");
                }
                out.append(text_.substr(pos_, quote - pos_));
                pos_ = quote + 1;
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    out += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
        }
        size_t eol = text_.find('\n', pos_);
        if (eol == std::string_view::npos) {
            eol = text_.size();
        }
        std::string_view rest = text_.substr(pos_, eol - pos_);
        if (!rest.empty() && rest.back() == '\r') {
            rest.remove_suffix(1);
        }
        out.append(rest);
        // pos_ stays on the newline, which the next call to next() skips and counts.
        pos_ = eol;
    }

    std::string_view text_;
    std::string_view file_;
    size_t pos_ = 0;
    size_t line_ = 0;
};

template <typename Number>
bool read_decimal(std::string_view text, Number& value) {
    constexpr Number kMax = ~Number{0};
    if (text.empty()) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<Number>(c - '0');
        // The limit is tested before multiplying, so the value never wraps. For uint32_t,
        // 4294967295 is accepted and 4294967296 fails.
        if (value > (kMax - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

// Maps each distinct name to its position in names, appending new ones. Built on an existing list,
// it goes on numbering where that list ends, so IPv6 rows reuse the numbers that IPv4 rows gave a
// name.
class Interner {
  public:
    explicit Interner(std::vector<std::string>& names) : names_(names) {
        for (uint32_t n = 0; n < names_.size(); ++n) {
            index_.emplace(names_[n], n);
        }
    }
    uint32_t operator()(const std::string& name) {
        auto [it, added] = index_.try_emplace(name, static_cast<uint32_t>(names_.size()));
        if (added) {
            names_.push_back(name);
        }
        return it->second;
    }

  private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, uint32_t> index_;
};

}  // namespace

AsnTable::AsnTable() = default;
AsnTable::~AsnTable() = default;

AsnTable::AsnTable(AsnTable&& other) noexcept {
    *this = std::move(other);
}

// Vector buffers and a mapping keep their addresses when moved, so the copied pointers stay valid.
// The moved-from table is left with zero counts, so a lookup on it finds nothing.
AsnTable& AsnTable::operator=(AsnTable&& other) noexcept {
    v4_ = std::move(other.v4_);
    v6_ = std::move(other.v6_);
    organisation_offsets_ = std::move(other.organisation_offsets_);
    organisation_text_ = std::move(other.organisation_text_);
    mapped_ = std::move(other.mapped_);
    v4_data_ = other.v4_data_;
    v4_count_ = other.v4_count_;
    v6_data_ = other.v6_data_;
    v6_count_ = other.v6_count_;
    offsets_data_ = other.offsets_data_;
    organisation_count_ = other.organisation_count_;
    text_data_ = other.text_data_;
    if (!mapped_) {
        // A short text moves its bytes (the string's own buffer): look at the new place.
        text_data_ = organisation_text_;
    }
    other.v4_data_ = nullptr;
    other.v6_data_ = nullptr;
    other.offsets_data_ = nullptr;
    other.v4_count_ = other.v6_count_ = other.organisation_count_ = 0;
    other.text_data_ = {};
    return *this;
}

// Both files are read whole before parsing, and a read failure becomes an IpDataError naming the
// file. The IPv4 file is parsed first, so its organisations get the lowest numbers.
AsnTable AsnTable::load(const std::filesystem::path& dir) {
    const auto read = [&](const char* name) {
        try {
            return file_io::read_whole_file(dir / name);
        } catch (const file_io::FileError& e) {
            throw IpDataError((dir / name).string() + ": " + e.reason());
        }
    };
    const std::string v4 = read("asn-ipv4-num.csv");
    const std::string v6 = read("asn-ipv6-num.csv");
    AsnTable table;
    std::vector<std::string> organisations;
    table.parse_v4(v4, (dir / "asn-ipv4-num.csv").string(), organisations);
    table.parse_v6(v6, (dir / "asn-ipv6-num.csv").string(), organisations);
    table.finish_parse(organisations);
    return table;
}

AsnTable AsnTable::parse(std::string_view v4_text, std::string_view v6_text) {
    AsnTable table;
    std::vector<std::string> organisations;
    table.parse_v4(v4_text, "asn-ipv4-num.csv", organisations);
    table.parse_v6(v6_text, "asn-ipv6-num.csv", organisations);
    table.finish_parse(organisations);
    return table;
}

// The index beside the data is tried first, then the cached one; the first that maps and matches
// the range files is used. Otherwise the CSV files are parsed and an index is written beside them,
// or in the cache folder when that write fails. The parsed table is returned either way.
AsnTable AsnTable::open(const std::filesystem::path& dir, const std::filesystem::path& cache_dir) {
    const std::filesystem::path beside = dir / kAsnIndexName;
    const std::filesystem::path cached =
        cache_dir.empty() ? std::filesystem::path() : asn_index_cache_file(cache_dir, dir);
    std::string why;
    for (const auto& file : {beside, cached}) {
        if (!file.empty()) {
            if (auto table = map_asn_index(file, dir, why)) {
                return std::move(*table);
            }
        }
    }
    // The stamps are taken before the files are read: a file that changes meanwhile leaves an
    // index that does not match it, which the next process rebuilds.
    const auto sources = asn_source_stamps(dir, true);
    AsnTable table = load(dir);
    if (sources) {
        if (!write_asn_index(table, *sources, beside, why) && !cached.empty()) {
            std::error_code error;
            std::filesystem::create_directories(cache_dir, error);
            write_asn_index(table, *sources, cached, why);
        }
    }
    return table;
}

// Packs the names into one string with count + 1 offsets: names "AB" and "C" give text "ABC" and
// offsets 0, 2, 3. It then points the lookup fields at the owned vectors, so it must run after
// both parse calls; growth of v4_ or v6_ could move their buffers.
void AsnTable::finish_parse(const std::vector<std::string>& organisations) {
    organisation_offsets_.clear();
    organisation_offsets_.reserve(organisations.size() + 1);
    organisation_text_.clear();
    for (const std::string& name : organisations) {
        organisation_offsets_.push_back(static_cast<uint32_t>(organisation_text_.size()));
        organisation_text_ += name;
    }
    organisation_offsets_.push_back(static_cast<uint32_t>(organisation_text_.size()));
    v4_data_ = v4_.data();
    v4_count_ = v4_.size();
    v6_data_ = v6_.data();
    v6_count_ = v6_.size();
    offsets_data_ = organisation_offsets_.data();
    organisation_count_ = organisations.size();
    text_data_ = organisation_text_;
}

AsnTable::Parts AsnTable::parts() const {
    return {v4_data_,      v4_count_,           v6_data_,  v6_count_,
            offsets_data_, organisation_count_, text_data_};
}

// The table reads straight from the mapped file, which it owns so that the pointers stay valid.
// Its own vectors stay empty.
AsnTable AsnTable::over(std::unique_ptr<AsnIndexFile> file, const Parts& parts) {
    AsnTable table;
    table.mapped_ = std::move(file);
    table.v4_data_ = parts.v4;
    table.v4_count_ = parts.v4_count;
    table.v6_data_ = parts.v6;
    table.v6_count_ = parts.v6_count;
    table.offsets_data_ = parts.organisation_offsets;
    table.organisation_count_ = parts.organisation_count;
    table.text_data_ = parts.organisation_text;
    return table;
}

// An index past the end gives an empty name instead of reading outside the offsets.
std::string_view AsnTable::organisation(uint32_t index) const {
    if (index >= organisation_count_) {
        return {};
    }
    return text_data_.substr(offsets_data_[index], offsets_data_[index + 1] - offsets_data_[index]);
}

void AsnTable::parse_v4(std::string_view text, std::string_view file,
                        std::vector<std::string>& organisations) {
    RangeReader reader(text, file);
    Interner intern(organisations);
    std::string_view start, end;
    uint32_t asn = 0;
    std::string organisation;
    v4_.reserve(text.size() / 48);
    while (reader.next(start, end, asn, organisation)) {
        uint32_t first = 0, last = 0;
        if (!read_decimal(start, first) || !read_decimal(end, last) || last < first) {
            reader.fail("an IPv4 range start,end as numbers");
        }
        v4_.push_back({first, last, asn, intern(organisation)});
    }
    std::sort(v4_.begin(), v4_.end(),
              [](const V4Range& a, const V4Range& b) { return a.start < b.start; });
}

void AsnTable::parse_v6(std::string_view text, std::string_view file,
                        std::vector<std::string>& organisations) {
    RangeReader reader(text, file);
    Interner intern(organisations);
    std::string_view start, end;
    uint32_t asn = 0;
    std::string organisation;
    v6_.reserve(text.size() / 100);
    while (reader.next(start, end, asn, organisation)) {
        U128 first = 0, last = 0;
        if (!read_decimal(start, first) || !read_decimal(end, last) || last < first) {
            reader.fail("an IPv6 range start,end as numbers");
        }
        // first >> 64 gives the high half, and the cast keeps the low 64 bits.
        v6_.push_back({static_cast<uint64_t>(first >> 64), static_cast<uint64_t>(first),
                       static_cast<uint64_t>(last >> 64), static_cast<uint64_t>(last), asn,
                       intern(organisation)});
    }
    std::sort(v6_.begin(), v6_.end(), [](const V6Range& a, const V6Range& b) {
        return a.start_high < b.start_high ||
               (a.start_high == b.start_high && a.start_low < b.start_low);
    });
}

// A binary search finds the last range starting at or below the address, then checks that the
// address is not past that range's end. Example: for ranges starting at 10 and 20 and address 15,
// upper_bound lands on 20. Stepping back gives the range at 10, which holds the address if its end
// is at least 15.
std::optional<AsnEntry> AsnTable::find(const IpAddress& address) const {
    if (address.v4) {
        const uint32_t value = address.v4_value();
        const V4Range* begin = v4_data_;
        const V4Range* it =
            std::upper_bound(begin, begin + v4_count_, value,
                             [](uint32_t v, const V4Range& r) { return v < r.start; });
        if (it == begin || (--it)->end < value) {
            return std::nullopt;
        }
        return AsnEntry{it->asn, std::string(organisation(it->organisation))};
    }
    const uint64_t high = address.high();
    const uint64_t low = address.low();
    const V6Range* begin = v6_data_;
    const V6Range* it = std::upper_bound(
        begin, begin + v6_count_, std::pair{high, low},
        [](const std::pair<uint64_t, uint64_t>& v, const V6Range& r) {
            return v.first < r.start_high || (v.first == r.start_high && v.second < r.start_low);
        });
    if (it == begin) {
        return std::nullopt;
    }
    --it;
    // The address lies past the end of the nearest range below it, in a gap between ranges.
    if (it->end_high < high || (it->end_high == high && it->end_low < low)) {
        return std::nullopt;
    }
    return AsnEntry{it->asn, std::string(organisation(it->organisation))};
}
