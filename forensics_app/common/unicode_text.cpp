#include "common/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace unicode_text {

namespace {

// Text is lower-cased in pieces of about this size so that the UTF-16 buffers stay small.
// Pieces end just after an ASCII white-space character: white space is neither cased nor
// case-ignorable, so the Final_Sigma context never reaches across a cut.
constexpr std::size_t kLowerChunk = 64 * 1024;
constexpr std::size_t kMaxLowerChunk = 64 * 1024 * 1024;

bool is_ascii_space(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

void append_ascii_lower(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* dest = out.data() + start;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        dest[i] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? ('a' - 'A') : 0));
    }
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

// Lower-cases a piece: ASCII stretches by table, and only the stretches around non-ASCII
// characters through ICU. A stretch sent to ICU runs from just after an ASCII white-space
// character to just after one that at least kAsciiGap ASCII bytes follow.
void append_lower_piece(std::string_view piece, std::string& out) {
    constexpr std::size_t kAsciiGap = 64;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(piece[i]); };
    const std::size_t n = piece.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && byte(j) < 0x80) {
            ++j;
        }
        if (j == n) {
            append_ascii_lower(piece.substr(i), out);
            return;
        }
        std::size_t start = j;
        while (start > i && !is_ascii_space(byte(start - 1))) {
            --start;
        }
        append_ascii_lower(piece.substr(i, start - i), out);
        std::size_t end = n;
        for (std::size_t k = j;;) {
            while (k < n && !is_ascii_space(byte(k))) {
                ++k;
            }
            if (k >= n) {
                break;
            }
            const std::size_t gap_end = std::min(n, k + 1 + kAsciiGap);
            std::size_t t = k + 1;
            while (t < gap_end && byte(t) < 0x80) {
                ++t;
            }
            if (t == gap_end) {
                end = k + 1;
                break;
            }
            k = t;
        }
        append_icu_lower(piece.substr(start, end - start), out);
        i = end;
    }
}

}  // namespace

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.size();
        if (end - pos > kLowerChunk) {
            end = pos + kLowerChunk;
            const std::size_t limit = std::min(text.size(), pos + kMaxLowerChunk);
            while (end < limit && !is_ascii_space(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            if (end < limit) {
                ++end;  // keep the white space in this piece
            } else if (end < text.size()) {
                // No white space for a long stretch: cut before a code point instead, so that
                // the UTF-16 buffers stay within ICU's 32-bit lengths.
                while (end > pos + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                    --end;
                }
            }
        }
        append_lower_piece(text.substr(pos, end - pos), out);
        pos = end;
    }
    return out;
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
