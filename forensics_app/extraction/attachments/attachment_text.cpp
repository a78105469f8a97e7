#include "extraction/attachments/attachment_text.h"

#include <array>
#include <exception>
#include <string_view>

#include "common/unicode_text.h"
#include "extraction/attachments/readers.h"

namespace {

std::string_view last_component(std::string_view path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("/\\");
#else
    const auto cut = path.rfind('/');
#endif
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Full Unicode lower-casing (root locale) for the rare extension with non-ASCII letters; bytes
// that are not valid UTF-8 keep the ASCII-only mapping.
std::string lower_text(std::string_view text) {
    return unicode_text::is_valid_utf8(text) ? unicode_text::to_lower(text) : lower_ascii(text);
}

enum class Reader { text, pdf, word, spreadsheet, image };

struct ReaderChoice {
    std::string_view extension;
    Reader reader;
};

constexpr std::array<ReaderChoice, 13> kReaders{{
    {".txt", Reader::text},
    {".csv", Reader::text},
    {".log", Reader::text},
    {".pdf", Reader::pdf},
    {".doc", Reader::word},
    {".docx", Reader::word},
    {".xls", Reader::spreadsheet},
    {".xlsx", Reader::spreadsheet},
    {".png", Reader::image},
    {".jpg", Reader::image},
    {".jpeg", Reader::image},
    {".tiff", Reader::image},
    {".bmp", Reader::image},
}};

// What one kind of reader writes to the log and returns when it fails.
struct FailureTexts {
    std::string_view log_prefix;
    std::string_view error_prefix;
};

FailureTexts failure_texts(Reader reader) {
    switch (reader) {
        case Reader::pdf:
            return {"Error reading PDF ", "PDF read error: "};
        case Reader::word:
            return {"Error reading Word document ", "Word document read error: "};
        case Reader::spreadsheet:
            return {"Error reading Excel file ", "Excel read error: "};
        case Reader::image:
            return {"Error performing OCR on ", "OCR error: "};
        case Reader::text:
            break;
    }
    return {"General error extracting text from ", "Extraction error: "};
}

std::string run_reader(Reader reader, const std::string& path, const std::string& extension) {
    using namespace attachment_readers;
    switch (reader) {
        case Reader::text:
            return read_text_file(path);
        case Reader::pdf:
            return read_pdf_text(path);
        case Reader::word:
            return read_docx_text(path);
        case Reader::spreadsheet:
            return extension == ".xls" ? read_xls_text(path) : read_xlsx_text(path);
        case Reader::image:
            return read_image_text(path);
    }
    return {};
}

AttachmentText fail(const FailureTexts& texts, const std::string& path, const std::string& what,
                    const AttachmentLog& log) {
    if (log) {
        log(std::string(texts.log_prefix) + path + ": " + what);
    }
    return AttachmentText::failure(std::string(texts.error_prefix) +
                                   sanitize_error_message(what, path));
}

}  // namespace

std::string attachment_extension(const std::string& attachment_path) {
    const std::string_view name = last_component(attachment_path);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const bool only_dot = name.find('.') == dot;
    if (only_dot && (dot == 0 || dot + 1 == name.size())) {
        return {};
    }
    return lower_text(name.substr(dot));
}

std::string sanitize_error_message(const std::string& error_message,
                                   const std::string& attachment_path) {
    if (attachment_path.empty()) {
        return error_message;
    }
    const std::string_view base = last_component(attachment_path);
    std::string out;
    out.reserve(error_message.size());
    size_t from = 0;
    for (;;) {
        const size_t hit = error_message.find(attachment_path, from);
        if (hit == std::string::npos) {
            break;
        }
        out.append(error_message, from, hit - from);
        out.append(base);
        from = hit + attachment_path.size();
    }
    out.append(error_message, from, std::string::npos);
    return out;
}

AttachmentText extract_attachment_text(const std::string& attachment_path,
                                       const AttachmentLog& log) {
    const std::string extension = attachment_extension(attachment_path);
    const ReaderChoice* choice = nullptr;
    for (const auto& candidate : kReaders) {
        if (candidate.extension == extension) {
            choice = &candidate;
        }
    }
    if (choice == nullptr) {
        return AttachmentText::failure("Unsupported file type: " + extension);
    }
    const FailureTexts texts = failure_texts(choice->reader);
    try {
        return AttachmentText::success(run_reader(choice->reader, attachment_path, extension));
    } catch (const std::exception& e) {
        return fail(texts, attachment_path, e.what(), log);
    } catch (...) {
        return fail(texts, attachment_path, "unknown failure", log);
    }
}
