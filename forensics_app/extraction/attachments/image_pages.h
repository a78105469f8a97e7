#pragma once

#include <functional>
#include <memory>
#include <string>

struct Pix;

namespace attachment_readers {

struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Decodes every page of the image in `bytes` and hands each to `page`, in order, ready for
// recognition (1, 8 or 32 bits per pixel, no colour map):
// - a TIFF file gives each of its pages (image directories) in file order;
// - a GIF file gives each frame as it is shown, drawn over what the earlier frames left on the
//   screen (transparency and disposal applied);
// - every other format (PNG, JPEG, BMP and what else the decoder knows) gives one page.
// Throws ReadError naming `path` when a page cannot be decoded.
void for_each_image_page(const std::string& bytes, const std::string& path,
                         const std::function<void(Pix*)>& page);

}  // namespace attachment_readers
