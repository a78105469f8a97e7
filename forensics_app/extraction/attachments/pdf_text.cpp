// PDF attachments through poppler-cpp, page by page; pages without a text layer (scans) are
// rendered and read by OCR.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <leptonica/allheaders.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "extraction/attachments/image_pages.h"
#include "extraction/attachments/ocr_engine.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

// poppler reports problems through one process-wide hook. Each reading thread points it at its own
// list while it reads a file; elsewhere the messages are dropped instead of going to stderr.
thread_local std::vector<std::string>* t_poppler_errors = nullptr;

void collect_poppler_error(const std::string& message, void*) {
    if (t_poppler_errors != nullptr) {
        t_poppler_errors->push_back(message);
    }
}

class PopplerErrors {
  public:
    PopplerErrors() {
        static std::once_flag installed;
        std::call_once(installed,
                       [] { poppler::set_debug_error_function(collect_poppler_error, nullptr); });
        t_poppler_errors = &messages_;
    }
    ~PopplerErrors() { t_poppler_errors = nullptr; }
    PopplerErrors(const PopplerErrors&) = delete;
    PopplerErrors& operator=(const PopplerErrors&) = delete;

    bool empty() const { return messages_.empty(); }
    // True when something besides the complaint about a page count of 0 was reported: a
    // document that really has no pages gets only that one.
    bool beyond_empty_page_tree() const {
        for (const auto& message : messages_) {
            if (message.find("Invalid page count 0") == std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // All messages so far, "; "-separated.
    std::string joined() const {
        std::string out;
        for (const auto& message : messages_) {
            if (!out.empty()) {
                out += "; ";
            }
            out += message;
        }
        return out;
    }

  private:
    std::vector<std::string> messages_;
};

std::string describe(const std::string& what, const PopplerErrors& errors) {
    return errors.empty() ? what : what + ": " + errors.joined();
}

// "page 3", "pages 3, 5-7"
std::string page_list(const std::vector<size_t>& pages) {
    std::string out = pages.size() == 1 ? "page " : "pages ";
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) {
            ++j;
        }
        out += (i > 0 ? ", " : "") + std::to_string(pages[i]);
        if (j > i) {
            out += "-" + std::to_string(pages[j]);
        }
        i = j + 1;
    }
    return out;
}

bool has_visible_characters(std::string_view text) {
    return !unicode_text::trim_white_space(text).empty();
}

// A rendered page as an 8-bit grey image for the OCR engine.
PixPtr to_pix(const poppler::image& image, int dpi) {
    const int width = image.width();
    const int height = image.height();
    PixPtr pix(pixCreate(width, height, 8));
    if (!pix) {
        return nullptr;
    }
    pixSetResolution(pix.get(), dpi, dpi);
    l_uint32* data = pixGetData(pix.get());
    const int words_per_line = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        const auto* source = reinterpret_cast<const unsigned char*>(image.const_data()) +
                             static_cast<size_t>(y) * static_cast<size_t>(image.bytes_per_row());
        l_uint32* line = data + static_cast<ptrdiff_t>(y) * words_per_line;
        for (int x = 0; x < width; ++x) {
            SET_DATA_BYTE(line, x, source[x]);
        }
    }
    return pix;
}

// The pages of one document that have no text layer, recognised by several threads at once.
// poppler is used by one thread at a time; rendering is quick next to recognition.
class ScannedPages {
  public:
    ScannedPages(poppler::document& document, const std::string& path,
                 const PdfOcrSettings& settings)
        : document_(document), path_(path), settings_(settings) {}

    struct Result {
        std::string text;
        std::string error;  // empty when the page was read
    };

    // Results in the order of `pages` (0-based page indexes).
    std::vector<Result> recognise(const std::vector<int>& pages) {
        results_.assign(pages.size(), {});
        pages_ = &pages;
        unsigned threads = settings_.threads != 0
                               ? settings_.threads
                               : std::max(1U, std::thread::hardware_concurrency());
        threads = static_cast<unsigned>(std::min<size_t>(threads, pages.size()));
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            helpers.emplace_back([this] { work(); });
        }
        work();
        for (std::thread& helper : helpers) {
            helper.join();
        }
        return std::move(results_);
    }

  private:
    void work() {
        for (size_t next = next_++; next < pages_->size(); next = next_++) {
            const int index = (*pages_)[next];
            const std::string what = "page " + std::to_string(index + 1) + " of " + path_;
            try {
                PixPtr pix = render(index);
                if (!pix) {
                    throw ReadError(what + " could not be rendered");
                }
                results_[next].text = recognise_image(pix.get(), what);
            } catch (const std::exception& e) {
                results_[next].error = e.what();
            }
        }
    }

    PixPtr render(int index) {
        const std::lock_guard<std::mutex> lock(poppler_);
        const std::unique_ptr<poppler::page> page(document_.create_page(index));
        if (!page) {
            return nullptr;
        }
        // A page larger than the pixel budget is rendered at a lower resolution.
        const poppler::rectf box = page->page_rect();
        const double inches =
            std::max(box.width(), 1.0) / 72.0 * std::max(box.height(), 1.0) / 72.0;
        double dpi = settings_.dpi;
        if (inches * dpi * dpi > settings_.max_pixels) {
            dpi = std::sqrt(settings_.max_pixels / inches);
        }
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_gray8);
        renderer.set_render_hints(poppler::page_renderer::antialiasing |
                                  poppler::page_renderer::text_antialiasing);
        const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
        if (!image.is_valid()) {
            return nullptr;
        }
        return to_pix(image, static_cast<int>(dpi));
    }

    poppler::document& document_;
    const std::string& path_;
    const PdfOcrSettings& settings_;
    std::mutex poppler_;
    std::atomic<size_t> next_{0};
    const std::vector<int>* pages_ = nullptr;
    std::vector<Result> results_;
};

}  // namespace

