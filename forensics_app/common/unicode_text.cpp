#include "common/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace unicode_text {

namespace {

// A stretch handed to ICU in one go ends, before a character, at this size even where no
// character that lower-casing stops at comes: only a Σ this deep in an unbroken run of letters
// and marks could then map differently.
constexpr std::size_t kMaxIcuStretch = 64 * 1024 * 1024;

// The two characters whose lower-case form is not their simple mapping: Σ becomes σ or ς by its
// neighbours (Final_Sigma), İ becomes two code points (i and U+0307).
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kCapitalIWithDot = 0x130;

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

bool icu_case_barrier(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    return !u_hasBinaryProperty(cp, UCHAR_CASED) && !u_hasBinaryProperty(cp, UCHAR_CASE_IGNORABLE);
}

// Neither cased nor case-ignorable: Final_Sigma looks no further than such a character.
bool is_case_barrier(char32_t c) {
    static const std::array<bool, 128> ascii = [] {
        std::array<bool, 128> table{};
        for (char32_t a = 0; a < 128; ++a) {
            table[a] = icu_case_barrier(a);
        }
        return table;
    }();
    return c < 128 ? ascii[c] : icu_case_barrier(c);
}

constexpr char lower_ascii(char c) {
    return static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? ('a' - 'A') : 0));
}

// Eight ASCII bytes at once: each byte from A to Z gains 0x20. No byte is above 0x7F, so no sum
// carries into the next byte.
std::uint64_t lower_ascii_word(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t at_least_a = word + kOnes * (0x80 - 'A');
    const std::uint64_t above_z = word + kOnes * (0x80 - 'Z' - 1);
    return word | ((at_least_a & ~above_z & (kOnes * 0x80)) >> 2);
}

std::size_t utf8_length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a code point at `out`; returns its length.
std::size_t encode_utf8(char32_t cp, char* out) {
    const std::size_t length = utf8_length(cp);
    if (length == 1) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (std::size_t k = length - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | cp);
    return length;
}

// The simple lower-case mapping of a code point other than Σ and İ, which is its full one.
char32_t simple_lower(char32_t c) {
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// The length of the lower-case form of valid text without Σ and İ.
std::size_t simple_lower_length(std::string_view text) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++total;
            ++i;
            continue;
        }
        std::size_t length = 0;
        total += utf8_length(simple_lower(decode_at(text, i, &length)));
        i += length;
    }
    return total;
}

// Ill-formed UTF-8 goes through UTF-16, where each bad sequence becomes U+FFFD.
void append_icu_lower_via_utf16(std::string_view text, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }
    std::vector<UChar> utf16(static_cast<std::size_t>(utf16_length) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }

    // Full lower-casing may grow the text (İ becomes two code points).
    std::vector<UChar> lower(static_cast<std::size_t>(utf16_length) * 3 / 2 + 16);
    status = U_ZERO_ERROR;
    int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                        utf16.data(), utf16_length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(lower_length) + 1);
        status = U_ZERO_ERROR;
        lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                                    utf16_length, "", &status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }

    int32_t utf8_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(utf8_length));
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data() + start, utf8_length, nullptr, lower.data(), lower_length, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        throw std::runtime_error(u_errorName(status));
    }
}

// The root locale's case mapping, opened once; read-only use is safe from any thread.
const UCaseMap* root_case_map() {
    static UCaseMap* const map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(u_errorName(status));
        }
        return opened;
    }();
    return map;
}

// ICU's full lower-casing of a whole stretch, neighbours and all.
void append_icu_lower(std::string_view text, std::string& out) {
    if (!is_valid_utf8(text)) {
        append_icu_lower_via_utf16(text, out);
        return;
    }
    const std::size_t start = out.size();
    auto capacity = static_cast<int32_t>(text.size() + text.size() / 2 + 16);
    out.resize(start + static_cast<std::size_t>(capacity));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(root_case_map(), out.data() + start, capacity,
                                          text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        capacity = length;
        out.resize(start + static_cast<std::size_t>(capacity));
        status = U_ZERO_ERROR;
        length = ucasemap_utf8ToLower(root_case_map(), out.data() + start, capacity, text.data(),
                                      static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }
    out.resize(start + static_cast<std::size_t>(length));
}

// The stretch around piece[at] (a Σ, an İ or an ill-formed byte) that ICU lower-cases as a
// whole: from just after the nearest case barrier before it (not before `floor`, a cut) to just
// after the nearest one behind it. [floor, at) is well-formed.
std::pair<std::size_t, std::size_t> icu_stretch(std::string_view piece, std::size_t floor,
                                                std::size_t at) {
    std::size_t start = at;
    while (start > floor && at - start < kMaxIcuStretch / 2) {
        std::size_t previous = start - 1;
        while (previous > floor && is_continuation(static_cast<unsigned char>(piece[previous]))) {
            --previous;
        }
        if (is_case_barrier(decode_at(piece, previous))) {
            break;
        }
        start = previous;
    }
    std::size_t end = at;
    while (end < piece.size() && end - start < kMaxIcuStretch) {
        const std::size_t length = valid_sequence_length(piece, end);
        if (length == 0) {
            ++end;
            continue;
        }
        const bool barrier = is_case_barrier(decode_at(piece, end));
        end += length;
        if (barrier) {
            break;
        }
    }
    return {start, end};
}

}  // namespace

