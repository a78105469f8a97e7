#pragma once

#include <string>
#include <string_view>

struct Pix;

namespace attachment_readers {

// Decodes a Windows bitmap (1, 4, 8, 16, 24 or 32 bits per pixel; uncompressed, RLE4, RLE8 or
// with bit-field masks) into a new 32-bit Leptonica image. Throws ReadError naming `path` when the
// bitmap cannot be decoded.
Pix* decode_bmp(std::string_view data, const std::string& path);

}  // namespace attachment_readers
