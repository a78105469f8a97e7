// Windows bitmaps. Leptonica refuses compressed bitmaps and any whose header states an image size
// other than its own computation, which many writers produce, so bitmaps are decoded here.

#include "extraction/attachments/bmp_image.h"

#include <leptonica/allheaders.h>

#include <array>
#include <cstring>
#include <vector>

#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

// Little-endian reads over the bitmap bytes; each read checks its range first and throws a
// "truncated" ReadError rather than read past the end. `path_` is a reference, so the string
// passed in must outlive the object.
class Bytes {
  public:
    Bytes(std::string_view data, const std::string& path) : data_(data), path_(path) {}

    uint32_t u32(size_t at) const {
        need(at, 4);
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + at);
        // The top byte is widened to 32 bits before its shift: shifted as an int, a byte of 0x80
        // or more would overflow into the sign bit.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint16_t u16(size_t at) const {
        need(at, 2);
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + at);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint8_t u8(size_t at) const {
        need(at, 1);
        return static_cast<uint8_t>(data_[at]);
    }
    size_t size() const { return data_.size(); }

  private:
    void need(size_t at, size_t count) const {
        // Comparing `count` with the room left after `at`, rather than `at + count` with the size,
        // cannot overflow.
        if (at > data_.size() || count > data_.size() - at) {
            throw ReadError("the bitmap " + path_ + " is truncated");
        }
    }
    std::string_view data_;
    const std::string& path_;
};

// Locates a bit-field mask: `shift` is the position of its lowest set bit and `bits` the length of
// the run of ones from there, so 0x03E0 gives shift 5 and bits 5; a zero mask leaves bits 0 and
// every channel reads 0.
struct Mask {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Mask(uint32_t value = 0) : mask(value) {
        if (mask == 0) {
            return;
        }
        while (((mask >> shift) & 1u) == 0) {
            ++shift;
        }
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) {
            ++bits;
        }
    }
    uint32_t channel(uint32_t pixel) const {
        if (bits == 0) {
            return 0;
        }
        const uint32_t value = (pixel & mask) >> shift;
        const uint32_t top = (1u << bits) - 1;
        // Channels of 8 bits or more keep their top 8 bits; narrower ones scale to 0–255, so a
        // 5-bit 31 becomes 255 and 16 becomes 131.
        return bits >= 8 ? value >> (bits - 8) : value * 255 / top;
    }
};

// Packs red, green and blue into the top three bytes of Leptonica's 32-bit pixel, with the low
// byte 0.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 24) | (g << 16) | (b << 8);
}

// Expands run-length encoded rows (4 or 8 bits per pixel) into palette indices, bottom row first.
std::vector<uint8_t> expand_rle(const Bytes& bytes, size_t at, int width, int height, int depth) {
    // Pixels that the encoded data never reaches, through an early end or a delta jump, stay
    // palette index 0.
    std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    int x = 0;
    int y = 0;
    // Pixels beyond the row or the image are dropped, but x still advances, so an over-long run
    // cannot write into the next row.
    const auto put = [&](uint8_t value) {
        if (x < width && y < height) {
            indices[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                value;
        }
        ++x;
    };
    // Each step needs a two-byte pair; decoding stops at the end-of-bitmap escape, once every row
    // is done, or when fewer than two bytes remain.
    while (at + 1 < bytes.size() && y < height) {
        const uint8_t count = bytes.u8(at);
        const uint8_t value = bytes.u8(at + 1);
        at += 2;
        // An encoded run: `count` pixels of one value; at 4 bits the two nibbles alternate, high
        // first, so count 5 with 0x12 gives 1,2,1,2,1.
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                put(depth == 8 ? value
                               : static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F));
            }
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            // A delta: the next two bytes move x right and y on in stored row order.
            x += bytes.u8(at);
            y += bytes.u8(at + 1);
            at += 2;
        } else {
            // Absolute mode stores `value` literal pixels, two per byte at 4 bits; 5 pixels at 4
            // bits take 3 bytes, padded to 4.
            const size_t stored = depth == 8 ? value : (value + 1u) / 2;
            for (int i = 0; i < value; ++i) {
                const uint8_t byte = bytes.u8(
                    at + (depth == 8 ? static_cast<size_t>(i) : static_cast<size_t>(i / 2)));
                put(depth == 8 ? byte : static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F));
            }
            at += stored + (stored % 2);  // runs are padded to 16 bits
        }
    }
    return indices;
}

}  // namespace

