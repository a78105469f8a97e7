// Image attachments: Leptonica decodes, Tesseract recognises.

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "extraction/attachments/bmp_image.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Starting the engine loads the language model, which takes a few hundred milliseconds, so each
// thread that reads images keeps one engine for all of them. A failed start is tried again on the
// next image.
tesseract::TessBaseAPI& engine() {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> instance;
    if (!instance) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // A null or empty language loads nothing and crashes later, so "eng" is always named.
        if (api->Init(nullptr, "eng") != 0) {
            throw ReadError("the Tesseract OCR engine could not load its language data (eng)");
        }
        // The library's own default is a single block of text; automatic segmentation is what
        // the engine does when it is run as a program.
        api->SetPageSegMode(tesseract::PSM_AUTO);
        instance = std::move(api);
    }
    return *instance;
}

PixPtr decode_image(const std::string& path) {
    const std::string bytes = read_file_bytes(path);
    PixPtr pix(bytes.starts_with("BM")
                   ? decode_bmp(bytes, path)
                   : pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    if (!pix) {
        throw ReadError("cannot decode the image " + path);
    }
    if (pixGetColormap(pix.get()) != nullptr) {
        pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    }
    const l_int32 depth = pix ? pixGetDepth(pix.get()) : 0;
    if (pix && depth != 1 && depth != 8 && depth != 32) {
        pix.reset(pixConvertTo8(pix.get(), 0));
    }
    if (!pix) {
        throw ReadError("cannot convert the image " + path + " for recognition");
    }
    return pix;
}

}  // namespace

std::string read_image_text(const std::string& path) {
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    const PixPtr pix = decode_image(path);
    tesseract::TessBaseAPI& api = engine();
    api.SetImage(pix.get());
    const std::unique_ptr<char[]> text(api.GetUTF8Text());
    api.Clear();
    if (!text) {
        throw ReadError("the OCR engine could not recognise the image " + path);
    }
    return drop_invalid_utf8(text.get());
}

}  // namespace attachment_readers
