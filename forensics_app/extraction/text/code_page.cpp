/*
 * Decodes bytes to UTF-8 through ICU, either from a Windows code page number or from a
 * character-set label. A code page number becomes a list of ICU converter names, and the first one
 * that opens is used. CodePageDecoder caches one opened converter per page, and a page ICU cannot
 * open shares the windows-1252 converter. Both decoding paths end in to_utf8, which converts
 * through a UTF-16 buffer. Bytes a converter cannot map are dropped by a skip callback, installed
 * once for a cached converter and on every call for a named character set.
 */
#include "extraction/text/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace text {

namespace {

// ICU's names for a Windows code page number, most specific first.
std::vector<std::string> converter_names(int code_page) {
    // Numbers that do not follow the "windows-N" naming pattern are mapped to a single fixed name,
    // and no other name is tried for them.
    switch (code_page) {
        case 10000:
            return {"macintosh"};
        case 10007:
            return {"x-mac-cyrillic"};
        case 20127:
            return {"US-ASCII"};
        case 65001:
            return {"UTF-8"};
        default:
            break;
    }
    // The ISO-8859 code pages are numbered from 28591, so the part number is the offset from
    // 28590. For example, 28592 gives "ISO-8859-2".
    if (code_page >= 28591 && code_page <= 28599) {
        return {"ISO-8859-" + std::to_string(code_page - 28590)};
    }
    // Any other number is tried under three spellings in this order. For example, 932 tries
    // "windows-932", then "cp932", then "ibm-932".
    return {"windows-" + std::to_string(code_page), "cp" + std::to_string(code_page),
            "ibm-" + std::to_string(code_page)};
}

UConverter* open_converter(int code_page) {
    // Zero and negative numbers are never looked up in ICU. Through converter(), such a page ends
    // up sharing the windows-1252 converter.
    if (code_page <= 0) {
        return nullptr;
    }
    for (const std::string& name : converter_names(code_page)) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status) && converter != nullptr) {
            return converter;
        }
        // A converter that was handed back with a failing status is closed, so only a converter
        // that opened cleanly leaves this loop.
        if (converter != nullptr) {
            ucnv_close(converter);
        }
    }
    return nullptr;
}

// `bytes` through `handle` as UTF-8.
std::string to_utf8(UConverter* handle, std::string_view bytes) {
    // Cached converters are reused across calls, so any state left from an earlier conversion is
    // cleared before this one starts.
    ucnv_resetToUnicode(handle);
    // The buffer starts at one UTF-16 unit per input byte plus slack. Multi-byte pages need fewer
    // units, and the loop below grows the buffer when a page needs more.
    std::u16string wide(bytes.size() + 16, u'\0');
    size_t used = 0;
    const char* source = bytes.data();
    for (;;) {
        UChar* target = wide.data() + used;
        UErrorCode status = U_ZERO_ERROR;
        // The flush flag is set because the whole input is passed at once. On overflow, ICU has
        // already advanced `source` and `target`, so the next pass resumes where this one stopped.
        ucnv_toUnicode(handle, &target, wide.data() + wide.size(), &source,
                       bytes.data() + bytes.size(), nullptr, true, &status);
        used = static_cast<size_t>(target - wide.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            break;
        }
        // Doubling keeps the number of passes small. The text converted so far stays in place
        // because `used` is recomputed from `target` on each pass.
        wide.resize(wide.size() * 2);
    }
    const auto length = static_cast<int32_t>(used);
    // One UTF-16 unit never needs more than 3 UTF-8 bytes, and a surrogate pair takes 4 bytes for
    // 2 units, so three times the unit count is always enough.
    std::string out(static_cast<size_t>(length) * 3, '\0');
    int32_t out_length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &out_length, wide.data(),
                       length, 0xFFFD, nullptr, &status);
    // If the UTF-8 step fails, the whole result is empty rather than partial. Unpaired surrogates
    // do not cause this, because they are replaced by U+FFFD.
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(out_length) : 0);
    return out;
}

}  // namespace

// Owns one UTF-16-capable ICU handle and closes it when destroyed. Copying is deleted so the
// handle is never closed twice. The decoder's map holds these through shared_ptr so that unknown
// pages can point at the windows-1252 instance.
struct CodePageDecoder::Converter {
    explicit Converter(UConverter* handle) : handle(handle) {
        UErrorCode status = U_ZERO_ERROR;
        // Unmapped bytes are left out rather than shown as substitution characters.
        ucnv_setToUCallBack(handle, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
    }
    ~Converter() { ucnv_close(handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    UConverter* handle;
};

CodePageDecoder::CodePageDecoder() = default;
CodePageDecoder::~CodePageDecoder() = default;

// Opens a throwaway converter and closes it again. The decoder's cache is not touched, which is
// why this can be static.
bool CodePageDecoder::known(int code_page) {
    UConverter* converter = open_converter(code_page);
    if (converter == nullptr) {
        return false;
    }
    ucnv_close(converter);
    return true;
}

// Looks the page up in the cache and opens its converter on the first request. A page that cannot
// be opened is stored as a second pointer to the windows-1252 entry. That entry is created first
// through the recursive call, so later lookups of the unknown page hit the cache directly.
CodePageDecoder::Converter& CodePageDecoder::converter(int code_page) {
    auto found = converters_.find(code_page);
    if (found == converters_.end()) {
        UConverter* handle = open_converter(code_page);
        if (handle != nullptr) {
            found = converters_.emplace(code_page, std::make_shared<Converter>(handle)).first;
        } else if (code_page != 1252) {
            converter(1252);
            found = converters_.emplace(code_page, converters_.at(1252)).first;
        } else {
            // Only windows-1252 itself has nothing to fall back on, so a missing converter for it
            // surfaces as an exception to the caller of decode.
            throw std::runtime_error("the windows-1252 converter is missing from ICU");
        }
    }
    return *found->second;
}

std::string CodePageDecoder::decode(std::string_view bytes, int code_page) {
    // Empty input returns before any converter is looked up, so it never creates a cache entry and
    // never reaches the exception above.
    if (bytes.empty()) {
        return {};
    }
    return to_utf8(converter(code_page).handle, bytes);
}

std::optional<std::string> decode_named_charset(std::string_view bytes, std::string_view charset) {
    std::string name(charset);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // As browsers do: these labels mean windows-1252, which is a superset.
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii" ||
        name == "iso_8859-1") {
        name = "windows-1252";
    }
    UErrorCode status = U_ZERO_ERROR;
    // An empty label is refused without asking ICU, so it yields nothing rather than whatever ICU
    // would open for an empty name.
    UConverter* handle = name.empty() ? nullptr : ucnv_open(name.c_str(), &status);
    if (handle == nullptr || U_FAILURE(status)) {
        if (handle != nullptr) {
            ucnv_close(handle);
        }
        return std::nullopt;
    }
    // From here on the handle is closed on every return path, including when to_utf8 throws.
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> owner(handle, ucnv_close);
    ucnv_setToUCallBack(handle, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
    return to_utf8(handle, bytes);
}

}  // namespace text