Pix* decode_bmp(std::string_view data, const std::string& path) {
    const Bytes bytes(data, path);
    // 26 bytes hold the 14-byte file header and the 12-byte core header, the smallest whose fields
    // are read below.
    if (bytes.size() < 26 || data.substr(0, 2) != "BM") {
        throw ReadError("the file " + path + " is not a bitmap");
    }
    const uint32_t pixel_offset = bytes.u32(10);
    const uint32_t header_size = bytes.u32(14);
    int64_t width = 0;
    int64_t height = 0;
    int depth = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;
    std::array<uint32_t, 4> masks{};
    // The 12-byte core header has 16-bit sizes with a signed height; headers of 40 bytes or more
    // have signed 32-bit sizes and add compression and palette count.
    if (header_size == 12) {
        width = bytes.u16(18);
        height = static_cast<int16_t>(bytes.u16(20));
        depth = bytes.u16(24);
    } else if (header_size >= 40) {
        width = static_cast<int32_t>(bytes.u32(18));
        height = static_cast<int32_t>(bytes.u32(22));
        depth = bytes.u16(28);
        compression = bytes.u32(30);
        colours = bytes.u32(46);
        if (compression == 3 || compression == 6) {
            // The masks follow the header, or sit inside the larger headers.
            for (size_t i = 0; i < (compression == 6 ? 4u : 3u); ++i) {
                masks[i] = bytes.u32(14 + 40 + 4 * i);
            }
        }
    } else {
        throw ReadError("the bitmap " + path + " has an unknown header");
    }
    // A negative height marks rows stored top row first; otherwise the bottom row comes first.
    const bool top_down = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000) {
        throw ReadError("the bitmap " + path + " has no valid size");
    }
    if (compression == 3 || compression == 6) {
        if (depth != 16 && depth != 32) {
            throw ReadError("the bitmap " + path + " has an unsupported colour layout");
        }
    } else if (compression == 0) {
        // Uncompressed 16-bit pixels use 5-5-5 masks and 32-bit pixels 8-8-8, with the top byte
        // unused.
        if (depth == 16) {
            masks = {0x7C00, 0x03E0, 0x001F, 0};
        } else if (depth == 32) {
            masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        }
    } else if (!((compression == 1 && depth == 8) || (compression == 2 && depth == 4))) {
        throw ReadError("the bitmap " + path + " uses an unsupported compression");
    }
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        throw ReadError("the bitmap " + path + " has an unsupported depth of " +
                        std::to_string(depth) + " bits");
    }

    std::vector<uint32_t> palette;
    if (depth <= 8) {
        // A declared count from 1 to 256 is used; otherwise 2^depth, so an 8-bit bitmap declaring
        // 0 colours reads up to 256 entries.
        const size_t entries = colours != 0 && colours <= 256 ? colours : (1u << depth);
        // Core-header entries are 3 bytes (blue, green, red), the others 4 with an unused fourth
        // byte.
        const size_t entry_size = header_size == 12 ? 3 : 4;
        const size_t table = 14 + header_size + (compression == 3 ? 12 : 0);
        // Entries stop at the pixel data, so a short palette never takes pixel bytes for colours.
        for (size_t i = 0; i < entries && table + entry_size * (i + 1) <= pixel_offset; ++i) {
            const size_t at = table + entry_size * i;
            palette.push_back(rgb(bytes.u8(at + 2), bytes.u8(at + 1), bytes.u8(at)));
        }
    }
    const auto colour = [&palette](uint32_t index) {
        // An index beyond the palette becomes the grey of the index itself, so index 1 with no
        // palette is rgb(1, 1, 1).
        return index < palette.size() ? palette[index] : rgb(index, index, index);
    };

    const auto w = static_cast<l_int32>(width);
    const auto h = static_cast<l_int32>(height);
    Pix* pix = pixCreate(w, h, 32);
    if (pix == nullptr) {
        throw ReadError("the bitmap " + path + " is too large");
    }
    l_uint32* const pixels = pixGetData(pix);
    const l_int32 words_per_line = pixGetWpl(pix);
    const auto line_of = [&](int64_t stored_row) {
        const int64_t y = top_down ? stored_row : height - 1 - stored_row;
        return pixels + y * words_per_line;
    };
    // A truncated read throws from inside the loops; the image is destroyed before the rethrow so
    // it does not leak.
    try {
        if (compression == 1 || compression == 2) {
            const std::vector<uint8_t> indices = expand_rle(bytes, pixel_offset, w, h, depth);
            for (int64_t row = 0; row < height; ++row) {
                l_uint32* line = line_of(row);
                for (int64_t x = 0; x < width; ++x) {
                    line[x] = colour(indices[static_cast<size_t>(row * width + x)]);
                }
            }
        } else {
            const Mask red(masks[0]);
            const Mask green(masks[1]);
            const Mask blue(masks[2]);
            // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words,
            // so 12 bytes.
            const size_t stride =
                ((static_cast<size_t>(width) * static_cast<size_t>(depth) + 31) / 32) * 4;
            for (int64_t row = 0; row < height; ++row) {
                const size_t base = pixel_offset + static_cast<size_t>(row) * stride;
                l_uint32* line = line_of(row);
                for (int64_t x = 0; x < width; ++x) {
                    const auto ux = static_cast<size_t>(x);
                    switch (depth) {
                        case 1:
                            // The most significant bit of each byte is the leftmost of its eight
                            // pixels.
                            line[x] = colour((bytes.u8(base + ux / 8) >> (7 - ux % 8)) & 1);
                            break;
                        case 4:
                            line[x] =
                                colour((bytes.u8(base + ux / 2) >> (ux % 2 == 0 ? 4 : 0)) & 0x0F);
                            break;
                        case 8:
                            line[x] = colour(bytes.u8(base + ux));
                            break;
                        case 16: {
                            const uint32_t value = bytes.u16(base + 2 * ux);
                            line[x] =
                                rgb(red.channel(value), green.channel(value), blue.channel(value));
                            break;
                        }
                        case 24:
                            // 24-bit pixels are stored blue, green, red.
                            line[x] = rgb(bytes.u8(base + 3 * ux + 2), bytes.u8(base + 3 * ux + 1),
                                          bytes.u8(base + 3 * ux));
                            break;
                        default: {
                            const uint32_t value = bytes.u32(base + 4 * ux);
                            line[x] =
                                rgb(red.channel(value), green.channel(value), blue.channel(value));
                            break;
                        }
                    }
                }
            }
        }
    } catch (...) {
        pixDestroy(&pix);
        throw;
    }
    return pix;
}

}  // namespace attachment_readers
