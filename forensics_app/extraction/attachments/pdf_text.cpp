// PDF attachments through poppler-cpp, page by page.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>
#include <vector>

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

}  // namespace

std::string read_pdf_text(const std::string& path) {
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
    std::string text;
    for (int index = 0; index < page_count; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) {
            throw ReadError(describe(
                "page " + std::to_string(index + 1) + " of " + path + " cannot be read", errors));
        }
        text += page_marker(static_cast<size_t>(index) + 1);
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
        std::string_view page_text(utf8.data(), utf8.size());
        // poppler ends each page with a form feed; the markers already separate the pages.
        if (page_text.ends_with('\f')) {
            page_text.remove_suffix(1);
        }
        text += drop_invalid_utf8(page_text);
    }
    return text;
}

}  // namespace attachment_readers
