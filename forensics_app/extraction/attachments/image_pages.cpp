// The pages of an image attachment: TIFF pages through Leptonica, GIF frames through giflib,
// single images through Leptonica or the own bitmap decoder.

#include "extraction/attachments/image_pages.h"

#include <gif_lib.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "extraction/attachments/bmp_image.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

// pixDestroy takes the address of a pointer; passing the parameter's address frees the image and
// nulls only this local copy.
void PixDeleter::operator()(Pix* pix) const {
    pixDestroy(&pix);
}

namespace {

// Leptonica's memory readers take unsigned bytes. The string's buffer is reinterpreted, not
// copied, so `bytes` must outlive each read call.
const l_uint8* data_of(const std::string& bytes) {
    return reinterpret_cast<const l_uint8*>(bytes.data());
}

// The recogniser takes 1, 8 or 32 bits per pixel without a colour map.
PixPtr prepared(PixPtr pix, const std::string& path) {
    // The replacement is built from the old image before reset frees it. A null result leaves
    // `pix` empty, which ends in the ReadError below.
    if (pix && pixGetColormap(pix.get()) != nullptr) {
        pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    }
    const l_int32 depth = pix ? pixGetDepth(pix.get()) : 0;
    // Other depths, such as 2, 4 or 16 bits, become 8-bit grey. A second argument of 0 asks
    // pixConvertTo8 for no colour map, so the result meets the recogniser's rule.
    if (pix && depth != 1 && depth != 8 && depth != 32) {
        pix.reset(pixConvertTo8(pix.get(), 0));
    }
    if (!pix) {
        throw ReadError("cannot convert the image " + path + " for recognition");
    }
    return pix;
}

// The two TIFF byte orders, "II" little-endian and "MM" big-endian, each followed by the value 42.
// The views carry an explicit length of 4 because the patterns contain NUL bytes.
bool is_tiff(const std::string& bytes) {
    return bytes.starts_with(std::string_view("II*\0", 4)) ||
           bytes.starts_with(std::string_view("MM\0*", 4));
}

bool is_gif(const std::string& bytes) {
    return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
}

// Every directory of a TIFF file, in the order in which they are chained.
void tiff_pages(const std::string& bytes, const std::string& path,
                const std::function<void(Pix*)>& page) {
    // The read starts at offset 0, the first directory. Each call stores the next directory's
    // offset here.
    size_t offset = 0;
    // Offsets already followed; a chain that loops back would otherwise yield pages forever.
    std::set<size_t> seen;
    for (int number = 1;; ++number) {
        PixPtr pix(pixReadMemFromMultipageTiff(data_of(bytes), bytes.size(), &offset));
        if (!pix) {
            throw ReadError(number == 1 ? "cannot decode the image " + path
                                        : "cannot decode page " + std::to_string(number) +
                                              " of the image " + path);
        }
        // The prepared image is destroyed when this statement ends, so `page` must copy anything
        // it keeps.
        page(prepared(std::move(pix), path).get());
        // The offset of the next directory; 0 after the last one. A chain that comes back to a
        // directory already read ends there.
        if (offset == 0 || !seen.insert(offset).second) {
            return;
        }
    }
}

// The read cursor handed to giflib as UserData. It holds a reference to the caller's bytes, which
// must outlive the GIF handle, and the index of the next unread byte.
struct GifSource {
    const std::string& bytes;
    size_t at = 0;
};

// giflib's input callback copies at most what is left and returns the count, so reads near the end
// come back short and never pass the string. A negative request counts as 0. Example: with 10
// bytes, `at` at 8 and 4 wanted, it copies 2 and returns 2.
int read_gif_bytes(GifFileType* gif, GifByteType* buffer, int wanted) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t count =
        std::min(static_cast<size_t>(std::max(wanted, 0)), source->bytes.size() - source->at);
    std::memcpy(buffer, source->bytes.data() + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

// The error code reported while closing is discarded.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Draws one frame onto the screen: its pixels inside the screen, except the transparent ones.
void draw_frame(Pix* screen, const SavedImage& frame, const ColorMapObject* colors,
                int transparent) {
    const GifImageDesc& desc = frame.ImageDesc;
    const l_int32 width = pixGetWidth(screen);
    const l_int32 height = pixGetHeight(screen);
    l_uint32* data = pixGetData(screen);
    const l_int32 words_per_line = pixGetWpl(screen);
    for (int y = 0; y < desc.Height; ++y) {
        const int screen_y = desc.Top + y;
        // Frames may reach past the screen. Rows and columns outside it are skipped, not clipped
        // into range.
        if (screen_y < 0 || screen_y >= height) {
            continue;
        }
        // At 32 bits per pixel each word is one pixel, so `line[screen_x]` addresses that pixel
        // directly.
        l_uint32* line = data + static_cast<size_t>(screen_y) * words_per_line;
        for (int x = 0; x < desc.Width; ++x) {
            const int screen_x = desc.Left + x;
            // RasterBits holds one colour index per pixel, row after row, with `desc.Width`
            // entries per row.
            const int index = frame.RasterBits[static_cast<size_t>(y) * desc.Width + x];
            if (screen_x < 0 || screen_x >= width || index == transparent) {
                continue;
            }
            // With no colour map at all, the index itself is used as the grey level.
            l_int32 red = index;
            l_int32 green = index;
            l_int32 blue = index;
            if (colors != nullptr) {
                // An index past the end of the map leaves that pixel as it was.
                if (index >= colors->ColorCount) {
                    continue;
                }
                red = colors->Colors[index].Red;
                green = colors->Colors[index].Green;
                blue = colors->Colors[index].Blue;
            }
            l_uint32 value = 0;
            composeRGBPixel(red, green, blue, &value);
            line[screen_x] = value;
        }
    }
}

// Setting every bit of a 32-bit pixel gives white, the colour pixSetAll gave the screen at the
// start. Background disposal therefore restores white, not the file's background colour.
void clear_to_white(Pix* screen, const GifImageDesc& desc) {
    Box* box = boxCreate(desc.Left, desc.Top, desc.Width, desc.Height);
    pixSetInRect(screen, box);
    boxDestroy(&box);
}

// Every frame of a GIF file as it is shown: the screen starts white, each frame is drawn over
// it, and the frame's disposal decides what the next one is drawn over.
void gif_pages(const std::string& bytes, const std::string& path,
               const std::function<void(Pix*)>& page) {
    // `source` is declared before `gif`, so the handle is destroyed first and never reads a dead
    // cursor.
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_gif_bytes, &error));
    if (!gif) {
        throw ReadError("cannot decode the image " + path + ": " + GifErrorString(error));
    }
    // DGifSlurp reads every frame into SavedImages before any frame is drawn.
    if (DGifSlurp(gif.get()) != GIF_OK) {
        throw ReadError("cannot decode the image " + path + ": " + GifErrorString(gif->Error));
    }
    if (gif->ImageCount < 1) {
        throw ReadError("the image " + path + " has no frames");
    }
    int width = gif->SWidth;
    int height = gif->SHeight;
    // Example: frames at Left 10 with Width 50 and at Left 0 with Width 40 give a width of 60.
    if (width <= 0 || height <= 0) {
        // No screen size given: the frames decide it.
        for (int i = 0; i < gif->ImageCount; ++i) {
            const GifImageDesc& desc = gif->SavedImages[i].ImageDesc;
            width = std::max(width, desc.Left + desc.Width);
            height = std::max(height, desc.Top + desc.Height);
        }
    }
    // pixCreate returns null when the requested size cannot be allocated.
    PixPtr screen(pixCreate(width, height, 32));
    if (!screen) {
        throw ReadError("cannot decode the image " + path + ": the picture is too large");
    }
    pixSetAll(screen.get());
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        // A frame without a graphics control block keeps these defaults: no disposal and no
        // transparent index.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        // The screen is saved only for "restore previous" disposal, so that it can be put back
        // after this frame.
        PixPtr before;
        if (control.DisposalMode == DISPOSE_PREVIOUS) {
            before.reset(pixCopy(nullptr, screen.get()));
        }
        // A frame's own colour map takes precedence over the global one. When both are null,
        // draw_frame falls back to grey levels.
        const ColorMapObject* colors =
            frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
        draw_frame(screen.get(), frame, colors, control.TransparentColor);
        // The callback gets a copy, freed when the statement ends, so the disposal below cannot
        // change a page that was already handed out.
        page(PixPtr(pixCopy(nullptr, screen.get())).get());
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            clear_to_white(screen.get(), frame.ImageDesc);
        } else if (control.DisposalMode == DISPOSE_PREVIOUS && before) {
            screen = std::move(before);
        }
    }
}

}  // namespace

// The format is picked from the first bytes. Data starting with "BM" goes to the own bitmap
// decoder, and everything else goes to pixReadMem, which finds the format itself. GIF screens are
// already 32-bit with no colour map, so only the other branches call prepared.
void for_each_image_page(const std::string& bytes, const std::string& path,
                         const std::function<void(Pix*)>& page) {
    if (is_tiff(bytes)) {
        tiff_pages(bytes, path, page);
        return;
    }
    if (is_gif(bytes)) {
        gif_pages(bytes, path, page);
        return;
    }
    PixPtr pix(bytes.starts_with("BM") ? decode_bmp(bytes, path)
                                       : pixReadMem(data_of(bytes), bytes.size()));
    if (!pix) {
        throw ReadError("cannot decode the image " + path);
    }
    page(prepared(std::move(pix), path).get());
}

}  // namespace attachment_readers
