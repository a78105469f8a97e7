#pragma once

#include <memory>
#include <string>
#include <string_view>

// How the bytes of an export are to be read.
enum class TextEncoding { utf8, utf16le, utf16be, windows1252 };

// The encoding that a byte-order mark at the start of `bytes` names: UTF-16 LE (FF FE) or BE
// (FE FF); UTF-8 otherwise (a UTF-8 mark or none).
TextEncoding encoding_from_bom(std::string_view bytes);

// A name for messages: "UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252".
std::string_view encoding_name(TextEncoding encoding);

// Text converted to UTF-8.
struct DecodedText {
    std::shared_ptr<char> bytes;  // large texts in memory mapped for them, in huge pages
    size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// UTF-16 text as UTF-8: each part of the text (one per thread; `threads` 0: one per core) is
// measured, then converted in place. A leading byte-order mark is dropped; an unpaired
// surrogate and a last odd byte each become U+FFFD.
DecodedText utf16_to_utf8(std::string_view bytes, bool big_endian, unsigned threads = 0);

// Windows-1252 text as UTF-8. The five bytes that code page leaves undefined stand for the C1
// control characters of the same value.
DecodedText windows1252_to_utf8(std::string_view bytes, unsigned threads = 0);