ReaderOutput read_pdf(const std::string& path, const PdfOcrSettings& settings) {
    PopplerErrors errors;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document) {
        throw ReadError(describe("cannot open " + path + " as a PDF document", errors));
    }
    if (document->is_locked()) {
        throw EncryptedDocument("the PDF document " + path + " is password-protected");
    }
    const int page_count = document->pages();
    // A damaged file (a truncated one, say) still loads, but with no pages; only the error
    // reports tell it from a document that really has none.
    if (page_count <= 0 && errors.beyond_empty_page_tree()) {
        throw ReadError(describe("cannot read the pages of " + path, errors));
    }
    std::vector<std::string> texts(static_cast<size_t>(std::max(page_count, 0)));
    std::vector<int> scanned;
    for (int index = 0; index < page_count; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) {
            throw ReadError(describe(
                "page " + std::to_string(index + 1) + " of " + path + " cannot be read", errors));
        }
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
        std::string_view page_text(utf8.data(), utf8.size());
        // poppler ends each page with a form feed; the markers already separate the pages.
        if (page_text.ends_with('\f')) {
            page_text.remove_suffix(1);
        }
        texts[static_cast<size_t>(index)] = drop_invalid_utf8(page_text);
        if (!has_visible_characters(texts[static_cast<size_t>(index)])) {
            scanned.push_back(index);
        }
    }

    // Pages without a text layer are read by OCR, up to the limit.
    std::vector<int> left_out;
    if (scanned.size() > settings.max_pages) {
        left_out.assign(scanned.begin() + static_cast<ptrdiff_t>(settings.max_pages),
                        scanned.end());
        scanned.resize(settings.max_pages);
    }
    const std::vector<ScannedPages::Result> recognised =
        scanned.empty() ? std::vector<ScannedPages::Result>()
                        : ScannedPages(*document, path, settings).recognise(scanned);

    std::vector<std::string> how(texts.size());
    std::vector<size_t> read_by_ocr;
    std::vector<std::string> failures;
    for (size_t i = 0; i < scanned.size(); ++i) {
        const auto index = static_cast<size_t>(scanned[i]);
        if (recognised[i].error.empty()) {
            texts[index] = recognised[i].text;
            how[index] = "OCR";
            read_by_ocr.push_back(index + 1);
        } else {
            how[index] = "OCR failed";
            failures.push_back("page " + std::to_string(index + 1) +
                               ": OCR failed: " + recognised[i].error);
        }
    }
    std::vector<size_t> not_read;
    for (const int index : left_out) {
        how[static_cast<size_t>(index)] = "not read by OCR";
        not_read.push_back(static_cast<size_t>(index) + 1);
    }

    ReaderOutput output;
    for (size_t index = 0; index < texts.size(); ++index) {
        output.text +=
            how[index].empty() ? page_marker(index + 1) : page_marker(index + 1, how[index]);
        output.text += texts[index];
    }
    std::vector<std::string> notes;
    if (!read_by_ocr.empty()) {
        notes.push_back(page_list(read_by_ocr) + " read by OCR");
    }
    notes.insert(notes.end(), failures.begin(), failures.end());
    if (!not_read.empty()) {
        notes.push_back(page_list(not_read) + " not read by OCR (at most " +
                        std::to_string(settings.max_pages) + " pages of a document are)");
    }
    for (const std::string& note : notes) {
        output.notes += (output.notes.empty() ? "" : "; ") + note;
    }
    return output;
}

std::string read_pdf_text(const std::string& path) {
    return read_pdf(path, PdfOcrSettings{}).text;
}

ReaderOutput read_pdf_noted(const std::string& path) {
    return read_pdf(path, PdfOcrSettings{});
}

}  // namespace attachment_readers
