/*
 * Detects a byte-order mark and converts UTF-16 or Windows-1252 bytes to UTF-8 in one buffer. Each
 * converter first splits its input with part_bounds. convert_in_parts then runs the per-part
 * converter twice through run_parts. In the first pass a null output only counts bytes; the
 * offsets of the parts are summed from those counts, and the second pass writes each part at its
 * offset into one buffer from text_buffer. The per-part loops copy ASCII in blocks and take other
 * characters one at a time through put_utf8. The null output changes no branch, so the count pass
 * and the write pass always agree.
 */
#include "audit/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "audit/parallel_parts.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

namespace {

// Writes a code point as UTF-8 at `w`; returns the position after it.
char* put_utf8(uint32_t code, char* w) {
    // Picks the shortest form by range: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC. The caller
    // must leave room for up to four bytes; the converters size their buffer with utf8_length
    // first.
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

// U+FFFD, three bytes in UTF-8; it stands in for unpaired surrogates and for a trailing odd byte.
constexpr uint32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Only the two UTF-16 marks are told apart; a UTF-8 mark and anything else give utf8, and
// windows1252 is never returned here.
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
    // Reached only for a value outside the enumerators.
    return "UTF-8";
}

namespace {

// The UTF-8 length of a code point.
size_t utf8_length(uint32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Converts the UTF-16 units [from, to) to UTF-8 at `w`, or with `w` null only counts the bytes
// that would be written. A pair is never split by `to` (see part_bounds).
size_t utf16_part(const unsigned char* data, size_t from, size_t to, bool big_endian, char* w) {
    // Assembles a unit from its two bytes in the text's byte order.
    auto unit_at = [&](size_t i) -> uint32_t {
        return big_endian ? (uint32_t{data[2 * i]} << 8) | data[2 * i + 1]
                          : (uint32_t{data[2 * i + 1]} << 8) | data[2 * i];
    };
    // Eight bytes at a time while all four units are ASCII.
    const uint64_t high_bits = big_endian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    // Offset of the ASCII byte within each unit: in big-endian text the low byte comes second.
    const int low = big_endian ? 1 : 0;
    size_t written = 0;
    size_t i = from;
    while (i < to) {
#if defined(__SSE2__)
        // Sixteen units at a time while they are all ASCII.
        if (i + 16 <= to) {
            // Loads 32 bytes as sixteen units; for big-endian text the two bytes of each 16-bit
            // lane are swapped, so both orders are tested as the same lanes.
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i + 16));
            if (big_endian) {
                a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
                b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
            }
            // Masking each lane with 0xFF80 leaves a nonzero byte only where some unit is 0x80 or
            // more. When all sixteen bytes compare equal to zero, the unsigned-saturating pack
            // narrows each unit to its one ASCII byte.
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(-128));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF) {
                if (w) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + written),
                                     _mm_packus_epi16(a, b));
                }
                written += 16;
                i += 16;
                continue;
            }
        }
#endif
        // Tests four units in one 64-bit word: the mask requires each high byte to be zero and
        // each low byte to be below 0x80.
        if (i + 4 <= to) {
            uint64_t block;
            std::memcpy(&block, data + 2 * i, 8);
            if ((block & high_bits) == 0) {
                if (w) {
                    w[written] = static_cast<char>(data[2 * i + low]);
                    w[written + 1] = static_cast<char>(data[2 * i + 2 + low]);
                    w[written + 2] = static_cast<char>(data[2 * i + 4 + low]);
                    w[written + 3] = static_cast<char>(data[2 * i + 6 + low]);
                }
                written += 4;
                i += 4;
                continue;
            }
        }
        // A high surrogate takes the next unit when that is a low surrogate: D83D then DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four UTF-8 bytes. A high surrogate at `to` or
        // before any other unit, and a lone low surrogate, become U+FFFD; the unit after a lone
        // high surrogate is then read on its own.
        uint32_t code = unit_at(i++);
        if (code >= 0xD800 && code <= 0xDBFF) {
            const uint32_t next = i < to ? unit_at(i) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                code = kReplacement;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = kReplacement;
        }
        if (w) {
            put_utf8(code, w + written);
        }
        written += utf8_length(code);
    }
    return written;
}

// Splits [begin, end) into `parts` ranges of about equal size; `adjust(cut)` moves a cut where
// it must not fall.
template <typename Adjust>
std::vector<size_t> part_bounds(size_t begin, size_t end, unsigned parts, Adjust&& adjust) {
    // For example, begin 0, end 100 and three parts give cuts at 33 and 66, so {0, 33, 66, 100}.
    // Taking the max with the previous bound keeps the bounds nondecreasing, so no part can have a
    // negative length.
    std::vector<size_t> bounds{begin};
    for (unsigned k = 1; k < parts; ++k) {
        bounds.push_back(std::max(bounds.back(), adjust(begin + (end - begin) * k / parts)));
    }
    bounds.push_back(end);
    return bounds;
}

