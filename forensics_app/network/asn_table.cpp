#include "network/asn_table.h"

#include <algorithm>
#include <unordered_map>

#include "common/file_io.h"

namespace {

__extension__ typedef unsigned __int128 U128;

// Reads the lines of one range file; `row` gets each line's four fields.
class RangeReader {
  public:
    RangeReader(std::string_view text, std::string_view file) : text_(text), file_(file) {}

    // The next line's fields; false at the end. Throws IpDataError on a malformed line.
    bool next(std::string_view& start, std::string_view& end, uint32_t& asn,
              std::string& organisation) {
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
        if (value > (kMax - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

class Interner {
  public:
    explicit Interner(std::vector<std::string>& names) : names_(names) {}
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
    table.parse_v4(v4, (dir / "asn-ipv4-num.csv").string());
    table.parse_v6(v6, (dir / "asn-ipv6-num.csv").string());
    return table;
}

AsnTable AsnTable::parse(std::string_view v4_text, std::string_view v6_text) {
    AsnTable table;
    table.parse_v4(v4_text, "asn-ipv4-num.csv");
    table.parse_v6(v6_text, "asn-ipv6-num.csv");
    return table;
}

void AsnTable::parse_v4(std::string_view text, std::string_view file) {
    RangeReader reader(text, file);
    Interner intern(organisations_);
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

void AsnTable::parse_v6(std::string_view text, std::string_view file) {
    RangeReader reader(text, file);
    Interner intern(organisations_);
    std::string_view start, end;
    uint32_t asn = 0;
    std::string organisation;
    v6_.reserve(text.size() / 100);
    while (reader.next(start, end, asn, organisation)) {
        U128 first = 0, last = 0;
        if (!read_decimal(start, first) || !read_decimal(end, last) || last < first) {
            reader.fail("an IPv6 range start,end as numbers");
        }
        v6_.push_back({static_cast<uint64_t>(first >> 64), static_cast<uint64_t>(first),
                       static_cast<uint64_t>(last >> 64), static_cast<uint64_t>(last), asn,
                       intern(organisation)});
    }
    std::sort(v6_.begin(), v6_.end(), [](const V6Range& a, const V6Range& b) {
        return a.start_high < b.start_high ||
               (a.start_high == b.start_high && a.start_low < b.start_low);
    });
}

std::optional<AsnEntry> AsnTable::find(const IpAddress& address) const {
    if (address.v4) {
        const uint32_t value = address.v4_value();
        auto it = std::upper_bound(v4_.begin(), v4_.end(), value,
                                   [](uint32_t v, const V4Range& r) { return v < r.start; });
        if (it == v4_.begin() || (--it)->end < value) {
            return std::nullopt;
        }
        return AsnEntry{it->asn, organisations_[it->organisation]};
    }
    const uint64_t high = address.high();
    const uint64_t low = address.low();
    auto it = std::upper_bound(v6_.begin(), v6_.end(), std::pair{high, low},
                               [](const std::pair<uint64_t, uint64_t>& v, const V6Range& r) {
                                   return v.first < r.start_high ||
                                          (v.first == r.start_high && v.second < r.start_low);
                               });
    if (it == v6_.begin()) {
        return std::nullopt;
    }
    --it;
    if (it->end_high < high || (it->end_high == high && it->end_low < low)) {
        return std::nullopt;
    }
    return AsnEntry{it->asn, organisations_[it->organisation]};
}