std::string to_lower(std::string_view text) {
    std::string out;
    out.resize(lower_into(text, out, 0));
    return out;
}

std::size_t lower_case_cut(std::string_view text, std::size_t from) {
    if (from == 0) {
        return 0;
    }
    if (from >= text.size()) {
        return text.size();
    }
    // Start with the character that holds the byte before `from`.
    std::size_t pos = from - 1;
    for (int back = 0;
         back < 3 && pos > 0 && is_continuation(static_cast<unsigned char>(text[pos])); ++back) {
        --pos;
    }
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            if (pos >= from && is_case_barrier(byte)) {
                return pos;
            }
            continue;
        }
        const std::size_t length = valid_sequence_length(text, pos);
        if (length == 0) {
            ++pos;  // never cut after an ill-formed byte: it may belong to a longer bad sequence
            continue;
        }
        const char32_t c = decode_at(text, pos);
        pos += length;
        if (pos >= from && is_case_barrier(c)) {
            return pos;
        }
    }
    return text.size();
}

std::size_t lower_into(std::string_view piece, std::string& out, std::size_t at) {
    const auto* src = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    std::size_t i = 0;
    std::size_t w = at;
    // Keeps room for the rest of the piece at one byte per byte, and a word more: ASCII maps one
    // to one, and each other character is checked as it grows.
    const auto make_room = [&](std::size_t extra) {
        const std::size_t need = w + extra + (n - i) + 16;
        if (out.size() < need) {
            out.resize(need + need / 4);
        }
    };
    make_room(0);
    std::size_t floor = 0;  // a cut; ICU stretches begin no earlier
    while (i < n) {
        char* dst = out.data();
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, src + i, 8);
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            word = lower_ascii_word(word);
            std::memcpy(dst + w, &word, 8);
            i += 8;
            w += 8;
        }
        while (i < n && src[i] < 0x80) {
            dst[w++] = lower_ascii(static_cast<char>(src[i++]));
        }
        if (i == n) {
            break;
        }
        const std::size_t length = valid_sequence_length(piece, i);
        if (length != 0) {
            const char32_t c = decode_at(piece, i);
            if (c != kCapitalSigma && c != kCapitalIWithDot) {
                const char32_t lower = simple_lower(c);
                make_room(4);
                w += encode_utf8(lower, out.data() + w);
                i += length;
                continue;
            }
        }
        // Σ, İ or an ill-formed byte: ICU lower-cases the stretch around it, and what this loop
        // already wrote of that stretch is taken back.
        const auto [start, end] = icu_stretch(piece, floor, i);
        w -= simple_lower_length(piece.substr(start, i - start));
        std::string lowered;
        append_icu_lower(piece.substr(start, end - start), lowered);
        i = end;
        make_room(lowered.size());
        std::memcpy(out.data() + w, lowered.data(), lowered.size());
        w += lowered.size();
        floor = end;
    }
    return w;
}

std::size_t valid_sequence_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const auto continuation = [&](std::size_t i) {
        return pos + i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) {
            return 0;  // overlong, or a surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) {
            return 0;  // overlong, or above U+10FFFF
        }
        return 4;
    }
    return 0;
}

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = valid_sequence_length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

namespace {

// Copies `bytes` to a new string, handing each byte that starts no well-formed sequence to
// `invalid` instead. Runs of well-formed sequences are copied in one go.
template <typename Invalid>
std::string repair_utf8(std::string_view bytes, Invalid invalid) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t start = at;
        std::size_t length = 0;
        while (at < bytes.size() && (length = valid_sequence_length(bytes, at)) != 0) {
            at += length;
        }
        out.append(bytes.substr(start, at - start));
        if (at < bytes.size()) {
            invalid(out);
            ++at;
        }
    }
    return out;
}

}  // namespace

std::string drop_invalid_utf8(std::string_view bytes) {
    return repair_utf8(bytes, [](std::string&) {});
}

std::string replace_invalid_utf8(std::string_view bytes) {
    return repair_utf8(bytes, [](std::string& out) { out += "\xEF\xBF\xBD"; });
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

bool is_word_char(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    const auto cp = static_cast<UChar32>(c);
    switch (u_charType(cp)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return true;
        default:
            return u_getNumericValue(cp) != U_NO_NUMERIC_VALUE;
    }
}

bool is_white_space(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t* length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char c = s[pos];
    std::size_t len = 1;
    char32_t cp = c;
    if (c >= 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else if (c >= 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xC0) {
        len = 2;
        cp = c & 0x1F;
    }
    if (pos + len > text.size()) {
        len = text.size() - pos;
    }
    for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (s[pos + k] & 0x3F);
    }
    if (length != nullptr) {
        *length = len;
    }
    return cp;
}

char32_t decode_before(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return decode_at(text, start);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(text, begin, &len))) {
            break;
        }
        begin += len;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        if (!is_white_space(decode_at(text, start))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace unicode_text
