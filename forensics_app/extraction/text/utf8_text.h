#pragma once

#include <string>
#include <string_view>

// UTF-8 building blocks for the text readers.
namespace text {

// Appends `code_point` to `out` in UTF-8 (the caller passes a Unicode scalar value).
void append_utf8(std::string& out, char32_t code_point);

// `bytes` with every byte sequence that is not valid UTF-8 removed (overlong forms, surrogates
// and values above U+10FFFF are invalid).
std::string drop_invalid_utf8(std::string_view bytes);

}  // namespace text