// Memory for a converted text. A large one is mapped with huge pages where the system offers
// them: fresh memory is paid for page by page, and a 2 MiB page costs one fault, not 512.
std::shared_ptr<char> text_buffer(size_t size) {
#if defined(__linux__)
    // Applies to 32 MiB and more on Linux. The mapping is released by munmap when the last
    // shared_ptr goes, and smaller buffers use new[] and delete[]. MADV_HUGEPAGE is only advice,
    // and its result is ignored.
    if (size >= (size_t{32} << 20)) {
        void* map =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(map, size, MADV_HUGEPAGE);
        return std::shared_ptr<char>(static_cast<char*>(map),
                                     [size](char* p) { ::munmap(p, size); });
    }
#endif
    return std::shared_ptr<char>(new char[size], std::default_delete<char[]>());
}

// Converts in parallel parts: first every part counts its output, then writes it in place.
template <typename Convert>
DecodedText convert_in_parts(const std::vector<size_t>& bounds, size_t extra, Convert&& convert) {
    // For example, parts counting 10, 7 and 5 bytes get offsets 0, 10 and 17 and a total of 22
    // plus `extra`. The buffer holds total + 1 bytes. out.size leaves out `extra`, which the
    // caller writes after the converted text and then adds to size itself.
    const auto parts = static_cast<unsigned>(bounds.size() - 1);
    std::vector<size_t> sizes(parts);
    run_parts(parts, [&](unsigned k) { sizes[k] = convert(bounds[k], bounds[k + 1], nullptr); });
    size_t total = extra;
    for (size_t n : sizes) {
        total += n;
    }
    DecodedText out;
    out.bytes = text_buffer(total + 1);
    std::vector<size_t> at(parts, 0);
    for (unsigned k = 1; k < parts; ++k) {
        at[k] = at[k - 1] + sizes[k - 1];
    }
    run_parts(parts,
              [&](unsigned k) { convert(bounds[k], bounds[k + 1], out.bytes.get() + at[k]); });
    out.size = total - extra;
    return out;
}

unsigned part_count(unsigned threads, size_t bytes) {
    // Texts under 8 MiB are converted as a single part. Larger ones use `threads` parts, or with 0
    // the core count, and at least 1 when hardware_concurrency reports 0.
    const unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    return bytes < (size_t{8} << 20) ? 1 : n;
}

}  // namespace

DecodedText utf16_to_utf8(std::string_view bytes, bool big_endian, unsigned threads) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t units = bytes.size() / 2;
    auto unit_at = [&](size_t i) -> uint32_t {
        return big_endian ? (uint32_t{data[2 * i]} << 8) | data[2 * i + 1]
                          : (uint32_t{data[2 * i + 1]} << 8) | data[2 * i];
    };
    // A mark FEFF, read in the text's own byte order, is skipped by starting at unit 1.
    const size_t first = units > 0 && unit_at(0) == 0xFEFF ? 1 : 0;
    // A cut never falls between the two units of a pair.
    const auto bounds =
        part_bounds(first, units, part_count(threads, bytes.size()), [&](size_t cut) {
            // A cut that lands on a low surrogate right after a high one moves one unit later,
            // keeping the pair in the earlier part; split, each half would become U+FFFD.
            const bool low = cut < units && unit_at(cut) >= 0xDC00 && unit_at(cut) <= 0xDFFF;
            const bool high_before =
                cut > 0 && unit_at(cut - 1) >= 0xD800 && unit_at(cut - 1) <= 0xDBFF;
            return low && high_before ? cut + 1 : cut;
        });
    // `units` leaves out a trailing odd byte. Three extra bytes are reserved for it and filled
    // with U+FFFD after the parts are converted.
    const bool odd = bytes.size() % 2 != 0;
    DecodedText out = convert_in_parts(bounds, odd ? 3 : 0, [&](size_t from, size_t to, char* w) {
        return utf16_part(data, from, to, big_endian, w);
    });
    if (odd) {
        put_utf8(kReplacement, out.bytes.get() + out.size);
        out.size += 3;
    }
    return out;
}

DecodedText windows1252_to_utf8(std::string_view bytes, unsigned threads) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Every byte is one character, so any cut is acceptable and the adjust returns it unchanged.
    const auto bounds = part_bounds(0, bytes.size(), part_count(threads, bytes.size()),
                                    [](size_t cut) { return cut; });
    return convert_in_parts(bounds, 0, [&](size_t from, size_t to, char* w) {
        size_t written = 0;
        size_t i = from;
        while (i < to) {
#if defined(__SSE2__)
            // Sixteen ASCII bytes at a time.
            if (i + 16 <= to) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                if (_mm_movemask_epi8(block) == 0) {
                    if (w) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + written), block);
                    }
                    written += 16;
                    i += 16;
                    continue;
                }
            }
#endif
            // Eight ASCII bytes at a time.
            if (i + 8 <= to) {
                uint64_t block;
                std::memcpy(&block, data + i, 8);
                if ((block & 0x8080808080808080ull) == 0) {
                    if (w) {
                        std::memcpy(w + written, &block, 8);
                    }
                    written += 8;
                    i += 8;
                    continue;
                }
            }
            const unsigned char b = data[i++];
            // Bytes 0x80..0x9F go through the table, so 0x80 gives U+20AC, three bytes. Bytes
            // 0xA0..0xFF keep their value as the code point, so E9 gives C3 A9.
            const uint32_t code = b < 0x80 ? b : b < 0xA0 ? kHighControls[b - 0x80] : b;
            if (w) {
                put_utf8(code, w + written);
            }
            written += utf8_length(code);
        }
        return written;
    });
}
