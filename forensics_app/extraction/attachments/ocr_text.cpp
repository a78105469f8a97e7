// Image attachments: every page is decoded (image_pages) and recognised by Tesseract.

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <memory>
#include <vector>

#include "extraction/attachments/image_pages.h"
#include "extraction/attachments/ocr_engine.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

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

}  // namespace

std::string recognise_image(Pix* pix, const std::string& what) {
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    tesseract::TessBaseAPI& api = engine();
    api.SetImage(pix);
    const std::unique_ptr<char[]> text(api.GetUTF8Text());
    api.Clear();
    if (!text) {
        throw ReadError("the OCR engine could not recognise " + what);
    }
    return drop_invalid_utf8(text.get());
}

std::string read_image_text(const std::string& path) {
    std::vector<std::string> pages;
    for_each_image_page(read_file_bytes(path), path, [&](Pix* pix) {
        pages.push_back(recognise_image(pix, "the image " + path));
    });
    if (pages.size() == 1) {
        return std::move(pages.front());
    }
    std::string text;
    for (size_t index = 0; index < pages.size(); ++index) {
        text += page_marker(index + 1);
        text += pages[index];
    }
    return text;
}

}  // namespace attachment_readers
