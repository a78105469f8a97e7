#include "audit/text_encoding.h"

#include <cstdint>
#include <cstring>

namespace {

// Writes a code point as UTF-8 at `w`; returns the position after it.
char* put_utf8(uint32_t code, char* w) {
    if (code < 0x80) {
        *w++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *w++ = static_cast<char>(0xC0 | (code >> 6));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (code >> 12));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (code >> 18));
        *w++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return w;
}

constexpr uint32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

TextEncoding encoding_from_bom(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return TextEncoding::utf16le;
    }
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        return TextEncoding::utf16be;
    }
    return TextEncoding::utf8;
}

std::string_view encoding_name(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8:
            return "UTF-8";
        case TextEncoding::utf16le:
            return "UTF-16LE";
        case TextEncoding::utf16be:
            return "UTF-16BE";
        case TextEncoding::windows1252:
            return "Windows-1252";
    }
    return "UTF-8";
}

DecodedText utf16_to_utf8(std::string_view bytes, bool big_endian) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t units = bytes.size() / 2;
    auto unit_at = [&](size_t i) -> uint32_t {
        return big_endian ? (uint32_t{data[2 * i]} << 8) | data[2 * i + 1]
                          : (uint32_t{data[2 * i + 1]} << 8) | data[2 * i];
    };
    size_t i = 0;
    if (units > 0 && unit_at(0) == 0xFEFF) {
        i = 1;
    }
    // At most three bytes per unit (a pair of units gives four), plus a replacement character.
    DecodedText out;
    out.bytes.reset(new char[(units - i) * 3 + 4]);
    char* const begin = out.bytes.get();
    char* w = begin;
    // Eight bytes at a time while all four units are ASCII.
    const uint64_t high_bits = big_endian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    while (i < units) {
        if (i + 4 <= units) {
            uint64_t block;
            std::memcpy(&block, data + 2 * i, 8);
            if ((block & high_bits) == 0) {
                const int low = big_endian ? 1 : 0;
                w[0] = static_cast<char>(data[2 * i + low]);
                w[1] = static_cast<char>(data[2 * i + 2 + low]);
                w[2] = static_cast<char>(data[2 * i + 4 + low]);
                w[3] = static_cast<char>(data[2 * i + 6 + low]);
                w += 4;
                i += 4;
                continue;
            }
        }
        uint32_t code = unit_at(i++);
        if (code >= 0xD800 && code <= 0xDBFF) {
            const uint32_t next = i < units ? unit_at(i) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                code = kReplacement;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = kReplacement;
        }
        w = put_utf8(code, w);
    }
    if (bytes.size() % 2 != 0) {
        w = put_utf8(kReplacement, w);
    }
    out.size = static_cast<size_t>(w - begin);
    return out;
}

DecodedText windows1252_to_utf8(std::string_view bytes) {
    DecodedText out;
    out.bytes.reset(new char[bytes.size() * 3 + 1]);
    char* w = out.bytes.get();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            *w++ = c;
        } else if (b < 0xA0) {
            w = put_utf8(kHighControls[b - 0x80], w);
        } else {
            w = put_utf8(b, w);
        }
    }
    out.size = static_cast<size_t>(w - out.bytes.get());
    return out;
}
